// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/temp_tree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tavrel::test {

// A private sshd on 127.0.0.1 and a free port, with generated host and client keys, serving
// SFTP to root by key only. While it lives, TAVREL_SSH_DIR names a client folder holding the
// client key (id_ed25519) and a known_hosts that trusts the server, and SSH_AUTH_SOCK is unset,
// so no agent or key of the user takes part. The server is this machine: a server path is a
// local path.
class SshdServer final
{
public:
    SshdServer();
    ~SshdServer();
    SshdServer(const SshdServer&) = delete;
    SshdServer& operator=(const SshdServer&) = delete;

    // Why the server could not start (no sshd installed, say); empty when it runs.
    const std::string& skipReason() const { return m_skipReason; }
    uint16_t port() const { return m_port; }
    // "sftp://root@127.0.0.1:PORT" + `serverPath`.
    std::string url(const std::string& serverPath) const;
    // The client folder TAVREL_SSH_DIR names.
    std::string clientFolder() const { return m_dir / "client"; }
    // The server's host key as ssh-keygen -l shows it: "SHA256:...".
    const std::string& hostFingerprint() const { return m_fingerprint; }
    // Ends every connection open now (each has its own sshd process); the server stays.
    void dropConnections() const;

private:
    TempDir m_dir;
    std::string m_skipReason;
    std::string m_fingerprint;
    uint16_t m_port = 0;
    pid_t m_pid = -1;
    std::optional<std::string> m_oldSshDir;
    std::optional<std::string> m_oldAgent;
};

// Runs `command` with /bin/sh; its stdout, or nothing when it failed.
std::optional<std::string> shellOutput(const std::string& command);

} // namespace tavrel::test
