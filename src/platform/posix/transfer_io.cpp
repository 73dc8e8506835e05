// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/transfer_io.h"

#include "platform/posix/posix_io.h"
#include "platform/posix/temporary_name.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavrel::platform::posix {

namespace {

constexpr std::size_t kTransferBlock = std::size_t{1} << 20;

timespec fromFileTime(int64_t time)
{
    int64_t seconds = time / 10'000'000;
    int64_t rest = time % 10'000'000;
    if (rest < 0) {
        rest += 10'000'000;
        --seconds;
    }
    return timespec{static_cast<time_t>(seconds), static_cast<long>(rest * 100)};
}

// Whether the item `name` in `folder` may be replaced by an overwrite: not a folder, and as
// `expected` says when given. Ok, or the error the copy answers.
FsError checkOverwrite(int folder, const std::string& name, const FileStamp* expected)
{
    struct stat info
    {
    };
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? FsError(FsError::Ok) : errorFromErrno(errno, FailedSide::Target);
    if (S_ISDIR(info.st_mode))
        return failedBecause(FsError::Other, FailedSide::Target, "a folder has the name");
    if (expected != nullptr && (static_cast<uint64_t>(info.st_size) != expected->size ||
                                toFileTime(info.st_mtim) != expected->lastWriteTime))
        return failedBecause(FsError::Other, FailedSide::Target, "changed since it was compared");
    return FsError::Ok;
}

// Puts the temporary `made` of `folder` at `name` as `mode` says, or removes it.
FsError publish(int folder, const std::string& made, const std::string& name, platform::CopyMode mode,
                const FileStamp* expected)
{
    FsError result = FsError::Ok;
    if (mode == platform::CopyMode::CreateOnly) {
        if (renameWithoutReplacing(folder, made, folder, name) != 0)
            result =
                errno == EEXIST ? FsError(FsError::Exists) : errorMakingName(errno, folder, made.c_str());
    } else {
        result = checkOverwrite(folder, name, expected);
        if (result == FsError::Ok && renameat(folder, made.c_str(), folder, name.c_str()) != 0)
            result = errorMakingName(errno, folder, made.c_str());
    }
    if (result != FsError::Ok)
        unlinkat(folder, made.c_str(), 0);
    return result;
}

UniqueFd openFolderOf(const std::string& target, std::string& name, FsError& error)
{
    auto [folder, base] = splitFolderAndName(withoutTrailingSlash(target));
    name = base;
    UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    error = fd.valid() ? FsError(FsError::Ok) : errorFromErrno(errno, FailedSide::Target);
    if (fd.valid() && !isPlainName(name)) {
        error = failedBecause(FsError::Other, FailedSide::Target, "not a name of an item");
        return {};
    }
    return fd;
}

} // namespace

UniqueFd connectTcp(const std::string& host, uint16_t port, std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int failed = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); failed != 0) {
        error = std::string("cannot resolve ") + host + ": " + gai_strerror(failed);
        return {};
    }
    UniqueFd connected;
    error = "no address";
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        UniqueFd fd(socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol));
        if (!fd.valid())
            continue;
        if (retryOnEintr([&] { return connect(fd.get(), address->ai_addr, address->ai_addrlen); }) == 0) {
            const int on = 1;
            setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            connected = std::move(fd);
            break;
        }
        error = "cannot connect to ";
        error += host;
        error += " port ";
        error += service;
        error += ": ";
        error += std::strerror(errno);
    }
    freeaddrinfo(found);
    return connected;
}

