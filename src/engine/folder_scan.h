// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/debug_log.h"
#include "engine/entry_list.h"
#include "engine/task_queue.h"
#include "model/folder_pair.h"
#include "platform/file_system.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::engine {

class RunProgress;

// A pair's filters with its patterns turned into bytes once, for every task of the pair.
struct PairFilters
{
    std::vector<std::string> includeFiles;
    std::vector<std::string> excludeFiles;
    std::vector<std::string> includeFolders;
    std::vector<std::string> excludeFolders;
    model::AttributeMode readOnlyMode = model::AttributeMode::Involve;
    model::AttributeMode hiddenMode = model::AttributeMode::Involve;
    model::AttributeMode systemMode = model::AttributeMode::Involve;
    bool includeSubfolders = false;

    static PairFilters fromPair(const model::FolderPair& pair);

    // Whether an Ignore mode leaves out a file with these attribute bits.
    bool ignores(uint32_t attributes) const;
    // Whether a Copy Only mode protects an existing item with these attribute bits.
    bool protects(uint32_t attributes) const;
    bool anyCopyOnly() const;
    // Whether a scan of its parent lets the subfolder `name` through (the folder patterns).
    bool admitsFolder(std::string_view name) const;
};

// What one scan of a folder lets through.
struct ScanLists
{
    EntryList files;           // with attributes, time and size
    EntryList excludedFiles;   // names only
    EntryList folders;         // names and attributes (the latter for Copy Only protection)
    EntryList excludedFolders; // names only
    bool readable = false;     // the folder could be listed
    platform::FsError listError = platform::FsError::Ok; // why it could not
    int32_t specialItems = 0; // FIFOs, sockets and devices in a source folder: never listed
    int32_t leftovers = 0;    // temporary files a crash left in the folder, still there

    void Clear();
};

// Fills `lists` from the task's source folder: included files (attribute Ignore rules
// applied), excluded files, and with subfolders the included and excluded folders, then the
// exclusions subtracted. Adds to skippedFiles and reports progress as it goes.
// With `listing`, the folder's whole listing (sorted by name, before any filter) is kept there.
void ScanSource(platform::FileSystem& fs, const FolderTask& task, const PairFilters& filters,
                RunProgress& progress, const DebugLog& debugLog, ScanLists& lists,
                std::vector<platform::DirEntry>* listing = nullptr);

// ScanSource over a listing of the source folder made before (`listed`, sorted by name, with
// the `specialItems` it left out) instead of a listing of its own.
void ScanSourceListed(platform::FileSystem& fs, const FolderTask& task, const PairFilters& filters,
                      RunProgress& progress, const DebugLog& debugLog, ScanLists& lists,
                      const std::vector<platform::DirEntry>& listed, int32_t specialItems);

// The same lists from the task's target folder, without counting or progress. With
// `kindsOnly`, entries carry names, kinds and the hidden bit only (no stat per item): for
// callers whose filters look at no other attribute.
void ScanTarget(platform::FileSystem& fs, const FolderTask& task, const PairFilters& filters,
                ScanLists& lists, bool kindsOnly = false);

// A scan of a target folder that keeps the folder's whole listing (sorted by name, before any
// filter) for lookups by name, and holds the files and folders the filters let through as
// positions in it, in the order and number ScanLists would hold them: no second copy of the
// entries.
struct ListedScan
{
    std::vector<platform::DirEntry> listing;
    std::vector<uint32_t> files;
    std::vector<uint32_t> folders;
    bool readable = false; // the folder could be listed
    platform::FsError listError = platform::FsError::Ok;
    int32_t specialItems = 0; // counted only where asked for
    int32_t leftovers = 0;    // temporary files a crash left in the folder, still there
};

// ScanTarget into a ListedScan; with `countsSpecialItems`, the FIFOs, sockets and devices the
// listing left out are counted, for a listing that serves as a source later.
void ScanTargetKept(platform::FileSystem& fs, const FolderTask& task, const PairFilters& filters,
                    ListedScan& scan, bool countsSpecialItems = false);

// The filters over a listing of the task's target folder made before and put in
// `scan.listing` (sorted by name).
void FilterListed(platform::FileSystem& fs, const FolderTask& task, const PairFilters& filters,
                  ListedScan& scan);

// The item of a sorted listing with exactly this name, or null.
const platform::DirEntry* FindListed(const std::vector<platform::DirEntry>& listing, std::string_view name);

// The counting walk: for each include pattern, every folder from `root` breadth first
// (every subfolder when `recurse`), counting the file entries the pattern finds. Applies no
// exclusion and no attribute mode. A missing root counts 0. With `stopRequested`, the walk
// ends early, with what it counted so far, once that flag is non-zero; the caller tells.
// With `rootCheck`, says whether `root` could be listed and the system's reason when not; the
// root is listed even when there is no pattern, so a missing root is found whatever the pair
// counts. Not meaningful after a stop. An empty root is left to the pair's own check.
struct RootCheck
{
    bool listed = true;
    std::string reason;
};
int32_t CountFiles(platform::FileSystem& fs, std::string_view root, bool recurse,
                   const std::vector<std::string>& includePatterns, const DebugLog& debugLog,
                   const std::atomic<int32_t>* stopRequested = nullptr, RootCheck* rootCheck = nullptr);

} // namespace tavrel::engine
