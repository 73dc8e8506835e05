// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sftp/sftp_file_system.h"

#include "platform/path_text.h"
#include "platform/posix/temporary_name.h"
#include "platform/posix/transfer_io.h"
#include "platform/preview_file_system.h"
#include "platform/trash_record.h"
#include "text/remote_url.h"

#include <algorithm>
#include <functional>
#include <libssh2.h>
#include <libssh2_sftp.h>
#include <utility>

namespace tavrel::platform::sftp {

namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;
// libssh2 pipelines the packets of one call: large calls keep the connection busy.
constexpr std::size_t kTransferBlock = std::size_t{1} << 20;
// SFTP version 3 carries times as unsigned 32-bit seconds.
constexpr int64_t kLastSftpTime = int64_t{0xffffffff} * kTicksPerSecond;
// Kept by a run in each folder it works in; a temporary's shape, so no scan lists it, but no
// exact one, so no cleanup removes it.
const std::string kLockName = std::string(".tavrel-run-lock") + std::string(kTemporarySuffix);

using Attributes = LIBSSH2_SFTP_ATTRIBUTES;

EntryKind kindOf(const Attributes& attributes, bool& special)
{
    special = false;
    switch (attributes.permissions & LIBSSH2_SFTP_S_IFMT) {
    case LIBSSH2_SFTP_S_IFDIR:
        return EntryKind::Folder;
    case LIBSSH2_SFTP_S_IFLNK:
        return EntryKind::Symlink;
    case LIBSSH2_SFTP_S_IFREG:
        return EntryKind::File;
    default:
        special = true;
        return EntryKind::File;
    }
}

FileStamp stampOf(const Attributes& attributes)
{
    FileStamp stamp;
    stamp.lastWriteTime = static_cast<int64_t>(attributes.mtime) * kTicksPerSecond;
    stamp.size = attributes.filesize;
    return stamp;
}

std::string joined(const std::string& folder, const std::string& name)
{
    return asFolder(folder) + name;
}

// ".Trash-" and a user id: a root's trash, as deletions to the trash make it.
bool isTrashFolderName(const std::string& name)
{
    constexpr std::string_view kPrefix = ".Trash-";
    return name.size() > kPrefix.size() && name.starts_with(kPrefix) &&
           std::all_of(name.begin() + kPrefix.size(), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

FsError noted(FsError::Code error, FailedSide side, const char* cause)
{
    FailureNote note;
    note.side = side;
    note.cause = cause;
    return {error, note};
}

// The server's handle of an open file or folder, closed with it.
class Handle final
{
public:
    explicit Handle(LIBSSH2_SFTP_HANDLE* handle) : m_handle(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }
    LIBSSH2_SFTP_HANDLE* get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    int close()
    {
        int result = 0;
        if (m_handle != nullptr)
            result = libssh2_sftp_close_handle(m_handle); // a file's or a folder's alike
        m_handle = nullptr;
        return result;
    }
    void reset(LIBSSH2_SFTP_HANDLE* handle)
    {
        close();
        m_handle = handle;
    }

private:
    LIBSSH2_SFTP_HANDLE* m_handle;
};

class RemoteReader final : public FileReader
{
public:
    RemoteReader(SessionPool::Lease lease, LIBSSH2_SFTP_HANDLE* handle, uint64_t size)
        : m_lease(std::move(lease)), m_handle(handle), m_left(size)
    {}
    long read(void* buffer, std::size_t size) override
    {
        std::size_t got = 0;
        auto* bytes = static_cast<char*>(buffer);
        while (got < size) {
            // libssh2 asks ahead for the whole buffer: past the length the file had at its open,
            // one byte is asked, which is the end or tells that the file grew.
            const std::size_t ask =
                static_cast<std::size_t>(std::min<uint64_t>(size - got, std::max<uint64_t>(m_left, 1)));
            const ssize_t part = libssh2_sftp_read(m_handle.get(), bytes + got, ask);
            if (part < 0) {
                m_failure = {FsError::Other, m_lease->failure(FailedSide::Source).why()};
                return -1;
            }
            if (part == 0)
                break;
            got += static_cast<std::size_t>(part);
            m_left -= std::min<uint64_t>(m_left, static_cast<uint64_t>(part));
        }
        return static_cast<long>(got);
    }
    FsError failure() const override { return m_failure; }

private:
    SessionPool::Lease m_lease;
    Handle m_handle;
    uint64_t m_left;
    FsError m_failure;
};

class RemoteLock final : public FolderLock
{
public:
    RemoteLock(std::shared_ptr<SessionPool> pool, std::string path)
        : m_pool(std::move(pool)), m_path(std::move(path))
    {}
    ~RemoteLock() override
    {
        if (SessionPool::Lease session = m_pool->lease())
            libssh2_sftp_unlink(session->channel(), m_path.c_str());
    }

private:
    std::shared_ptr<SessionPool> m_pool;
    std::string m_path;
};

bool isLink(SftpSession& session, const std::string& path)
{
    Attributes attributes{};
    return libssh2_sftp_lstat(session.channel(), path.c_str(), &attributes) == 0 &&
           (attributes.permissions & LIBSSH2_SFTP_S_IFMT) == LIBSSH2_SFTP_S_IFLNK;
}

// Makes the link `path` with `text`. libssh2 1.10 can answer a failure for a link the server
// made, so what is there decides.
bool makeLink(SftpSession& session, const std::string& text, const std::string& path)
{
    const int made = libssh2_sftp_symlink(session.channel(), text.c_str(), const_cast<char*>(path.c_str()));
    return made == 0 || isLink(session, path);
}

} // namespace

SftpFileSystem::SftpFileSystem(std::shared_ptr<SessionPool> pool, std::chrono::seconds staleTemporaryAge)
    : SftpFileSystem(std::move(pool), staleTemporaryAge, nullptr)
{}

SftpFileSystem::SftpFileSystem(std::shared_ptr<SessionPool> pool, std::chrono::seconds staleTemporaryAge,
                               std::shared_ptr<Confinement> confinement)
    : m_pool(std::move(pool)), m_staleAge(staleTemporaryAge), m_confinement(std::move(confinement))
{}

std::string SftpFileSystem::serverPath(const std::string& path)
{
    const std::optional<text::RemoteUrl> url = text::parseRemoteUrl(path);
    return url ? url->path : std::string();
}

SessionPool::Lease SftpFileSystem::reachServer(const std::string& path, std::string& server, FsError& error)
{
    server = reach(path, error);
    if (error != FsError::Ok)
        return SessionPool::Lease(error);
    SessionPool::Lease session = m_pool->lease();
    if (!session)
        error = session.failure();
    return session;
}

std::string SftpFileSystem::reach(const std::string& path, FsError& error) const
{
    error = FsError::Ok;
    const std::optional<text::RemoteUrl> url = text::parseRemoteUrl(path);
    if (!url) {
        error = noted(FsError::NotFound, FailedSide::Unknown, "not a remote path");
        return {};
    }
    if (!m_confinement)
        return url->path;
    for (const auto& [given, resolved] : m_confinement->roots)
        if (isAtOrBelow(url->path, given))
            return resolved + url->path.substr(std::min(url->path.size(), given.size()));
    error = noted(FsError::AccessDenied, FailedSide::Unknown, "outside the pair's folders");
    return {};
}

FsError SftpFileSystem::list(const std::string& folder, std::vector<DirEntry>& entries, ListingCounts* counts,
                             bool sweep)
{
    entries.clear();
    if (counts != nullptr)
        *counts = {};
    FsError error = FsError::Ok;
    std::string path;
    SessionPool::Lease session = reachServer(folder, path, error);
    if (!session)
        return error;
    // Below a root, a folder that became a link since it was listed is not entered: the
    // server would follow it.
    if (m_confinement && std::none_of(m_confinement->roots.begin(), m_confinement->roots.end(),
                                      [&](const auto& root) { return root.second == asFolder(path); })) {
        if (isLink(*session, std::string(withoutTrailingSlashes(path))))
            return noted(FsError::Other, FailedSide::Unknown, "a link took the folder's place");
    }
    Handle handle(libssh2_sftp_opendir(session->channel(), path.c_str()));
    if (!handle)
        return session->failure();
    const bool atRoot =
        m_confinement && std::any_of(m_confinement->roots.begin(), m_confinement->roots.end(),
                                     [&](const auto& root) { return root.second == asFolder(path); });
    const auto now = std::chrono::system_clock::now();
    std::vector<std::string> stale;
    std::vector<char> name(4096);
    for (;;) {
        Attributes attributes{};
        const int length =
            libssh2_sftp_readdir_ex(handle.get(), name.data(), name.size(), nullptr, 0, &attributes);
        if (length == 0)
            break;
        if (length < 0)
            return session->failure();
        std::string entryName(name.data(), static_cast<std::size_t>(length));
        if (entryName == "." || entryName == "..")
            continue;
        bool special = false;
        const EntryKind kind = kindOf(attributes, special);
        if (isTemporaryName(entryName)) {
            const auto modified =
                std::chrono::system_clock::from_time_t(static_cast<time_t>(attributes.mtime));
            if (!special && kind != EntryKind::Folder && isExactTemporaryName(entryName) &&
                now - modified >= m_staleAge)
                stale.push_back(std::move(entryName));
            continue;
        }
        if (special) {
            if (counts != nullptr)
                ++counts->specialItems;
            continue;
        }
        if (kind == EntryKind::Folder && atRoot && isTrashFolderName(entryName))
            continue; // where deletions to the trash go: not the pair's to copy or delete
        DirEntry entry;
        entry.kind = kind;
        entry.size = kind == EntryKind::Folder ? 0 : attributes.filesize;
        entry.lastWriteTime = static_cast<int64_t>(attributes.mtime) * kTicksPerSecond;
        if ((attributes.permissions & 0200) == 0)
            entry.attributes |= kAttrReadOnly;
        if (entryName.front() == '.')
            entry.attributes |= kAttrHidden;
        entry.name = std::move(entryName);
        entries.push_back(std::move(entry));
    }
    if (counts != nullptr)
        counts->leftovers = static_cast<int32_t>(stale.size());
    if (sweep)
        for (const std::string& leftover : stale)
            libssh2_sftp_unlink(session->channel(), joined(path, leftover).c_str());
    return FsError::Ok;
}

FsError SftpFileSystem::listFolder(const std::string& folder, std::vector<DirEntry>& entries)
{
    return list(folder, entries, nullptr);
}

FsError SftpFileSystem::listFolderCounting(const std::string& folder, std::vector<DirEntry>& entries,
                                           ListingCounts& counts)
{
    return list(folder, entries, &counts);
}

FsError SftpFileSystem::listKinds(const std::string& folder, std::vector<DirEntry>& entries)
{
    return list(folder, entries, nullptr);
}

FsError SftpFileSystem::createFolder(const std::string& folder, const std::string& ownerFrom)
{
    (void)ownerFrom; // the server decides who owns what a login makes
    FsError error = FsError::Ok;
    std::string reached;
    SessionPool::Lease session = reachServer(folder, reached, error);
    if (!session)
        return error;
    const std::string path(withoutTrailingSlashes(reached));
    if (libssh2_sftp_mkdir(session->channel(), path.c_str(), 0777) == 0)
        return FsError::Ok;
    const FsError failed = session->failure(FailedSide::Target);
    if (session->lost())
        return failed;
    // Version 3 has no status for a taken name: OpenSSH answers Failure.
    Attributes attributes{};
    if (libssh2_sftp_stat(session->channel(), path.c_str(), &attributes) == 0)
        return (attributes.permissions & LIBSSH2_SFTP_S_IFMT) == LIBSSH2_SFTP_S_IFDIR
                   ? FsError(FsError::Exists)
                   : noted(FsError::Other, FailedSide::Target, "a file has the name");
    return failed;
}

FsError SftpFileSystem::readStamp(const std::string& path, FileStamp& stamp)
{
    FsError error = FsError::Ok;
    std::string server;
    SessionPool::Lease session = reachServer(path, server, error);
    if (!session)
        return error;
    Attributes attributes{};
    if (libssh2_sftp_lstat(session->channel(), server.c_str(), &attributes) != 0)
        return session->failure();
    bool special = false;
    if (kindOf(attributes, special) == EntryKind::Folder || special)
        return noted(FsError::Other, FailedSide::Unknown, "not a file or link");
    stamp = stampOf(attributes);
    return FsError::Ok;
}

FsError SftpFileSystem::readSource(const std::string& path, SourceFacts& facts)
{
    FsError error = FsError::Ok;
    std::string server;
    SessionPool::Lease session = reachServer(path, server, error);
    if (!session)
        return error;
    Attributes attributes{};
    if (libssh2_sftp_lstat(session->channel(), server.c_str(), &attributes) != 0)
        return session->failure(FailedSide::Source);
    bool special = false;
    facts.kind = kindOf(attributes, special);
    if (facts.kind == EntryKind::Folder || special)
        return noted(FsError::Other, FailedSide::Source, "not a file or link");
    facts.permissions = attributes.permissions & 07777;
    facts.stamp = stampOf(attributes);
    if (facts.kind == EntryKind::Symlink) {
        std::vector<char> text(4096);
        const int length = libssh2_sftp_readlink(session->channel(), server.c_str(), text.data(),
                                                 static_cast<unsigned>(text.size()));
        if (length < 0)
            return session->failure(FailedSide::Source);
        facts.linkText.assign(text.data(), static_cast<std::size_t>(length));
    }
    return FsError::Ok;
}

FsError SftpFileSystem::receive(const SourceFacts& facts, FileReader* reader, const std::string& target,
                                const CopyRequest& request, const std::function<bool()>& sourceUnchanged)
{
    FsError error = FsError::Ok;
    std::string path;
    SessionPool::Lease session = reachServer(target, path, error);
    if (!session)
        return error;
    LIBSSH2_SFTP* sftp = session->channel();
    const auto [folder, name] = splitPath(path);
    const std::string folderPath(folder);
    const std::string finalName(name);

    // Whether the target may be written as `request` says, looked at before anything is
    // written and again right before the rename.
    bool targetPresent = false;
    const auto checkTarget = [&]() -> FsError {
        Attributes attributes{};
        if (libssh2_sftp_lstat(sftp, path.c_str(), &attributes) != 0) {
            if (session->status() == LIBSSH2_FX_NO_SUCH_FILE) {
                targetPresent = false;
                return FsError::Ok;
            }
            return session->failure(FailedSide::Target);
        }
        targetPresent = true;
        if (request.mode == CopyMode::CreateOnly)
            return FsError::Exists;
        if ((attributes.permissions & LIBSSH2_SFTP_S_IFMT) == LIBSSH2_SFTP_S_IFDIR)
            return noted(FsError::Other, FailedSide::Target, "a folder has the name");
        if (request.expected != nullptr) {
            const FileStamp now = stampOf(attributes);
            if (now.size != request.expected->size || now.lastWriteTime != request.expected->lastWriteTime)
                return noted(FsError::Other, FailedSide::Target, "changed since it was compared");
        }
        return FsError::Ok;
    };
    // A create-only copy does not look first: the engine copies it because its listing found
    // the name free, and the rename refuses a name taken since (one round trip less per file).
    if (request.mode == CopyMode::Overwrite)
        if (const FsError refused = checkTarget(); refused != FsError::Ok)
            return refused;

    std::string made;
    const auto removeMade = [&] {
        if (made.empty())
            return;
        if (!session->lost()) {
            libssh2_sftp_unlink(sftp, joined(folderPath, made).c_str());
        } else {
            // A new connection clears what the lost one left; the idle ones went down with it.
            m_pool->dropIdle();
            if (SessionPool::Lease again = m_pool->lease())
                libssh2_sftp_unlink(again->channel(), joined(folderPath, made).c_str());
        }
    };
    const auto fail = [&](FsError failure) {
        removeMade();
        return failure;
    };

    if (facts.kind == EntryKind::Symlink) {
        for (int attempt = 0; attempt < kTemporaryNameAttempts && made.empty(); ++attempt) {
            const std::string tried = temporaryNameFor(finalName);
            if (makeLink(*session, facts.linkText, joined(folderPath, tried))) {
                made = tried;
            } else if (session->status() != LIBSSH2_FX_FAILURE) {
                const FsError failed = session->failure(FailedSide::Target);
                if (session->lost())
                    made = tried;
                return fail(failed);
            }
        }
        if (made.empty())
            return noted(FsError::Other, FailedSide::Target, "cannot make a link there");
    } else {
        std::unique_ptr<Handle> handle;
        for (int attempt = 0; attempt < kTemporaryNameAttempts && !handle; ++attempt) {
            const std::string tried = temporaryNameFor(finalName);
            const std::string triedPath = joined(folderPath, tried);
            LIBSSH2_SFTP_HANDLE* opened = libssh2_sftp_open_ex(
                sftp, triedPath.c_str(), static_cast<unsigned>(triedPath.size()),
                LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_EXCL, 0600, LIBSSH2_SFTP_OPENFILE);
            if (opened != nullptr) {
                made = tried;
                handle = std::make_unique<Handle>(opened);
            } else if (session->status() != LIBSSH2_FX_FAILURE) {
                const FsError failed = session->failure(FailedSide::Target);
                if (session->lost())
                    made = tried; // the server may have made it before its answer was lost
                return fail(failed);
            }
        }
        if (!handle)
            return session->failure(FailedSide::Target);
        std::vector<char> buffer(kTransferBlock);
        uint64_t total = 0;
        for (;;) {
            if (request.stopRequested != nullptr && request.stopRequested->load() != 0)
                return fail(FsError::Stopped);
            const long got = reader->read(buffer.data(), buffer.size());
            if (got < 0)
                return fail(reader->failure());
            if (got == 0)
                break;
            const bool last = static_cast<std::size_t>(got) < buffer.size(); // a short read is the end
            std::size_t written = 0;
            while (written < static_cast<std::size_t>(got)) {
                const ssize_t put = libssh2_sftp_write(handle->get(), buffer.data() + written,
                                                       static_cast<std::size_t>(got) - written);
                if (put < 0) {
                    FsError failed = session->failure(FailedSide::Target);
                    // Version 3 tells a full disk only as Failure.
                    LIBSSH2_SFTP_STATVFS space{};
                    if (failed == FsError::Other && !session->lost() &&
                        libssh2_sftp_statvfs(sftp, folderPath.c_str(), folderPath.size(), &space) == 0 &&
                        space.f_bavail == 0)
                        failed = noted(FsError::DiskFull, FailedSide::Target, "No space left on the server");
                    return fail(failed);
                }
                written += static_cast<std::size_t>(put);
            }
            total += static_cast<uint64_t>(got);
            if (last)
                break;
        }
        if (total != facts.stamp.size || (sourceUnchanged && !sourceUnchanged()))
            return fail(noted(FsError::SourceChanged, FailedSide::Source, "changed while it was copied"));
        // Bits and time in one request; only when the server refuses that are they tried apart,
        // to tell which one it does not keep.
        const int64_t seconds =
            std::clamp<int64_t>(facts.stamp.lastWriteTime / kTicksPerSecond, 0, 0xffffffff);
        Attributes attributes{};
        attributes.flags = LIBSSH2_SFTP_ATTR_PERMISSIONS | LIBSSH2_SFTP_ATTR_ACMODTIME;
        attributes.permissions = facts.permissions & 07777;
        attributes.atime = static_cast<unsigned long>(seconds);
        attributes.mtime = static_cast<unsigned long>(seconds);
        if (libssh2_sftp_fsetstat(handle->get(), &attributes) != 0) {
            const FsError refused = session->failure(FailedSide::Target);
            if (session->lost())
                return fail(refused);
            const std::pair<unsigned long, bool MetadataRefusals::*> parts[] = {
                {LIBSSH2_SFTP_ATTR_PERMISSIONS, &MetadataRefusals::permissions},
                {LIBSSH2_SFTP_ATTR_ACMODTIME, &MetadataRefusals::times},
            };
            for (const auto& [flag, refusal] : parts) {
                attributes.flags = flag;
                if (libssh2_sftp_fsetstat(handle->get(), &attributes) != 0) {
                    const FsError again = session->failure(FailedSide::Target);
                    if (session->lost())
                        return fail(again);
                    noteRefusal(refusal);
                }
            }
        }
        // Every byte written was acknowledged by the server: the length is what was read.
        if (handle->close() != 0)
            return fail(session->failure(FailedSide::Target));
    }

    // A create-only copy needs no second look: the rename itself refuses a taken name.
    if (request.mode == CopyMode::Overwrite)
        if (const FsError refused = checkTarget(); refused != FsError::Ok)
            return fail(refused);
    const std::string madePath = joined(folderPath, made);
    if (!targetPresent) {
        // SFTP's rename never replaces: a name taken meanwhile fails it.
        if (libssh2_sftp_rename(sftp, madePath.c_str(), path.c_str()) == 0)
            return FsError::Ok;
        const FsError failed = session->failure(FailedSide::Target);
        Attributes there{};
        if (!session->lost() && libssh2_sftp_lstat(sftp, path.c_str(), &there) == 0)
            return fail(request.mode == CopyMode::CreateOnly ? FsError(FsError::Exists) : failed);
        return fail(failed);
    }
    // The old file goes aside under a temporary name, the new one takes its place, and the old
    // one is removed; should the second step fail, the old one comes back.
    //
    // When the connection is lost during either rename, its answer is lost with it: over a new
    // connection, the old file goes back where no file holds the name, and goes where the new
    // one does.
    const auto settleAside = [&](const std::string& asidePath) {
        m_pool->dropIdle();
        SessionPool::Lease again = m_pool->lease();
        Attributes attributes{};
        if (!again || libssh2_sftp_lstat(again->channel(), asidePath.c_str(), &attributes) != 0)
            return;
        if (libssh2_sftp_lstat(again->channel(), path.c_str(), &attributes) == 0)
            libssh2_sftp_unlink(again->channel(), asidePath.c_str());
        else
            libssh2_sftp_rename(again->channel(), asidePath.c_str(), path.c_str());
    };
    if (request.keepOld) {
        // The old file goes to the trash as a deletion would, and comes back from there when the
        // new one cannot take its place. A crash between the two leaves it in the trash.
        Trashed old;
        if (const FsError refused = moveToTrash(*session, path, &old); refused != FsError::Ok)
            return fail(refused);
        if (libssh2_sftp_rename(sftp, madePath.c_str(), path.c_str()) != 0) {
            const FsError failed = session->failure(FailedSide::Target);
            if (!session->lost() && libssh2_sftp_rename(sftp, old.file.c_str(), path.c_str()) == 0)
                libssh2_sftp_unlink(sftp, old.record.c_str());
            return fail(failed);
        }
        return FsError::Ok;
    }
    std::string aside;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && aside.empty(); ++attempt) {
        const std::string tried = temporaryNameFor(finalName);
        if (libssh2_sftp_rename(sftp, path.c_str(), joined(folderPath, tried).c_str()) == 0) {
            aside = tried;
        } else if (session->status() != LIBSSH2_FX_FAILURE) {
            const FsError failed = session->failure(FailedSide::Target);
            if (session->lost())
                settleAside(joined(folderPath, tried));
            return fail(failed);
        }
    }
    if (aside.empty())
        return fail(session->failure(FailedSide::Target));
    const std::string asidePath = joined(folderPath, aside);
    if (libssh2_sftp_rename(sftp, madePath.c_str(), path.c_str()) != 0) {
        const FsError failed = session->failure(FailedSide::Target);
        if (!session->lost())
            libssh2_sftp_rename(sftp, asidePath.c_str(), path.c_str());
        else
            settleAside(asidePath);
        return fail(failed);
    }
    if (libssh2_sftp_unlink(sftp, asidePath.c_str()) != 0)
        (void)session->failure(FailedSide::Target); // a leftover of temporary shape, cleared later
    return FsError::Ok;
}

FsError SftpFileSystem::copy(const std::string& source, const std::string& target, const CopyRequest& request)
{
    SourceFacts facts;
    if (const FsError error = readSource(source, facts); error != FsError::Ok)
        return error;
    std::unique_ptr<FileReader> reader;
    if (facts.kind == EntryKind::File) {
        FsError error = FsError::Ok;
        reader = openForReading(source, error);
        if (!reader)
            return error;
    }
    return receive(facts, reader.get(), target, request, [&] {
        SourceFacts after;
        return readSource(source, after) == FsError::Ok && after.stamp.size == facts.stamp.size &&
               after.stamp.lastWriteTime == facts.stamp.lastWriteTime;
    });
}

FsError SftpFileSystem::makeNormal(const std::string& path)
{
    FsError error = FsError::Ok;
    std::string server;
    SessionPool::Lease session = reachServer(path, server, error);
    if (!session)
        return error;
    Attributes attributes{};
    if (libssh2_sftp_lstat(session->channel(), server.c_str(), &attributes) != 0)
        return session->failure();
    Attributes changed{};
    changed.flags = LIBSSH2_SFTP_ATTR_PERMISSIONS;
    changed.permissions = (attributes.permissions & 07777) | 0200;
    if (libssh2_sftp_setstat(session->channel(), server.c_str(), &changed) != 0)
        return session->failure();
    return FsError::Ok;
}

std::unique_ptr<FileReader> SftpFileSystem::openForReading(const std::string& path, FsError& error)
{
    std::string server;
    SessionPool::Lease session = reachServer(path, server, error);
    if (!session)
        return nullptr;
    Attributes attributes{};
    if (libssh2_sftp_lstat(session->channel(), server.c_str(), &attributes) != 0) {
        error = session->failure(FailedSide::Source);
        return nullptr;
    }
    if ((attributes.permissions & LIBSSH2_SFTP_S_IFMT) != LIBSSH2_SFTP_S_IFREG) {
        error = noted(FsError::Other, FailedSide::Source, "not a regular file");
        return nullptr;
    }
    LIBSSH2_SFTP_HANDLE* handle = libssh2_sftp_open(session->channel(), server.c_str(), LIBSSH2_FXF_READ, 0);
    if (handle == nullptr) {
        error = session->failure(FailedSide::Source);
        return nullptr;
    }
    error = FsError::Ok;
    return std::make_unique<RemoteReader>(std::move(session), handle, attributes.filesize);
}

FsError SftpFileSystem::deleteTree(SftpSession& session, const std::string& path)
{
    Attributes attributes{};
    if (libssh2_sftp_lstat(session.channel(), path.c_str(), &attributes) != 0)
        return session.failure();
    if ((attributes.permissions & LIBSSH2_SFTP_S_IFMT) != LIBSSH2_SFTP_S_IFDIR) {
        if (libssh2_sftp_unlink(session.channel(), path.c_str()) != 0)
            return session.failure();
        return FsError::Ok;
    }
    std::vector<std::string> names;
    {
        Handle handle(libssh2_sftp_opendir(session.channel(), path.c_str()));
        if (!handle)
            return session.failure();
        std::vector<char> name(4096);
        for (;;) {
            Attributes entry{};
            const int length =
                libssh2_sftp_readdir_ex(handle.get(), name.data(), name.size(), nullptr, 0, &entry);
            if (length == 0)
                break;
            if (length < 0)
                return session.failure();
            std::string entryName(name.data(), static_cast<std::size_t>(length));
            if (entryName != "." && entryName != "..")
                names.push_back(std::move(entryName));
        }
    }
    for (const std::string& name : names)
        if (const FsError error = deleteTree(session, joined(path, name)); error != FsError::Ok)
            return error;
    if (libssh2_sftp_rmdir(session.channel(), path.c_str()) != 0)
        return session.failure();
    return FsError::Ok;
}

FsError SftpFileSystem::deleteItem(const std::string& path, bool toTrash)
{
    FsError error = FsError::Ok;
    std::string reached;
    SessionPool::Lease session = reachServer(path, reached, error);
    if (!session)
        return error;
    const std::string server(withoutTrailingSlashes(reached));
    return toTrash ? moveToTrash(*session, server) : deleteTree(*session, server);
}

std::string SftpFileSystem::rootHolding(const std::string& path) const
{
    if (!m_confinement)
        return {};
    for (const auto& [given, resolved] : m_confinement->roots)
        if (isAtOrBelow(path, resolved) && asFolder(path) != resolved)
            return resolved;
    return {};
}

// A deletion to the trash on a server moves the item into <root>/.Trash-<uid>/files beside its
// record in info/: the freedesktop.org trash at the top of a volume, with the pair's root
// standing for the top (a server's mount points cannot be told over SFTP). Listings of a root
// leave that folder out. The record is made first, exclusively, which reserves the name; it is
// removed again when the move fails, and then nothing was deleted.
FsError SftpFileSystem::moveToTrash(SftpSession& session, const std::string& path, Trashed* trashed)
{
    const std::string root = rootHolding(path);
    if (root.empty())
        return noted(FsError::Other, FailedSide::Unknown, "no trash outside the pair's folders");
    LIBSSH2_SFTP* sftp = session.channel();
    int64_t uid = m_confinement->loginUid.load();
    if (uid < 0) {
        // The login's user id, as the owner of a file it makes.
        const std::string probe = root + temporaryNameFor("trash");
        Handle made(libssh2_sftp_open(sftp, probe.c_str(),
                                      LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_EXCL, 0600));
        if (!made)
            return session.failure(FailedSide::Target);
        Attributes attributes{};
        const bool stated = libssh2_sftp_fstat(made.get(), &attributes) == 0 &&
                            (attributes.flags & LIBSSH2_SFTP_ATTR_UIDGID) != 0;
        made.close();
        libssh2_sftp_unlink(sftp, probe.c_str());
        if (!stated)
            return noted(FsError::Other, FailedSide::Target, "the server does not tell who owns a file");
        uid = attributes.uid;
        m_confinement->loginUid.store(uid);
    }
    const std::string trash = root + ".Trash-" + std::to_string(uid);
    for (const std::string& folder : {trash, trash + "/files", trash + "/info"}) {
        if (libssh2_sftp_mkdir(sftp, folder.c_str(), 0700) == 0)
            continue;
        const FsError failed = session.failure(FailedSide::Target);
        Attributes attributes{};
        if (session.lost() || libssh2_sftp_lstat(sftp, folder.c_str(), &attributes) != 0)
            return failed;
        if ((attributes.permissions & LIBSSH2_SFTP_S_IFMT) != LIBSSH2_SFTP_S_IFDIR)
            return noted(FsError::Other, FailedSide::Target, "the trash folder's name is taken");
    }
    const std::string name(nameOf(path));
    std::string trashName;
    std::string recordPath;
    Handle record(nullptr);
    for (int attempt = 1; attempt < 1000 && !record; ++attempt) {
        trashName = attempt == 1 ? name : name + "." + std::to_string(attempt);
        recordPath = trash;
        recordPath += "/info/";
        recordPath += trashName;
        recordPath += ".trashinfo";
        record.reset(libssh2_sftp_open(sftp, recordPath.c_str(),
                                       LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_EXCL, 0600));
        if (record)
            break;
        // Version 3 has no status for a taken name: a record that is there says so.
        const FsError failed = session.failure(FailedSide::Target);
        Attributes taken{};
        if (session.lost() || libssh2_sftp_lstat(sftp, recordPath.c_str(), &taken) != 0)
            return failed;
    }
    if (!record)
        return noted(FsError::Other, FailedSide::Target, "no free name in the trash");
    const std::string text = trashRecord(path);
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t put = libssh2_sftp_write(record.get(), text.data() + written, text.size() - written);
        if (put <= 0)
            break;
        written += static_cast<std::size_t>(put);
    }
    if (written < text.size() || record.close() != 0) {
        const FsError failed = session.failure(FailedSide::Target);
        if (!session.lost())
            libssh2_sftp_unlink(sftp, recordPath.c_str());
        return failed;
    }
    const std::string trashedPath = trash + "/files/" + trashName;
    if (libssh2_sftp_rename(sftp, path.c_str(), trashedPath.c_str()) != 0) {
        const FsError failed = session.failure(FailedSide::Target);
        if (!session.lost())
            libssh2_sftp_unlink(sftp, recordPath.c_str());
        return failed;
    }
    if (trashed != nullptr)
        *trashed = {trashedPath, recordPath};
    return FsError::Ok;
}