FsError receiveFile(const std::string& target, const IncomingFile& file, FileReader& source,
                    platform::CopyMode mode, const FileStamp* expected,
                    const std::atomic<int32_t>* stopRequested)
{
    std::string name;
    FsError error = FsError::Ok;
    const UniqueFd folder = openFolderOf(target, name, error);
    if (!folder.valid())
        return error;
    if (mode == platform::CopyMode::CreateOnly) {
        struct stat info
        {
        };
        if (fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            return FsError::Exists;
    } else if (const FsError refused = checkOverwrite(folder.get(), name, expected); refused != FsError::Ok) {
        return refused;
    }
    std::string made;
    UniqueFd out = createExclusiveTemporary(folder.get(), name, made);
    if (!out.valid())
        return errorMakingName(errno, folder.get());
    const auto fail = [&](FsError failure) {
        unlinkat(folder.get(), made.c_str(), 0);
        return failure;
    };
    std::vector<char> buffer(kTransferBlock);
    uint64_t total = 0;
    for (;;) {
        if (stopRequested != nullptr && stopRequested->load() != 0)
            return fail(FsError::Stopped);
        const long got = source.read(buffer.data(), buffer.size());
        if (got < 0)
            return fail(source.failure());
        if (got == 0)
            break;
        const bool last = static_cast<std::size_t>(got) < buffer.size(); // a short read is the end
        std::size_t written = 0;
        while (written < static_cast<std::size_t>(got)) {
            const ssize_t put = retryOnEintr([&] {
                return write(out.get(), buffer.data() + written, static_cast<std::size_t>(got) - written);
            });
            if (put < 0)
                return fail(errorFromErrno(errno, FailedSide::Target));
            written += static_cast<std::size_t>(put);
        }
        total += static_cast<uint64_t>(got);
        if (last)
            break;
    }
    if (total != file.size || (file.sourceUnchanged && !file.sourceUnchanged()))
        return fail(failedBecause(FsError::SourceChanged, FailedSide::Source, "changed while it was copied"));
    if (fchmod(out.get(), file.permissions & 07777) != 0 && !isRefusal(errno))
        return fail(errorFromErrno(errno, FailedSide::Target));
    const timespec times[2] = {fromFileTime(file.lastWriteTime), fromFileTime(file.lastWriteTime)};
    if (futimens(out.get(), times) != 0 && !isRefusal(errno))
        return fail(errorFromErrno(errno, FailedSide::Target));
    // No fsync, as for local copies: a crash may lose a fresh copy, never expose a part of one.
    return publish(folder.get(), made, name, mode, expected);
}

FsError receiveLink(const std::string& target, const std::string& text, int64_t lastWriteTime,
                    platform::CopyMode mode, const FileStamp* expected)
{
    std::string name;
    FsError error = FsError::Ok;
    const UniqueFd folder = openFolderOf(target, name, error);
    if (!folder.valid())
        return error;
    std::string made;
    if (const int failed = createUnderFreshName(
            name, made,
            [&](const std::string& tried) { return symlinkat(text.c_str(), folder.get(), tried.c_str()); });
        failed != 0)
        return errorMakingName(failed, folder.get());
    const timespec times[2] = {fromFileTime(lastWriteTime), fromFileTime(lastWriteTime)};
    (void)utimensat(folder.get(), made.c_str(), times,
                    AT_SYMLINK_NOFOLLOW); // some volumes refuse a link's times
    return publish(folder.get(), made, name, mode, expected);
}

FsError localPermissions(const std::string& path, uint32_t& permissions)
{
    struct stat info
    {
    };
    if (lstat(path.c_str(), &info) != 0)
        return errorFromErrno(errno, FailedSide::Source);
    permissions = info.st_mode & 07777;
    return FsError::Ok;
}

std::string localUserName()
{
    if (const passwd* entry = getpwuid(geteuid()); entry != nullptr && entry->pw_name != nullptr)
        return entry->pw_name;
    const char* user = std::getenv("USER");
    return user != nullptr ? user : "";
}

std::string lockOwnerText()
{
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return std::string(host) + " " + std::to_string(getpid());
}

bool lockOwnerGone(const std::string& text)
{
    const std::size_t space = text.rfind(' ');
    if (space == std::string::npos)
        return false;
    const std::string mine = lockOwnerText();
    if (text.substr(0, space) != mine.substr(0, mine.rfind(' ')))
        return false;
    char* end = nullptr;
    const long pid = std::strtol(text.c_str() + space + 1, &end, 10);
    if (pid <= 0 || end == text.c_str() + space + 1 || (*end != '\0' && *end != '\n'))
        return false;
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace tavrel::platform::posix
