// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/copy_ahead.h"

#include <algorithm>

namespace tavrel::engine {

CopyAhead::CopyAhead(platform::FileSystem& fs, std::vector<Copy> copies, int threads,
                     const std::atomic<int32_t>* stop)
    : m_fs(fs), m_stop(stop), m_copies(std::move(copies)), m_progress(m_copies.size(), Progress::Queued),
      m_results(m_copies.size())
{
    const int count = std::min(threads, static_cast<int>(m_copies.size()));
    m_working = count;
    m_threads.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        m_threads.emplace_back([this] { work(); });
}

CopyAhead::~CopyAhead()
{
    halt();
    for (std::thread& thread : m_threads)
        thread.join();
}

void CopyAhead::halt()
{
    const std::lock_guard lock(m_mutex);
    m_halted = true;
}

void CopyAhead::work()
{
    std::unique_lock lock(m_mutex);
    while (!m_halted && m_next < m_copies.size() && (m_stop == nullptr || m_stop->load() == 0)) {
        const std::size_t at = m_next++;
        m_progress[at] = Progress::Running;
        lock.unlock();
        const Copy& copy = m_copies[at];
        const platform::FsError result =
            m_fs.copy(copy.source, copy.target, {platform::CopyMode::CreateOnly, nullptr, false, m_stop});
        lock.lock();
        m_results[at] = result;
        m_progress[at] = Progress::Ended;
        // A full disk ends the run at this copy's turn; the ones after it are not started.
        if (result == platform::FsError::DiskFull)
            m_halted = true;
        m_changed.notify_all();
    }
    --m_working;
    m_changed.notify_all();
}

std::optional<platform::FsError> CopyAhead::take(std::size_t position)
{
    const auto found = std::lower_bound(m_copies.begin(), m_copies.end(), position,
                                        [](const Copy& copy, std::size_t at) { return copy.position < at; });
    if (found == m_copies.end() || found->position != position)
        return std::nullopt;
    const auto at = static_cast<std::size_t>(found - m_copies.begin());
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] {
        return m_progress[at] == Progress::Ended || (m_progress[at] == Progress::Queued && m_working == 0);
    });
    if (m_progress[at] != Progress::Ended)
        return std::nullopt;
    return m_results[at];
}

} // namespace tavrel::engine