FsError SftpFileSystem::keepItem(const std::string& path, const std::string& destination, KeepMode mode)
{
    FsError error = FsError::Ok;
    const std::string from = reach(path, error);
    const std::string to = error == FsError::Ok ? reach(destination, error) : std::string();
    if (error != FsError::Ok)
        return error;
    if (mode == KeepMode::Copy) {
        // No hard links through SFTP version 3: the version is a copy, checked by its stamp.
        CopyRequest request;
        const FsError copied = copy(path, destination, request);
        if (copied != FsError::Ok)
            return copied;
        FileStamp original;
        FileStamp kept;
        if (readStamp(path, original) != FsError::Ok || readStamp(destination, kept) != FsError::Ok ||
            original.size != kept.size ||
            original.lastWriteTime / kTicksPerSecond != kept.lastWriteTime / kTicksPerSecond) {
            (void)deleteItem(destination, false);
            return noted(FsError::Other, FailedSide::Target, "the kept copy differs from the original");
        }
        return FsError::Ok;
    }
    SessionPool::Lease session = m_pool->lease();
    if (!session)
        return session.failure();
    Attributes attributes{};
    if (libssh2_sftp_lstat(session->channel(), from.c_str(), &attributes) != 0)
        return session->failure();
    if ((attributes.permissions & LIBSSH2_SFTP_S_IFMT) == LIBSSH2_SFTP_S_IFDIR)
        return noted(FsError::Other, FailedSide::Unknown, "a folder");
    if (libssh2_sftp_rename(session->channel(), from.c_str(), to.c_str()) == 0)
        return FsError::Ok;
    const FsError failed = session->failure();
    if (!session->lost() && libssh2_sftp_lstat(session->channel(), to.c_str(), &attributes) == 0)
        return FsError::Exists;
    return failed;
}

