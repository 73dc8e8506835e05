// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sftp/routed_file_system.h"

#include "platform/posix/transfer_io.h"
#include "text/remote_url.h"

#include <utility>

namespace tavrel::platform::sftp {

namespace {

FsError noted(FsError::Code error, FailedSide side, const char* cause)
{
    FailureNote note;
    note.side = side;
    note.cause = cause;
    return {error, note};
}

std::string endpointOf(const std::string& path)
{
    const std::optional<text::RemoteUrl> url = text::parseRemoteUrl(path);
    return url ? url->endpoint() : std::string();
}

// What a copy needs of a local source: its kind, bits, stamp and, for a link, its text.
FsError readLocalSource(FileSystem& local, const std::string& path, SourceFacts& facts)
{
    if (const FsError error = local.readStamp(path, facts.stamp); error != FsError::Ok)
        return error;
    std::string text;
    if (local.readLink(path, text) == FsError::Ok) {
        facts.kind = EntryKind::Symlink;
        facts.linkText = std::move(text);
    } else {
        facts.kind = EntryKind::File;
    }
    return posix::localPermissions(path, facts.permissions);
}

} // namespace

RoutedFileSystem::RoutedFileSystem(FileSystem& local, std::chrono::seconds staleTemporaryAge,
                                   int sessionsPerServer)
    : m_local(local), m_staleAge(staleTemporaryAge), m_sessionsPerServer(sessionsPerServer)
{}

RoutedFileSystem::RoutedFileSystem(std::unique_ptr<FileSystem> localView, FileSystem& local,
                                   std::map<std::string, std::unique_ptr<FileSystem>> remoteViews)
    : m_localView(std::move(localView)), m_local(m_localView ? *m_localView : local), m_view(true),
      m_remotes(std::move(remoteViews))
{}

RoutedFileSystem::~RoutedFileSystem() = default;

std::string RoutedFileSystem::admit(const std::string& root)
{
    const std::optional<text::RemoteUrl> url = text::parseRemoteUrl(root);
    if (!url)
        return root;
    if (!url->password.empty()) {
        const std::lock_guard lock(m_mutex);
        m_passwords[url->endpoint()] = url->password;
    }
    return url->shown();
}

void RoutedFileSystem::setPasswordPrompt(PasswordPrompt prompt)
{
    const std::lock_guard lock(m_mutex);
    m_prompt = std::move(prompt);
    for (const auto& [key, pool] : m_pools)
        pool->setPasswordPrompt(m_prompt);
}

int RoutedFileSystem::sessionsOpened(const std::string& url)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_pools.find(endpointOf(url));
    return found == m_pools.end() ? 0 : found->second->opened();
}

SftpFileSystem* RoutedFileSystem::remote(const std::string& path)
{
    const std::optional<text::RemoteUrl> url = text::parseRemoteUrl(path);
    if (!url) {
        noted(FsError::NotFound, FailedSide::Unknown, "not a well-formed sftp:// address");
        return nullptr;
    }
    const std::string key = url->endpoint();
    const std::lock_guard lock(m_mutex);
    if (const auto found = m_remotes.find(key); found != m_remotes.end())
        return static_cast<SftpFileSystem*>(found->second.get());
    if (m_view) {
        noted(FsError::AccessDenied, FailedSide::Unknown, "outside the pair's folders");
        return nullptr;
    }
    Endpoint endpoint;
    endpoint.user = url->user;
    endpoint.host = url->host;
    endpoint.port = url->port;
    endpoint.shown = key;
    if (const auto password = m_passwords.find(key); password != m_passwords.end())
        endpoint.password = password->second;
    auto pool = std::make_shared<SessionPool>(std::move(endpoint), m_sessionsPerServer);
    pool->setPasswordPrompt(m_prompt);
    m_pools.emplace(key, pool);
    auto made = std::make_unique<SftpFileSystem>(std::move(pool), m_staleAge);
    SftpFileSystem* result = made.get();
    m_remotes.emplace(key, std::move(made));
    return result;
}

FileSystem* RoutedFileSystem::route(const std::string& path)
{
    if (!text::isRemoteUrl(path))
        return &m_local;
    return remote(path);
}

std::unique_lock<std::mutex> RoutedFileSystem::holdIfLocal(const FileSystem* routed) const
{
    return routed == &m_local ? std::unique_lock(m_localCalls) : std::unique_lock<std::mutex>();
}

// Each call goes to the file system its path names; a remote path that names none fails as
// that call's NotFound or AccessDenied would. Calls to the local side take turns.
#define TAVREL_ROUTE(path, failed)                                                                           \
    FileSystem* routed = route(path);                                                                        \
    if (routed == nullptr)                                                                                   \
        return failed;                                                                                       \
    const std::unique_lock<std::mutex> localTurn = holdIfLocal(routed);

FsError RoutedFileSystem::listFolder(const std::string& folder, std::vector<DirEntry>& entries)
{
    entries.clear();
    TAVREL_ROUTE(folder, FsError::NotFound)
    return routed->listFolder(folder, entries);
}

