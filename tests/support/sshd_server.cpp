// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/sshd_server.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tavrel::test {

namespace {

// A port nobody listens on now; sshd may still lose it to another process, so starting retries.
uint16_t freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

std::optional<std::string> envValue(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

} // namespace

std::optional<std::string> shellOutput(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return std::nullopt;
    std::string out;
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), got);
    return pclose(pipe) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

SshdServer::SshdServer() : m_oldSshDir(envValue("TAVREL_SSH_DIR")), m_oldAgent(envValue("SSH_AUTH_SOCK"))
{
    if (access("/usr/sbin/sshd", X_OK) != 0) {
        m_skipReason = "/usr/sbin/sshd is missing (Debian package openssh-server)";
        return;
    }
    if (geteuid() != 0) {
        m_skipReason = "the test server logs in as root, and only root can start it so";
        return;
    }
    const std::string dir = m_dir.path();
    std::filesystem::create_directories(dir + "client");
    std::filesystem::create_directories("/run/sshd");
    if (!shellOutput("ssh-keygen -q -t ed25519 -N '' -f " + dir +
                     "host_key && ssh-keygen -q -t ed25519 -N '' -f " + dir + "client/id_ed25519 && cp " +
                     dir + "client/id_ed25519.pub " + dir + "authorized_keys")) {
        m_skipReason = "ssh-keygen failed";
        return;
    }
    const std::optional<std::string> listed = shellOutput("ssh-keygen -l -f " + dir + "host_key.pub");
    if (listed) {
        const std::size_t start = listed->find("SHA256:");
        m_fingerprint = listed->substr(start, listed->find(' ', start) - start);
    }
    for (int attempt = 0; attempt < 3 && m_pid < 0; ++attempt) {
        m_port = freePort();
        std::ofstream(dir + "sshd_config") << "ListenAddress 127.0.0.1\nPort " << m_port << "\nHostKey "
                                           << dir << "host_key\nPidFile none\nAuthorizedKeysFile " << dir
                                           << "authorized_keys\nPermitRootLogin prohibit-password\n"
                                              "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                              "UsePAM no\nStrictModes no\nSubsystem sftp internal-sftp\n";
        const std::string log = dir + "sshd.log";
        const pid_t pid = fork();
        if (pid == 0) {
            // In the foreground, as our own child: the forking daemon drops connections in some
            // containers.
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            const std::string config = dir + "sshd_config";
            execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", config.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int wait = 0; wait < 100; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::ifstream in(log);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (text.find("Server listening") != std::string::npos) {
                m_pid = pid;
                break;
            }
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                m_skipReason = "sshd did not start: " + text;
                break;
            }
        }
        if (m_pid < 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    if (m_pid < 0) {
        if (m_skipReason.empty())
            m_skipReason = "sshd did not start";
        return;
    }
    m_skipReason.clear();
    std::ifstream key(dir + "host_key.pub");
    std::string type;
    std::string body;
    key >> type >> body;
    std::ofstream(dir + "client/known_hosts")
        << "[127.0.0.1]:" << m_port << " " << type << " " << body << "\n";
    setenv("TAVREL_SSH_DIR", clientFolder().c_str(), 1);
    unsetenv("SSH_AUTH_SOCK");
}

SshdServer::~SshdServer()
{
    if (m_pid > 0) {
        dropConnections();
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    restore("TAVREL_SSH_DIR", m_oldSshDir);
    restore("SSH_AUTH_SOCK", m_oldAgent);
}

std::string SshdServer::url(const std::string& serverPath) const
{
    return "sftp://root@127.0.0.1:" + std::to_string(m_port) + serverPath;
}

void SshdServer::dropConnections() const
{
    if (m_pid <= 0)
        return;
    // Each connection is served by a child of the listening sshd (and its own children).
    const std::string children =
        "/proc/" + std::to_string(m_pid) + "/task/" + std::to_string(m_pid) + "/children";
    std::ifstream in(children);
    pid_t child = 0;
    while (in >> child)
        kill(child, SIGKILL);
}

} // namespace tavrel::test