FsError SftpFileSystem::removeEmptyFolder(const std::string& path)
{
    FsError error = FsError::Ok;
    std::string reached;
    SessionPool::Lease session = reachServer(path, reached, error);
    if (!session)
        return error;
    const std::string server(withoutTrailingSlashes(reached));
    if (libssh2_sftp_rmdir(session->channel(), server.c_str()) != 0)
        return session->failure();
    return FsError::Ok;
}

FsError SftpFileSystem::realFolder(const std::string& folder, std::string& real)
{
    FsError error = FsError::Ok;
    std::string server;
    SessionPool::Lease session = reachServer(folder, server, error);
    if (!session)
        return error;
    std::vector<char> resolved(4096);
    const int length = libssh2_sftp_realpath(session->channel(), server.c_str(), resolved.data(),
                                             static_cast<unsigned>(resolved.size()));
    if (length < 0)
        return session->failure();
    const std::string path(resolved.data(), static_cast<std::size_t>(length));
    Attributes attributes{};
    if (libssh2_sftp_stat(session->channel(), path.c_str(), &attributes) != 0)
        return session->failure();
    if ((attributes.permissions & LIBSSH2_SFTP_S_IFMT) != LIBSSH2_SFTP_S_IFDIR)
        return noted(FsError::Other, FailedSide::Unknown, "not a folder");
    real = endpointText() + asFolder(path);
    return FsError::Ok;
}

