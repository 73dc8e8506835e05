// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/file_system.h"
#include "platform/unique_fd.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// The local end of a file system on another machine: its connection, and local files written
// from or read for a transfer.
namespace tavrel::platform::posix {

// A TCP connection to `host` (a name or an address) on `port`, each address the name resolves
// to tried in turn. Not valid on failure, with `error` saying why in words.
UniqueFd connectTcp(const std::string& host, uint16_t port, std::string& error);

// What a file arriving from elsewhere carries beside its content.
struct IncomingFile
{
    uint32_t permissions = 0644;
    int64_t lastWriteTime = 0; // 100 ns units since the Unix epoch
    uint64_t size = 0;         // as the source said at its open: anything else is SourceChanged
    // Asked after the last read, before anything is published: false (the source was written
    // to meanwhile) gives SourceChanged.
    std::function<bool()> sourceUnchanged;
};

// Writes what `source` reads to a temporary beside the local `target` and publishes it there
// as FileSystem::copy does (CreateOnly never replaces anything; Overwrite never a folder, nor a
// file whose stamp moved from `expected`), with the permission bits and time of `file`. On
// every failure the temporary is removed and `target` is as it was.
FsError receiveFile(const std::string& target, const IncomingFile& file, FileReader& source,
                    platform::CopyMode mode, const FileStamp* expected,
                    const std::atomic<int32_t>* stopRequested);

// Makes the link `target` with `text` as receiveFile makes a file: under a temporary name first.
FsError receiveLink(const std::string& target, const std::string& text, int64_t lastWriteTime,
                    platform::CopyMode mode, const FileStamp* expected);

// The permission bits of the local item `path` (links not followed). NotFound, AccessDenied,
// Other.
FsError localPermissions(const std::string& path, uint32_t& permissions);

// The name of the user this process runs as, for a login that names none.
std::string localUserName();

// "host pid" of this process: who holds a lock it made.
std::string lockOwnerText();
// Whether the owner `text` (as lockOwnerText gave it) is a process of this machine that is
// gone. A holder on another machine, or text of another shape, is never taken for gone.
bool lockOwnerGone(const std::string& text);

} // namespace tavrel::platform::posix
