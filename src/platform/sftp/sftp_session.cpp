// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sftp/sftp_session.h"

#include "platform/posix/transfer_io.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <libssh2.h>
#include <libssh2_sftp.h>
#include <mutex>
#include <utility>

namespace tavrel::platform::sftp {

namespace {

// A call that waits on a silent server gives up after this; a lost connection shows at once.
constexpr long kTimeoutMs = 120'000;

std::string base64(const unsigned char* bytes, std::size_t size)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < size; i += 3) {
        const uint32_t chunk = (uint32_t{bytes[i]} << 16) | (i + 1 < size ? uint32_t{bytes[i + 1]} << 8 : 0) |
                               (i + 2 < size ? uint32_t{bytes[i + 2]} : 0);
        text += kDigits[(chunk >> 18) & 63];
        text += kDigits[(chunk >> 12) & 63];
        if (i + 1 < size)
            text += kDigits[(chunk >> 6) & 63];
        if (i + 2 < size)
            text += kDigits[chunk & 63];
    }
    return text; // without padding, as ssh-keygen -l shows it
}

std::string sessionError(LIBSSH2_SESSION* ssh)
{
    char* message = nullptr;
    libssh2_session_last_error(ssh, &message, nullptr, 0);
    return message != nullptr ? message : "unknown error";
}

// OpenSSH's words for each status of SFTP version 3; libssh2 keeps the code and drops the
// server's text, which is these words.
const char* statusText(unsigned long status)
{
    switch (status) {
    case LIBSSH2_FX_EOF:
        return "End of file";
    case LIBSSH2_FX_NO_SUCH_FILE:
        return "No such file";
    case LIBSSH2_FX_PERMISSION_DENIED:
        return "Permission denied";
    case LIBSSH2_FX_FAILURE:
        return "Failure";
    case LIBSSH2_FX_BAD_MESSAGE:
        return "Bad message";
    case LIBSSH2_FX_NO_CONNECTION:
        return "No connection";
    case LIBSSH2_FX_CONNECTION_LOST:
        return "Connection lost";
    case LIBSSH2_FX_OP_UNSUPPORTED:
        return "Operation unsupported";
    case LIBSSH2_FX_NO_SPACE_ON_FILESYSTEM:
        return "No space on the server's file system";
    case LIBSSH2_FX_QUOTA_EXCEEDED:
        return "Quota exceeded";
    default:
        return "the server refused the request";
    }
}

bool checkHostKey(LIBSSH2_SESSION* ssh, const Endpoint& endpoint, std::string& error)
{
    std::size_t keySize = 0;
    int keyType = 0;
    const char* key = libssh2_session_hostkey(ssh, &keySize, &keyType);
    const char* hash = libssh2_hostkey_hash(ssh, LIBSSH2_HOSTKEY_HASH_SHA256);
    if (key == nullptr || hash == nullptr) {
        error = "the server sent no host key";
        return false;
    }
    const std::string fingerprint = "SHA256:" + base64(reinterpret_cast<const unsigned char*>(hash), 32);
    LIBSSH2_KNOWNHOSTS* hosts = libssh2_knownhost_init(ssh);
    if (hosts == nullptr) {
        error = "cannot read known hosts";
        return false;
    }
    const std::string file = sshFolder() + "/known_hosts";
    (void)libssh2_knownhost_readfile(hosts, file.c_str(), LIBSSH2_KNOWNHOST_FILE_OPENSSH);
    libssh2_knownhost* found = nullptr;
    const int check =
        libssh2_knownhost_checkp(hosts, endpoint.host.c_str(), endpoint.port, key, keySize,
                                 LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW, &found);
    libssh2_knownhost_free(hosts);
    switch (check) {
    case LIBSSH2_KNOWNHOST_CHECK_MATCH:
        return true;
    case LIBSSH2_KNOWNHOST_CHECK_MISMATCH:
        error = "the host key of " + endpoint.host + " has changed (" + fingerprint + "), not the one in " +
                file + ": refused";
        return false;
    case LIBSSH2_KNOWNHOST_CHECK_NOTFOUND:
        error = "unknown host key of " + endpoint.host + " (" + fingerprint + "): add it to " + file +
                " once it is checked";
        return false;
    default:
        error = "cannot check the host key of " + endpoint.host + " (" + fingerprint + ")";
        return false;
    }
}