void SftpFileSystem::removeStaleTemporaries(const std::string& folder)
{
    std::vector<DirEntry> entries;
    (void)list(folder, entries, nullptr, true);
}

std::unique_ptr<FolderLock> SftpFileSystem::lockFolder(const std::string& folder, FsError& error)
{
    const std::string server = reach(folder, error);
    error = FsError::Ok;
    if (server.empty())
        return nullptr;
    SessionPool::Lease session = m_pool->lease();
    if (!session)
        return nullptr;
    const std::string path = joined(server, kLockName);
    const std::string owner = posix::lockOwnerText();
    for (int attempt = 0; attempt < 2; ++attempt) {
        LIBSSH2_SFTP_HANDLE* opened = libssh2_sftp_open_ex(
            session->channel(), path.c_str(), static_cast<unsigned>(path.size()),
            LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_EXCL, 0600, LIBSSH2_SFTP_OPENFILE);
        if (opened != nullptr) {
            Handle handle(opened);
            (void)libssh2_sftp_write(handle.get(), owner.data(), owner.size());
            handle.close();
            // No other run writes here now: what a crashed run of ours left is a leftover
            // whatever its age, for the listings and sweeps of this file system.
            m_staleAge = std::chrono::seconds(0);
            return std::make_unique<RemoteLock>(m_pool, path);
        }
        if (session->status() != LIBSSH2_FX_FAILURE)
            return nullptr; // no folder, no rights: the run goes on unlocked, and says why elsewhere
        // Taken: by a live run, or left by one of this machine that is gone.
        std::string holder;
        if (Handle handle(libssh2_sftp_open(session->channel(), path.c_str(), LIBSSH2_FXF_READ, 0)); handle) {
            char text[256];
            const ssize_t got = libssh2_sftp_read(handle.get(), text, sizeof text);
            if (got > 0)
                holder.assign(text, static_cast<std::size_t>(got));
        }
        if (attempt > 0 || !posix::lockOwnerGone(holder)) {
            error = FsError::Exists;
            return nullptr;
        }
        libssh2_sftp_unlink(session->channel(), path.c_str());
    }
    error = FsError::Exists;
    return nullptr;
}

