// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/file_system.h"
#include "platform/unique_fd.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <libssh2.h>
#include <libssh2_sftp.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::platform::sftp {

// The server a remote folder lives on, and how to log in there.
struct Endpoint
{
    std::string user; // empty: the local user's name
    std::string password;
    std::string host;
    uint16_t port = 22;
    std::string shown; // "sftp://user@host:port" without the password, for messages and paths
};

// Asks the user for the password of `server` ("sftp://user@host:port") once the agent and the
// keys were refused; `why` says what the server answered. Nothing when the user gives none.
using PasswordPrompt =
    std::function<std::optional<std::string>(const std::string& server, const std::string& why)>;

// The folder of the user's keys and known_hosts: $TAVREL_SSH_DIR where set (tests point it at
// their own), else ~/.ssh.
std::string sshFolder();

// One SSH connection with its SFTP channel, used by one thread at a time.
class SftpSession final
{
public:
    // Connects, checks the server's host key against known_hosts (an unknown or changed key is
    // refused with its SHA256 fingerprint), logs in by the agent, then the key files
    // id_ed25519, id_ecdsa and id_rsa of sshFolder(), then the URL's password where one was
    // given, and opens the SFTP channel. nullptr with `error` in words on failure;
    // `loginRefused`, when given, tells a refused login from the other failures.
    static std::unique_ptr<SftpSession> open(const Endpoint& endpoint, std::string& error,
                                             bool* loginRefused = nullptr);
    ~SftpSession();
    SftpSession(const SftpSession&) = delete;
    SftpSession& operator=(const SftpSession&) = delete;

    LIBSSH2_SESSION* ssh() const { return m_ssh; }
    LIBSSH2_SFTP* channel() const { return m_sftp; }
    // Whether the last failed call lost the connection (rather than the server refusing it):
    // such a session is dropped instead of going back to its pool.
    bool lost() const { return m_lost; }

    // The FsError for the SFTP call that just failed on this session, on `side`, with the
    // server's status in words as its cause (or "connection to the server lost").
    FsError failure(FailedSide side = FailedSide::Unknown);
    // The code for a server's status.
    static FsError::Code codeOfStatus(unsigned long code);
    // The server's status code of the last failed call; 0 when the connection failed instead.
    unsigned long status() const;

private:
    SftpSession() = default;

    posix::UniqueFd m_socket;
    LIBSSH2_SESSION* m_ssh = nullptr;
    LIBSSH2_SFTP* m_sftp = nullptr;
    bool m_lost = false;
};

// Up to `limit` sessions (at least two) to one server, opened as they are needed and kept for
// the next call.
class SessionPool final
{
public:
    static constexpr int kDefaultSessions = 4;

    explicit SessionPool(Endpoint endpoint, int limit = kDefaultSessions);
    ~SessionPool();
    SessionPool(const SessionPool&) = delete;
    SessionPool& operator=(const SessionPool&) = delete;

    // A session for the holder alone, back to the pool when it ends (dropped when its
    // connection was lost).
    class Lease final
    {
    public:
        Lease() = default;
        explicit Lease(const FsError& failure) : m_failure(failure) {}
        Lease(SessionPool* pool, std::unique_ptr<SftpSession> session);
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&& other) noexcept;
        ~Lease();
        explicit operator bool() const { return m_session != nullptr; }
        SftpSession* operator->() const { return m_session.get(); }
        SftpSession& operator*() const { return *m_session; }
        // Why an empty lease is empty.
        const FsError& failure() const { return m_failure; }

    private:
        void giveBack();
        SessionPool* m_pool = nullptr;
        std::unique_ptr<SftpSession> m_session;
        FsError m_failure;
    };

    // A free session, a new one while fewer than the limit are open, else the next one given
    // back. An empty lease when the server cannot be reached or refuses the login, with the
    // reason as its failure (Other). Once a connection has failed, every later lease fails the
    // same way at once until retry(): a pair does not wait for an absent server per item.
    Lease lease();

    // Lets the next lease try the server again after a failure: each pair's view does, so a
    // window whose first run found the server away reaches it once it is back.
    void retry();

    // Who is asked for a password when the server refuses the agent and the keys (and the
    // URL's password, if any): up to three times, one question at a time for the pool; the
    // password given is used for the pool's later sessions. Without one, a refused login fails.
    void setPasswordPrompt(PasswordPrompt prompt);

    // Closes the sessions waiting in the pool: after one connection was lost, the others
    // opened with it are not trusted with the next call.
    void dropIdle();

    const Endpoint& endpoint() const { return m_endpoint; }
    // Sessions opened so far, for tests.
    int opened() const;

private:
    void giveBack(std::unique_ptr<SftpSession> session);
    // Opens a session with a password the prompt gives, after `endpoint` was refused.
    std::unique_ptr<SftpSession> openAsking(Endpoint endpoint, std::string& error);

    Endpoint m_endpoint;
    int m_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<SftpSession>> m_free;
    int m_open = 0;
    int m_opened = 0;
    bool m_failed = false;
    std::deque<std::string> m_failures; // only added to: notes point into them
    PasswordPrompt m_prompt;
    std::mutex m_asking; // one question at a time
};

} // namespace tavrel::platform::sftp