bool logIn(LIBSSH2_SESSION* ssh, const Endpoint& endpoint, const std::string& user, std::string& error)
{
    if (std::getenv("SSH_AUTH_SOCK") != nullptr) {
        if (LIBSSH2_AGENT* agent = libssh2_agent_init(ssh); agent != nullptr) {
            bool done = false;
            if (libssh2_agent_connect(agent) == 0 && libssh2_agent_list_identities(agent) == 0) {
                libssh2_agent_publickey* identity = nullptr;
                while (!done && libssh2_agent_get_identity(agent, &identity, identity) == 0)
                    done = libssh2_agent_userauth(agent, user.c_str(), identity) == 0;
                libssh2_agent_disconnect(agent);
            }
            libssh2_agent_free(agent);
            if (done)
                return true;
        }
    }
    for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
        const std::string key = sshFolder() + "/" + name;
        if (libssh2_userauth_publickey_fromfile(ssh, user.c_str(), nullptr, key.c_str(), nullptr) == 0)
            return true;
    }
    if (endpoint.password.empty()) {
        error = "the server " + endpoint.host + " refused the login of " + user +
                " by the agent and the keys of " + sshFolder();
        return false;
    }
    if (libssh2_userauth_password(ssh, user.c_str(), endpoint.password.c_str()) == 0)
        return true;
    error = "the server " + endpoint.host + " refused the login of " + user + " by the agent, the keys of " +
            sshFolder() + " and the password";
    return false;
}

} // namespace

std::string sshFolder()
{
    if (const char* own = std::getenv("TAVREL_SSH_DIR"); own != nullptr && *own != '\0')
        return own;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.ssh";
}

std::unique_ptr<SftpSession> SftpSession::open(const Endpoint& endpoint, std::string& error,
                                               bool* loginRefused)
{
    if (loginRefused != nullptr)
        *loginRefused = false;
    static std::once_flag started;
    std::call_once(started, [] { libssh2_init(0); });
    std::unique_ptr<SftpSession> session(new SftpSession);
    session->m_socket = posix::connectTcp(endpoint.host, endpoint.port, error);
    if (!session->m_socket.valid())
        return nullptr;
    session->m_ssh = libssh2_session_init();
    if (session->m_ssh == nullptr) {
        error = "cannot start an SSH session";
        return nullptr;
    }
    LIBSSH2_SESSION* ssh = session->m_ssh;
    libssh2_session_set_blocking(ssh, 1);
    libssh2_session_set_timeout(ssh, kTimeoutMs);
    if (libssh2_session_handshake(ssh, session->m_socket.get()) != 0) {
        error = "SSH handshake with " + endpoint.host + " failed: " + sessionError(ssh);
        return nullptr;
    }
    if (!checkHostKey(ssh, endpoint, error))
        return nullptr;
    const std::string user = endpoint.user.empty() ? posix::localUserName() : endpoint.user;
    if (!logIn(ssh, endpoint, user, error)) {
        if (loginRefused != nullptr)
            *loginRefused = true;
        return nullptr;
    }
    session->m_sftp = libssh2_sftp_init(ssh);
    if (session->m_sftp == nullptr) {
        error = "the server " + endpoint.host + " offers no SFTP: " + sessionError(ssh);
        return nullptr;
    }
    return session;
}

SftpSession::~SftpSession()
{
    if (m_sftp != nullptr)
        libssh2_sftp_shutdown(m_sftp);
    if (m_ssh != nullptr) {
        if (!m_lost)
            libssh2_session_disconnect(m_ssh, "done");
        libssh2_session_free(m_ssh);
    }
}

unsigned long SftpSession::status() const
{
    if (m_lost || libssh2_session_last_errno(m_ssh) != LIBSSH2_ERROR_SFTP_PROTOCOL)
        return 0;
    return libssh2_sftp_last_error(m_sftp);
}

FsError SftpSession::failure(FailedSide side)
{
    FailureNote note;
    note.side = side;
    if (!m_lost && libssh2_session_last_errno(m_ssh) != LIBSSH2_ERROR_SFTP_PROTOCOL)
        m_lost = true;
    if (m_lost) {
        note.cause = "connection to the server lost";
        return {FsError::Other, note};
    }
    const unsigned long code = libssh2_sftp_last_error(m_sftp);
    note.cause = statusText(code);
    return {codeOfStatus(code), note};
}

FsError::Code SftpSession::codeOfStatus(unsigned long code)
{
    switch (code) {
    case LIBSSH2_FX_NO_SUCH_FILE:
    case LIBSSH2_FX_NO_SUCH_PATH:
        return FsError::NotFound;
    case LIBSSH2_FX_PERMISSION_DENIED:
    case LIBSSH2_FX_WRITE_PROTECT:
        return FsError::AccessDenied;
    case LIBSSH2_FX_NO_SPACE_ON_FILESYSTEM:
    case LIBSSH2_FX_QUOTA_EXCEEDED:
        return FsError::DiskFull;
    case LIBSSH2_FX_FILE_ALREADY_EXISTS:
        return FsError::Exists;
    default:
        return FsError::Other;
    }
}

