// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/folder_scan.h"

#include "engine/run_progress.h"
#include "platform/path_text.h"
#include "text/text_codec.h"
#include "text/wildcard.h"

#include <algorithm>
#include <deque>

namespace tavrel::engine {

namespace {

using platform::DirEntry;
using platform::EntryKind;
using platform::FsError;

std::vector<std::string> toBytes(const model::PatternList& list)
{
    std::vector<std::string> result;
    for (const std::u16string& item : list)
        result.push_back(text::toUtf8(item));
    return result;
}

bool isFileEntry(const DirEntry& entry)
{
    return entry.kind == EntryKind::File || entry.kind == EntryKind::Symlink;
}

// One read of the folder, sorted by name so that every run walks it in the same order.
// With `counts`, the special items and crash leftovers the listing left out are counted there.
bool listSorted(platform::FileSystem& fs, const std::string& folder, std::vector<DirEntry>& entries,
                FsError* error = nullptr, bool kindsOnly = false, platform::ListingCounts* counts = nullptr)
{
    entries.clear();
    platform::ListingCounts seen;
    const FsError listed = platform::pathTooLong(folder) ? FsError(FsError::Other)
                           : kindsOnly                   ? fs.listKinds(folder, entries)
                           : counts != nullptr           ? fs.listFolderCounting(folder, entries, seen)
                                                         : fs.listFolder(folder, entries);
    if (counts != nullptr)
        *counts = seen;
    if (error != nullptr)
        *error = listed;
    if (listed != FsError::Ok) {
        entries.clear();
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return true;
}

// Whether a directory search with `pattern` would have started: it finds at least one item,
// counting the "." and ".." every listed folder holds.
bool searchStarts(const std::vector<DirEntry>& entries, const std::string& pattern)
{
    if (text::matchesPattern(".", pattern) || text::matchesPattern("..", pattern))
        return true;
    return std::any_of(entries.begin(), entries.end(),
                       [&](const DirEntry& entry) { return text::matchesPattern(entry.name, pattern); });
}

// The attribute bits an entry keeps: read-only, hidden and system, the three the pair's
// attribute modes act on. Any other bit a file system reports is dropped here.
constexpr uint32_t kEntryAttributes = platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem;

Entry fileEntry(const DirEntry& found)
{
    Entry entry;
    entry.name = found.name;
    entry.attributes = found.attributes & kEntryAttributes;
    entry.lastWriteTime = found.lastWriteTime;
    entry.size = found.size;
    entry.isLink = found.kind == EntryKind::Symlink;
    return entry;
}

Entry folderEntry(const DirEntry& found)
{
    Entry entry;
    entry.name = found.name;
    entry.attributes = found.attributes & kEntryAttributes;
    return entry;
}

// A mode outside the known three (from an edited project file) acts as Copy Only: the file
// stays listed, and an existing target with the attribute is never overwritten nor deleted.
// Guessing Involve or Ignore could destroy what the user meant to keep.
bool hasMode(model::AttributeMode mode, model::AttributeMode wanted)
{
    using model::AttributeMode;
    switch (mode) {
    case AttributeMode::Involve:
    case AttributeMode::CopyOnly:
    case AttributeMode::Ignore:
        return mode == wanted;
    }
    return wanted == AttributeMode::CopyOnly;
}

// What a scan's filters let through, as positions in its folder's listing.
struct Passed
{
    std::vector<uint32_t> files;
    std::vector<uint32_t> excludedFiles;
    std::vector<uint32_t> folders;
    std::vector<uint32_t> excludedFolders;
};

// The pair's filters over a listing of `folder` (sorted by name), then the exclusions
// subtracted; `progress` is null for the target side.
void filterListing(platform::FileSystem& fs, const std::string& folder, const std::vector<DirEntry>& entries,
                   const PairFilters& filters, RunProgress* progress, const DebugLog& debugLog,
                   Passed& passed)
{
    const auto count = static_cast<uint32_t>(entries.size());
    for (const std::string& pattern : filters.includeFiles) {
        for (uint32_t i = 0; i < count; ++i) {
            const DirEntry& found = entries[i];
            if (!isFileEntry(found) || !text::matchesPattern(found.name, pattern))
                continue;
            if (filters.ignores(found.attributes)) {
                if (progress)
                    progress->addSkipped(1);
                continue;
            }
            passed.files.push_back(i);
        }
        if (progress && searchStarts(entries, pattern))
            progress->reportProgress();
    }

    for (const std::string& pattern : filters.excludeFiles) {
        for (uint32_t i = 0; i < count; ++i) {
            const DirEntry& found = entries[i];
            if (!isFileEntry(found) || !text::matchesPattern(found.name, pattern))
                continue;
            passed.excludedFiles.push_back(i);
            if (progress)
                progress->addSkipped(1);
        }
        if (progress && searchStarts(entries, pattern))
            progress->reportProgress();
    }

    if (filters.includeSubfolders) {
        for (const std::string& pattern : filters.includeFolders)
            for (uint32_t i = 0; i < count; ++i)
                if (entries[i].kind == EntryKind::Folder && text::matchesPattern(entries[i].name, pattern))
                    passed.folders.push_back(i);

        for (const std::string& pattern : filters.excludeFolders) {
            for (uint32_t i = 0; i < count; ++i) {
                const DirEntry& found = entries[i];
                if (found.kind != EntryKind::Folder || !text::matchesPattern(found.name, pattern))
                    continue;
                passed.excludedFolders.push_back(i);
                if (progress) {
                    // The counting pass counted this subtree; skipping it keeps progress in step.
                    progress->addSkipped(CountFiles(fs, folder + found.name + "/", true, filters.includeFiles,
                                                    debugLog, progress->stopFlag()));
                    progress->reportProgress();
                }
            }
        }
    }

    Subtract(passed.files, entries, passed.excludedFiles);
    if (filters.includeSubfolders)
        Subtract(passed.folders, entries, passed.excludedFolders);
}

// The entries `passed` names, copied out of the listing.
void fillLists(const std::vector<DirEntry>& entries, const Passed& passed, ScanLists& lists)
{
    for (const uint32_t at : passed.files)
        lists.files.Append(fileEntry(entries[at]));
    for (const uint32_t at : passed.excludedFiles)
        lists.excludedFiles.AppendName(entries[at].name);
    for (const uint32_t at : passed.folders)
        lists.folders.Append(folderEntry(entries[at]));
    for (const uint32_t at : passed.excludedFolders)
        lists.excludedFolders.AppendName(entries[at].name);
}

// A scan of `folder` into `lists`; `progress` is null for the target side. Only a source's
// special items are told of: they are what the run does not copy.
void scanFolder(platform::FileSystem& fs, const std::string& folder, const PairFilters& filters,
                RunProgress* progress, const DebugLog& debugLog, ScanLists& lists, bool kindsOnly,
                std::vector<DirEntry>* listing)
{
    lists.Clear();
    std::vector<DirEntry> own;
    std::vector<DirEntry>& entries = listing != nullptr ? *listing : own;
    platform::ListingCounts counts;
    lists.readable =
        listSorted(fs, folder, entries, &lists.listError, kindsOnly, kindsOnly ? nullptr : &counts);
    if (progress != nullptr)
        lists.specialItems = counts.specialItems;
    lists.leftovers = counts.leftovers;
    if (!lists.readable)
        return;
    Passed passed;
    filterListing(fs, folder, entries, filters, progress, debugLog, passed);
    fillLists(entries, passed, lists);
}

} // namespace

bool PairFilters::admitsFolder(std::string_view name) const
{
    if (!includeSubfolders)
        return false;
    const auto matches = [name](const std::string& pattern) { return text::matchesPattern(name, pattern); };
    return std::any_of(includeFolders.begin(), includeFolders.end(), matches) &&
           std::none_of(excludeFolders.begin(), excludeFolders.end(), matches);
}

PairFilters PairFilters::fromPair(const model::FolderPair& pair)
{
    PairFilters filters;
    filters.includeFiles = toBytes(pair.includeFiles);
    filters.excludeFiles = toBytes(pair.excludeFiles);
    filters.includeFolders = toBytes(pair.includeFolders);
    filters.excludeFolders = toBytes(pair.excludeFolders);
    filters.readOnlyMode = pair.readOnlyMode;
    filters.hiddenMode = pair.hiddenMode;
    filters.systemMode = pair.systemMode;
    filters.includeSubfolders = pair.includeSubfolders != 0;
    return filters;
}

bool PairFilters::ignores(uint32_t attributes) const
{
    using model::AttributeMode;
    return ((attributes & platform::kAttrReadOnly) && hasMode(readOnlyMode, AttributeMode::Ignore)) ||
           ((attributes & platform::kAttrHidden) && hasMode(hiddenMode, AttributeMode::Ignore)) ||
           ((attributes & platform::kAttrSystem) && hasMode(systemMode, AttributeMode::Ignore));
}

bool PairFilters::protects(uint32_t attributes) const
{
    using model::AttributeMode;
    return ((attributes & platform::kAttrReadOnly) && hasMode(readOnlyMode, AttributeMode::CopyOnly)) ||
           ((attributes & platform::kAttrHidden) && hasMode(hiddenMode, AttributeMode::CopyOnly)) ||
           ((attributes & platform::kAttrSystem) && hasMode(systemMode, AttributeMode::CopyOnly));
}

bool PairFilters::anyCopyOnly() const
{
    using model::AttributeMode;
    return hasMode(readOnlyMode, AttributeMode::CopyOnly) || hasMode(hiddenMode, AttributeMode::CopyOnly) ||
           hasMode(systemMode, AttributeMode::CopyOnly);
}

void ScanLists::Clear()
{
    files.Clear();
    excludedFiles.Clear();
    folders.Clear();
    excludedFolders.Clear();
    readable = false;
    listError = FsError::Ok;
    specialItems = 0;
    leftovers = 0;
}

void ScanSource(platform::FileSystem& fs, const FolderTask& task, const PairFilters& filters,
                RunProgress& progress, const DebugLog& debugLog, ScanLists& lists,
                std::vector<platform::DirEntry>* listing)
{
    scanFolder(fs, task.sourceFolder, filters, &progress, debugLog, lists, false, listing);
}

void ScanSourceListed(platform::FileSystem& fs, const FolderTask& task, const PairFilters& filters,
                      RunProgress& progress, const DebugLog& debugLog, ScanLists& lists,
                      const std::vector<platform::DirEntry>& listed, int32_t specialItems)
{
    lists.Clear();
    lists.readable = true;
    lists.specialItems = specialItems;
    Passed passed;
    filterListing(fs, task.sourceFolder, listed, filters, &progress, debugLog, passed);
    fillLists(listed, passed, lists);
}

void ScanTarget(platform::FileSystem& fs, const FolderTask& task, const PairFilters& filters,
                ScanLists& lists, bool kindsOnly)
{
    scanFolder(fs, task.targetFolder, filters, nullptr, {}, lists, kindsOnly, nullptr);
}

void ScanTargetKept(platform::FileSystem& fs, const FolderTask& task, const PairFilters& filters,
                    ListedScan& scan, bool countsSpecialItems)
{
    scan = {};
    platform::ListingCounts counts;
    scan.readable = listSorted(fs, task.targetFolder, scan.listing, &scan.listError, false, &counts);
    if (countsSpecialItems)
        scan.specialItems = counts.specialItems;
    scan.leftovers = counts.leftovers;
    if (scan.readable)
        FilterListed(fs, task, filters, scan);
}

void FilterListed(platform::FileSystem& fs, const FolderTask& task, const PairFilters& filters,
                  ListedScan& scan)
{
    Passed passed;
    filterListing(fs, task.targetFolder, scan.listing, filters, nullptr, {}, passed);
    scan.files = std::move(passed.files);
    scan.folders = std::move(passed.folders);
    scan.readable = true;
}

const platform::DirEntry* FindListed(const std::vector<platform::DirEntry>& listing, std::string_view name)
{
    const auto found =
        std::lower_bound(listing.begin(), listing.end(), name,
                         [](const DirEntry& entry, std::string_view wanted) { return entry.name < wanted; });
    return found != listing.end() && found->name == name ? &*found : nullptr;
}

int32_t CountFiles(platform::FileSystem& fs, std::string_view root, bool recurse,
                   const std::vector<std::string>& includePatterns, const DebugLog& debugLog,
                   const std::atomic<int32_t>* stopRequested, RootCheck* rootCheck)
{
    if (rootCheck != nullptr)
        *rootCheck = {};
    if (root.empty())
        return 0;
    const std::string rootFolder = platform::asFolder(std::string(root));
    std::vector<DirEntry> entries;
    // Lists `folder`; for the root, notes the outcome with the reason of this very listing.
    auto list = [&](const std::string& folder) {
        // A count needs names and kinds only.
        if (rootCheck == nullptr || folder != rootFolder)
            return listSorted(fs, folder, entries, nullptr, true);
        FsError listed;
        rootCheck->listed = listSorted(fs, folder, entries, &listed, true);
        rootCheck->reason = listed.reason();
        return rootCheck->listed;
    };
    if (includePatterns.empty()) {
        if (rootCheck != nullptr)
            list(rootFolder);
        return 0;
    }
    int32_t total = 0;
    for (const std::string& pattern : includePatterns) {
        std::deque<std::string> queue{rootFolder};
        while (!queue.empty()) {
            if (stopRequested != nullptr && stopRequested->load() != 0)
                return total;
            const std::string folder = std::move(queue.front());
            queue.pop_front();
            // One listing serves both the "*" search and the pattern search of this folder.
            if (debugLog)
                debugLog(folder + "*");
            const bool listed = list(folder);
            if (listed && recurse)
                for (const DirEntry& found : entries)
                    if (found.kind == EntryKind::Folder && !platform::pathTooLong(folder + found.name + "/"))
                        queue.push_back(folder + found.name + "/");
            if (debugLog)
                debugLog(folder + pattern);
            for (const DirEntry& found : entries)
                if (isFileEntry(found) && text::matchesPattern(found.name, pattern))
                    ++total;
        }
    }
    return total;
}

} // namespace tavrel::engine