FsError RoutedFileSystem::listFolderCounting(const std::string& folder, std::vector<DirEntry>& entries,
                                             ListingCounts& counts)
{
    entries.clear();
    counts = {};
    TAVREL_ROUTE(folder, FsError::NotFound)
    return routed->listFolderCounting(folder, entries, counts);
}

FsError RoutedFileSystem::listKinds(const std::string& folder, std::vector<DirEntry>& entries)
{
    entries.clear();
    TAVREL_ROUTE(folder, FsError::NotFound)
    return routed->listKinds(folder, entries);
}

FsError RoutedFileSystem::createFolder(const std::string& folder, const std::string& ownerFrom)
{
    TAVREL_ROUTE(folder, FsError::NotFound)
    // An owner is taken only from a folder of the same side.
    return routed->createFolder(
        folder, text::isRemoteUrl(folder) == text::isRemoteUrl(ownerFrom) ? ownerFrom : std::string());
}

FsError RoutedFileSystem::readStamp(const std::string& path, FileStamp& stamp)
{
    TAVREL_ROUTE(path, FsError::NotFound)
    return routed->readStamp(path, stamp);
}

FsError RoutedFileSystem::copy(const std::string& source, const std::string& target,
                               const CopyRequest& request)
{
    const bool remoteSource = text::isRemoteUrl(source);
    const bool remoteTarget = text::isRemoteUrl(target);
    if (!remoteSource && !remoteTarget) {
        const std::lock_guard localTurn(m_localCalls);
        return m_local.copy(source, target, request);
    }
    if (remoteSource && remoteTarget && endpointOf(source) == endpointOf(target)) {
        TAVREL_ROUTE(source, FsError::NotFound)
        return routed->copy(source, target, request);
    }
    return copyAcross(source, target, request);
}

FsError RoutedFileSystem::copyAcross(const std::string& source, const std::string& target,
                                     const CopyRequest& request)
{
    SftpFileSystem* from = text::isRemoteUrl(source) ? remote(source) : nullptr;
    SftpFileSystem* to = text::isRemoteUrl(target) ? remote(target) : nullptr;
    if ((text::isRemoteUrl(source) && from == nullptr) || (text::isRemoteUrl(target) && to == nullptr))
        return FsError::NotFound;
    if (to == nullptr && request.mode == CopyMode::Overwrite && request.keepOld)
        return noted(FsError::Other, FailedSide::Target, "the old file cannot be kept from a remote copy");
    // The local side's calls take turns with other threads' (a reader, once open, is this
    // copy's own); the remote side's sessions serve threads at once.
    FileSystem& sourceSide = from != nullptr ? static_cast<FileSystem&>(*from) : m_local;
    SourceFacts facts;
    std::unique_ptr<FileReader> reader;
    {
        const std::unique_lock<std::mutex> localTurn = holdIfLocal(&sourceSide);
        const FsError read =
            from != nullptr ? from->readSource(source, facts) : readLocalSource(m_local, source, facts);
        if (read != FsError::Ok)
            return read;
        if (facts.kind == EntryKind::File) {
            FsError error = FsError::Ok;
            reader = sourceSide.openForReading(source, error);
            if (!reader)
                return error;
        }
    }
    // Only a whole copy of one version is published: the source's stamp is read again after the
    // last read, before the rename.
    const auto sourceUnchanged = [&] {
        const std::unique_lock<std::mutex> localTurn = holdIfLocal(&sourceSide);
        FileStamp after;
        return sourceSide.readStamp(source, after) == FsError::Ok && after.size == facts.stamp.size &&
               after.lastWriteTime == facts.stamp.lastWriteTime;
    };
    FsError result = FsError::Ok;
    if (to != nullptr) {
        result = to->receive(facts, reader.get(), target, request, sourceUnchanged);
    } else if (facts.kind == EntryKind::Symlink) {
        result = posix::receiveLink(target, facts.linkText, facts.stamp.lastWriteTime, request.mode,
                                    request.expected);
    } else {
        posix::IncomingFile file;
        file.permissions = facts.permissions;
        file.lastWriteTime = facts.stamp.lastWriteTime;
        file.size = facts.stamp.size;
        file.sourceUnchanged = sourceUnchanged;
        result =
            posix::receiveFile(target, file, *reader, request.mode, request.expected, request.stopRequested);
    }
    return result;
}

FsError RoutedFileSystem::makeNormal(const std::string& path)
{
    TAVREL_ROUTE(path, FsError::NotFound)
    return routed->makeNormal(path);
}

std::unique_ptr<FileReader> RoutedFileSystem::openForReading(const std::string& path, FsError& error)
{
    error = FsError::NotFound;
    TAVREL_ROUTE(path, nullptr)
    return routed->openForReading(path, error);
}

FsError RoutedFileSystem::deleteItem(const std::string& path, bool toTrash)
{
    TAVREL_ROUTE(path, FsError::NotFound)
    return routed->deleteItem(path, toTrash);
}