FsError SftpFileSystem::readLink(const std::string& path, std::string& text)
{
    SourceFacts facts;
    if (const FsError error = readSource(path, facts); error != FsError::Ok)
        return error;
    if (facts.kind != EntryKind::Symlink)
        return noted(FsError::Other, FailedSide::Unknown, "not a link");
    text = facts.linkText;
    return FsError::Ok;
}

VolumeTraits SftpFileSystem::probeVolume(const std::string& folder, const VolumeTraits* known)
{
    if (known != nullptr)
        return *known;
    VolumeTraits traits;
    traits.timePrecision = kTicksPerSecond; // version 3 carries whole seconds
    traits.timeMin = 0;
    traits.timeMax = kLastSftpTime;
    traits.linkTimesSettable = false; // setstat follows a link; version 3 has no lsetstat
    FsError error = FsError::Ok;
    std::string server;
    SessionPool::Lease session = reachServer(folder, server, error);
    if (!session)
        return traits;
    LIBSSH2_SFTP* sftp = session->channel();
    const std::string name = temporaryNameFor("probe");
    const std::string path = joined(server, name);
    {
        Handle handle(libssh2_sftp_open_ex(sftp, path.c_str(), static_cast<unsigned>(path.size()),
                                           LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_EXCL, 0600,
                                           LIBSSH2_SFTP_OPENFILE));
        if (!handle)
            return traits;
    }
    traits.probed = true;
    // An odd time and new permission bits, read back as the server stored them.
    constexpr unsigned long kOddTime = 1'234'567'891;
    Attributes set{};
    set.flags = LIBSSH2_SFTP_ATTR_ACMODTIME;
    set.atime = kOddTime;
    set.mtime = kOddTime;
    Attributes read{};
    traits.timesSettable = libssh2_sftp_setstat(sftp, path.c_str(), &set) == 0 &&
                           libssh2_sftp_lstat(sftp, path.c_str(), &read) == 0 && read.mtime == kOddTime;
    set.flags = LIBSSH2_SFTP_ATTR_PERMISSIONS;
    set.permissions = 0640;
    traits.permissionsSettable = libssh2_sftp_setstat(sftp, path.c_str(), &set) == 0 &&
                                 libssh2_sftp_lstat(sftp, path.c_str(), &read) == 0 &&
                                 (read.permissions & 07777) == 0640;
    std::string swapped = name;
    for (char& c : swapped)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    traits.caseInsensitive = libssh2_sftp_lstat(sftp, joined(server, swapped).c_str(), &read) == 0;
    const std::string link = joined(server, temporaryNameFor("probe"));
    traits.linksCreatable = makeLink(*session, name, link);
    if (traits.linksCreatable)
        libssh2_sftp_unlink(sftp, link.c_str());
    libssh2_sftp_unlink(sftp, path.c_str());
    return traits;
}

