// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/file_system.h"
#include "platform/sftp/sftp_session.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::platform::sftp {

// What a copy needs of its source, wherever it lives.
struct SourceFacts
{
    EntryKind kind = EntryKind::File;
    uint32_t permissions = 0644;
    FileStamp stamp;
    std::string linkText; // for a link
};

// The folders of one SFTP server, named by URL ("sftp://user@host:port/path"); every path given
// must be one of this server (the routing file system sees to it). Times are whole seconds
// there (SFTP version 3), which the probe reports. A copy is written under a temporary name and
// renamed into place; an overwrite, since SFTP's rename never replaces, first renames the old
// file aside under a temporary name, renames the new one into place and then removes the old
// one (the old one is renamed back when the second rename fails). A deletion or overwrite that
// asks for the trash moves the item into the trash folder in the pair's root (`.Trash-<uid>`,
// which listings of a root leave out).
class SftpFileSystem final : public FileSystem
{
public:
    explicit SftpFileSystem(std::shared_ptr<SessionPool> pool,
                            std::chrono::seconds staleTemporaryAge = std::chrono::hours(1));

    // The server path of `path` (a URL of this server), or empty when it is none.
    static std::string serverPath(const std::string& path);
    const std::string& endpointText() const { return m_pool->endpoint().shown; }
    // After a failed connection, lets the next call try the server again (see SessionPool).
    void retryServer() { m_pool->retry(); }

    // The facts of the remote `path` a copy from it needs.
    FsError readSource(const std::string& path, SourceFacts& facts);
    // Writes what `reader` gives (or the link of `facts`) to the remote `target` as copy does;
    // `sourceUnchanged`, when given, is asked after the last read and before anything is
    // published (false: SourceChanged).
    FsError receive(const SourceFacts& facts, FileReader* reader, const std::string& target,
                    const CopyRequest& request, const std::function<bool()>& sourceUnchanged = {});

    FsError listFolder(const std::string& folder, std::vector<DirEntry>& entries) override;
    FsError listFolderCounting(const std::string& folder, std::vector<DirEntry>& entries,
                               ListingCounts& counts) override;
    FsError listKinds(const std::string& folder, std::vector<DirEntry>& entries) override;
    FsError createFolder(const std::string& folder, const std::string& ownerFrom = {}) override;
    FsError readStamp(const std::string& path, FileStamp& stamp) override;
    FsError copy(const std::string& source, const std::string& target, const CopyRequest& request) override;
    FsError makeNormal(const std::string& path) override;
    std::unique_ptr<FileReader> openForReading(const std::string& path, FsError& error) override;
    FsError deleteItem(const std::string& path, bool toTrash) override;
    FsError keepItem(const std::string& path, const std::string& destination, KeepMode mode) override;
    FsError removeEmptyFolder(const std::string& path) override;
    FsError realFolder(const std::string& folder, std::string& real) override;
    void removeStaleTemporaries(const std::string& folder) override;
    std::unique_ptr<FolderLock> lockFolder(const std::string& folder, FsError& error) override;
    FsError readLink(const std::string& path, std::string& text) override;
    VolumeTraits probeVolume(const std::string& folder, const VolumeTraits* known = nullptr) override;
    uint64_t volumeOf(const std::string& folder) override;
    bool liesOnVacantMountPoint(const std::string& folder) override;
    FsError sameFolder(const std::string& a, const std::string& b, bool& same) override;
    MetadataRefusals refusedMetadata() const override;
    std::unique_ptr<FileSystem> confineTo(const std::vector<std::string>& roots, FsError& error) override;

private:
    struct Confinement
    {
        // Each root's server path as given and as resolved once, both ending with "/": a path
        // below one reaches the server through the resolved one.
        std::vector<std::pair<std::string, std::string>> roots;
        // The login's user id on the server, found once a deletion goes to a trash; -1 until then.
        std::atomic<int64_t> loginUid{-1};
    };
    SftpFileSystem(std::shared_ptr<SessionPool> pool, std::chrono::seconds staleTemporaryAge,
                   std::shared_ptr<Confinement> confinement);

    // The server path of `path`, or empty with NotFound noted when it lies outside every root
    // of the view or is no URL of this server.
    std::string reach(const std::string& path, FsError& error) const;
    // reach() and a session to the server: an empty lease, with `error` saying why, when
    // either fails.
    SessionPool::Lease reachServer(const std::string& path, std::string& server, FsError& error);
    // With `sweep`, the crash leftovers it finds are removed after the listing.
    FsError list(const std::string& folder, std::vector<DirEntry>& entries, ListingCounts* counts,
                 bool sweep = false);
    FsError deleteTree(SftpSession& session, const std::string& path);
    // Where an item went in the trash: the file and its record.
    struct Trashed
    {
        std::string file;
        std::string record;
    };
    FsError moveToTrash(SftpSession& session, const std::string& path, Trashed* trashed = nullptr);
    // The resolved root of the view that `path` lies strictly below; empty for none.
    std::string rootHolding(const std::string& path) const;
    void noteRefusal(bool MetadataRefusals::*what);

    std::shared_ptr<SessionPool> m_pool;
    std::chrono::seconds m_staleAge;
    std::shared_ptr<Confinement> m_confinement;
    mutable std::mutex m_refusalMutex;
    MetadataRefusals m_refusals;
};

} // namespace tavrel::platform::sftp
