// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/file_system.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavrel::engine {

// New files of one folder copied on several threads at once, for pairs whose every call waits a
// round trip (a root on a server). The pair still takes each copy's result in the folder's
// order, so the log, the report and the counters read as if the copies had been made one after
// another. Only create-only copies go ahead: they replace nothing, so a copy made ahead of its
// turn changes no decision made before it.
class CopyAhead final
{
public:
    struct Copy
    {
        std::size_t position; // in the folder's list of files
        std::string source;
        std::string target;
    };

    // Starts `threads` threads on `copies` (in ascending positions). They stop taking copies
    // once `stop` is set or one fills the disk.
    CopyAhead(platform::FileSystem& fs, std::vector<Copy> copies, int threads,
              const std::atomic<int32_t>* stop);
    // Lets the copies under way end, starts none more.
    ~CopyAhead();
    CopyAhead(const CopyAhead&) = delete;
    CopyAhead& operator=(const CopyAhead&) = delete;

    // Starts no more copies; those under way end.
    void halt();

    // The result of the copy for `position`, once it has ended; nothing when none was queued
    // for it or it was never started (the run stopped, the disk filled): the caller copies.
    std::optional<platform::FsError> take(std::size_t position);

private:
    enum class Progress : uint8_t
    {
        Queued,
        Running,
        Ended
    };
    void work();

    platform::FileSystem& m_fs;
    const std::atomic<int32_t>* m_stop;
    std::vector<Copy> m_copies;
    std::vector<Progress> m_progress;
    std::vector<platform::FsError> m_results;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_next = 0;
    int m_working = 0;
    bool m_halted = false;
    std::vector<std::thread> m_threads;
};

} // namespace tavrel::engine