FsError RoutedFileSystem::keepItem(const std::string& path, const std::string& destination, KeepMode mode)
{
    if (endpointOf(path) != endpointOf(destination))
        return noted(FsError::Other, FailedSide::Target, "a version is kept on the item's own side only");
    TAVREL_ROUTE(path, FsError::NotFound)
    return routed->keepItem(path, destination, mode);
}

FsError RoutedFileSystem::removeEmptyFolder(const std::string& path)
{
    TAVREL_ROUTE(path, FsError::NotFound)
    return routed->removeEmptyFolder(path);
}

FsError RoutedFileSystem::realFolder(const std::string& folder, std::string& real)
{
    TAVREL_ROUTE(folder, FsError::NotFound)
    return routed->realFolder(folder, real);
}

void RoutedFileSystem::removeStaleTemporaries(const std::string& folder)
{
    if (FileSystem* routed = route(folder)) {
        const std::unique_lock<std::mutex> localTurn = holdIfLocal(routed);
        routed->removeStaleTemporaries(folder);
    }
}

std::unique_ptr<FolderLock> RoutedFileSystem::lockFolder(const std::string& folder, FsError& error)
{
    error = FsError::Ok;
    FileSystem* routed = route(folder);
    const std::unique_lock<std::mutex> localTurn = holdIfLocal(routed);
    return routed != nullptr ? routed->lockFolder(folder, error) : nullptr;
}

FsError RoutedFileSystem::readLink(const std::string& path, std::string& text)
{
    TAVREL_ROUTE(path, FsError::NotFound)
    return routed->readLink(path, text);
}

VolumeTraits RoutedFileSystem::probeVolume(const std::string& folder, const VolumeTraits* known)
{
    FileSystem* routed = route(folder);
    if (routed == nullptr)
        return known != nullptr ? *known : VolumeTraits{};
    const std::unique_lock<std::mutex> localTurn = holdIfLocal(routed);
    return routed->probeVolume(folder, known);
}

uint64_t RoutedFileSystem::volumeOf(const std::string& folder)
{
    FileSystem* routed = route(folder);
    const std::unique_lock<std::mutex> localTurn = holdIfLocal(routed);
    return routed != nullptr ? routed->volumeOf(folder) : 0;
}

bool RoutedFileSystem::liesOnVacantMountPoint(const std::string& folder)
{
    FileSystem* routed = route(folder);
    const std::unique_lock<std::mutex> localTurn = holdIfLocal(routed);
    return routed != nullptr && routed->liesOnVacantMountPoint(folder);
}

FsError RoutedFileSystem::sameFolder(const std::string& a, const std::string& b, bool& same)
{
    if (endpointOf(a) != endpointOf(b)) {
        same = false;
        return FsError::Ok;
    }
    TAVREL_ROUTE(a, FsError::Other)
    return routed->sameFolder(a, b, same);
}

MetadataRefusals RoutedFileSystem::refusedMetadata() const
{
    MetadataRefusals refusals;
    {
        const std::lock_guard localTurn(m_localCalls);
        refusals = m_local.refusedMetadata();
    }
    const std::lock_guard lock(m_mutex);
    for (const auto& [key, remoteSide] : m_remotes) {
        const MetadataRefusals more = remoteSide->refusedMetadata();
        refusals.permissions = refusals.permissions || more.permissions;
        refusals.times = refusals.times || more.times;
        refusals.owner = refusals.owner || more.owner;
    }
    return refusals;
}

std::unique_ptr<FileSystem> RoutedFileSystem::confineTo(const std::vector<std::string>& roots, FsError& error)
{
    error = FsError::Ok;
    std::vector<std::string> localRoots;
    std::map<std::string, std::vector<std::string>> remoteRoots;
    for (const std::string& root : roots) {
        if (text::isRemoteUrl(root))
            remoteRoots[endpointOf(root)].push_back(root);
        else
            localRoots.push_back(root);
    }
    std::unique_ptr<FileSystem> localView;
    if (!localRoots.empty()) {
        FsError confined = FsError::Ok;
        localView = m_local.confineTo(localRoots, confined);
        if (confined == FsError::Overlap)
            error = FsError::Overlap;
    }
    std::map<std::string, std::unique_ptr<FileSystem>> remoteViews;
    for (const auto& [key, serverRoots] : remoteRoots) {
        SftpFileSystem* server = remote(serverRoots.front());
        if (server == nullptr)
            continue; // a malformed address: every call below it fails
        if (!m_view)
            server->retryServer();
        FsError confined = FsError::Ok;
        remoteViews.emplace(key, server->confineTo(serverRoots, confined));
        if (confined == FsError::Overlap)
            error = FsError::Overlap;
    }
    return std::unique_ptr<FileSystem>(
        new RoutedFileSystem(std::move(localView), m_local, std::move(remoteViews)));
}

} // namespace tavrel::platform::sftp