uint64_t SftpFileSystem::volumeOf(const std::string& folder)
{
    FsError error = FsError::Ok;
    std::string server;
    SessionPool::Lease session = reachServer(folder, server, error);
    if (!session)
        return 0;
    LIBSSH2_SFTP_STATVFS space{};
    if (libssh2_sftp_statvfs(session->channel(), server.c_str(), server.size(), &space) != 0) {
        (void)session->failure();
        return 0;
    }
    // The server's volume number, told apart from the same number on another server.
    const uint64_t volume = std::hash<std::string>{}(endpointText()) ^ (space.f_fsid * 0x9e3779b97f4a7c15ULL);
    return volume == 0 ? 1 : volume;
}

bool SftpFileSystem::liesOnVacantMountPoint(const std::string& folder)
{
    (void)folder; // the server's mounts are its own affair
    return false;
}

FsError SftpFileSystem::sameFolder(const std::string& a, const std::string& b, bool& same)
{
    std::string realA;
    std::string realB;
    if (realFolder(a, realA) != FsError::Ok || realFolder(b, realB) != FsError::Ok)
        return FsError::Other;
    same = realA == realB;
    return FsError::Ok;
}

void SftpFileSystem::noteRefusal(bool MetadataRefusals::*what)
{
    const std::lock_guard lock(m_refusalMutex);
    m_refusals.*what = true;
}

MetadataRefusals SftpFileSystem::refusedMetadata() const
{
    const std::lock_guard lock(m_refusalMutex);
    return m_refusals;
}

std::unique_ptr<FileSystem> SftpFileSystem::confineTo(const std::vector<std::string>& roots, FsError& error)
{
    error = FsError::Ok;
    auto confinement = std::make_shared<Confinement>();
    std::vector<std::string> resolved;
    for (const std::string& root : roots) {
        const std::string given = asFolder(serverPath(root));
        std::string real;
        // A root is resolved once; one that does not exist yet is taken as written.
        const std::string server = realFolder(root, real) == FsError::Ok ? asFolder(serverPath(real)) : given;
        confinement->roots.emplace_back(given, server);
        resolved.push_back(server);
    }
    for (std::size_t i = 0; i < resolved.size(); ++i)
        for (std::size_t j = 0; j < resolved.size(); ++j)
            if (i != j && isAtOrBelow(resolved[i], resolved[j]))
                error = FsError::Overlap;
    return std::unique_ptr<FileSystem>(new SftpFileSystem(m_pool, m_staleAge, std::move(confinement)));
}

} // namespace tavrel::platform::sftp