// A copy between two folders of one server reads through one session while it writes through
// another: fewer than two would wait for ever.
SessionPool::SessionPool(Endpoint endpoint, int limit)
    : m_endpoint(std::move(endpoint)), m_limit(std::max(limit, 2))
{}

SessionPool::~SessionPool() = default;

SessionPool::Lease::Lease(SessionPool* pool, std::unique_ptr<SftpSession> session)
    : m_pool(pool), m_session(std::move(session))
{}

SessionPool::Lease& SessionPool::Lease::operator=(Lease&& other) noexcept
{
    if (this != &other) {
        giveBack();
        m_pool = std::exchange(other.m_pool, nullptr);
        m_session = std::move(other.m_session);
    }
    return *this;
}

SessionPool::Lease::~Lease()
{
    giveBack();
}

void SessionPool::Lease::giveBack()
{
    if (m_pool != nullptr && m_session)
        m_pool->giveBack(std::move(m_session));
    m_session.reset();
}

void SessionPool::giveBack(std::unique_ptr<SftpSession> session)
{
    const bool lost = session->lost();
    {
        const std::lock_guard lock(m_mutex);
        if (!lost)
            m_free.push_back(std::move(session));
        else
            --m_open;
    }
    session.reset(); // a lost one is freed outside the lock
    if (lost)
        dropIdle();
    m_returned.notify_all();
}

void SessionPool::dropIdle()
{
    std::vector<std::unique_ptr<SftpSession>> idle;
    {
        const std::lock_guard lock(m_mutex);
        idle.swap(m_free);
        m_open -= static_cast<int>(idle.size());
    }
    m_returned.notify_all();
}

SessionPool::Lease SessionPool::lease()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_failed) {
            FailureNote note;
            note.cause = m_failures.back().c_str();
            return Lease(FsError(FsError::Other, note));
        }
        if (!m_free.empty()) {
            std::unique_ptr<SftpSession> session = std::move(m_free.back());
            m_free.pop_back();
            return Lease(this, std::move(session));
        }
        if (m_open < m_limit)
            break;
        m_returned.wait(lock);
    }
    ++m_open;
    const Endpoint endpoint = m_endpoint;
    lock.unlock();
    std::string error;
    bool loginRefused = false;
    std::unique_ptr<SftpSession> session = SftpSession::open(endpoint, error, &loginRefused);
    if (!session && loginRefused)
        session = openAsking(endpoint, error);
    lock.lock();
    if (!session) {
        --m_open;
        if (!m_failed) {
            std::string failure = m_endpoint.shown + ": " + error;
            if (m_failures.empty() || m_failures.back() != failure)
                m_failures.push_back(std::move(failure));
            m_failed = true;
        }
        m_returned.notify_all();
        FailureNote note;
        note.cause = m_failures.back().c_str();
        return Lease(FsError(FsError::Other, note));
    }
    ++m_opened;
    return Lease(this, std::move(session));
}

void SessionPool::setPasswordPrompt(PasswordPrompt prompt)
{
    const std::lock_guard lock(m_mutex);
    m_prompt = std::move(prompt);
}

std::unique_ptr<SftpSession> SessionPool::openAsking(Endpoint endpoint, std::string& error)
{
    constexpr int kQuestions = 3;
    const std::lock_guard asking(m_asking);
    std::string why = error;
    for (int question = 0; question < kQuestions;) {
        PasswordPrompt prompt;
        std::string known;
        {
            const std::lock_guard lock(m_mutex);
            prompt = m_prompt;
            known = m_endpoint.password;
        }
        if (!known.empty() && known != endpoint.password) {
            endpoint.password = known; // another session's question was answered meanwhile
        } else {
            if (!prompt)
                return nullptr;
            std::optional<std::string> given = prompt(endpoint.shown, why);
            ++question;
            if (!given) {
                error = "no password given for the login of " + endpoint.shown;
                return nullptr;
            }
            endpoint.password = std::move(*given);
        }
        bool refused = false;
        std::unique_ptr<SftpSession> session = SftpSession::open(endpoint, error, &refused);
        if (session) {
            const std::lock_guard lock(m_mutex);
            m_endpoint.password = endpoint.password;
            return session;
        }
        if (!refused)
            return nullptr;
        why = error;
    }
    return nullptr;
}

void SessionPool::retry()
{
    const std::lock_guard lock(m_mutex);
    m_failed = false;
}

int SessionPool::opened() const
{
    const std::lock_guard lock(m_mutex);
    return m_opened;
}

} // namespace tavrel::platform::sftp
