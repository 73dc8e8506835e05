// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/file_system.h"
#include "platform/sftp/sftp_file_system.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrel::platform::sftp {

// Each path to the file system it names: an sftp:// URL to that server's (several connections
// per server, opened as they are needed), any other path to the local one. A copy between the
// two streams the source's content through openForReading into the other side's temporary,
// with the same guarantees as a copy on one side (a temporary renamed into place, nothing
// replaced by a create-only copy, the source's stamp checked after the last read). Threads may
// call it at once: the local side's calls take turns, the servers' go out together.
class RoutedFileSystem final : public FileSystem
{
public:
    explicit RoutedFileSystem(FileSystem& local,
                              std::chrono::seconds staleTemporaryAge = std::chrono::hours(1),
                              int sessionsPerServer = SessionPool::kDefaultSessions);
    ~RoutedFileSystem() override;

    // `root` as the run should see it: a remote URL without its password (kept here for the
    // login), any other path unchanged.
    std::string admit(const std::string& root);

    // Who is asked for a server's password when its login by the agent and the keys is refused
    // (the window asks the user; the runner asks nobody). A password given is kept for the
    // server until this file system ends.
    void setPasswordPrompt(PasswordPrompt prompt);

    // Sessions opened to the server of `url` so far, for tests.
    int sessionsOpened(const std::string& url);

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
    RoutedFileSystem(std::unique_ptr<FileSystem> localView, FileSystem& local,
                     std::map<std::string, std::unique_ptr<FileSystem>> remoteViews);

    // The server's file system for the URL `path`; nullptr with the failure noted when the URL
    // is malformed, or (in a view) names a server none of the view's roots is on.
    SftpFileSystem* remote(const std::string& path);
    FileSystem* route(const std::string& path);
    // A turn on the local side when `routed` is it (its views keep caches of open folders).
    std::unique_lock<std::mutex> holdIfLocal(const FileSystem* routed) const;
    FsError copyAcross(const std::string& source, const std::string& target, const CopyRequest& request);

    std::unique_ptr<FileSystem> m_localView;
    FileSystem& m_local;
    std::chrono::seconds m_staleAge = std::chrono::hours(1);
    int m_sessionsPerServer = SessionPool::kDefaultSessions;
    bool m_view = false;
    mutable std::mutex m_mutex;
    mutable std::mutex m_localCalls;
    std::map<std::string, std::string> m_passwords; // by endpoint
    PasswordPrompt m_prompt;
    std::map<std::string, std::shared_ptr<SessionPool>> m_pools;
    std::map<std::string, std::unique_ptr<FileSystem>> m_remotes; // SftpFileSystems, by endpoint
};

} // namespace tavrel::platform::sftp
