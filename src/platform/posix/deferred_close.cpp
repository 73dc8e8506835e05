// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/deferred_close.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sys/vfs.h>
#include <system_error>
#include <thread>

namespace tavrel::platform::posix {

namespace {

// Enough to keep a run of overwrites from waiting on a slow device, few enough to stay far
// from the limit of open descriptors.
constexpr std::size_t kWaitingAtMost = 64;

class DeferredCloser final
{
public:
    DeferredCloser() = default;
    DeferredCloser(const DeferredCloser&) = delete;
    DeferredCloser& operator=(const DeferredCloser&) = delete;

    ~DeferredCloser()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

    void hand(UniqueFd fd)
    {
        std::unique_lock lock(m_mutex);
        if (m_waiting.size() >= kWaitingAtMost)
            return; // closed here, as `fd` goes out of scope
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { closeAll(); });
            } catch (const std::system_error&) {
                return; // no thread: closed here
            }
        }
        m_waiting.push_back(std::move(fd));
        lock.unlock();
        m_wake.notify_one();
    }

private:
    void closeAll()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_ending || !m_waiting.empty(); });
            if (m_waiting.empty())
                return; // ending, and all closed
            UniqueFd next = std::move(m_waiting.front());
            m_waiting.pop_front();
            lock.unlock();
            next.reset();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<UniqueFd> m_waiting;
    bool m_ending = false;
    std::thread m_thread;
};

} // namespace

void closeLater(UniqueFd fd)
{
    static DeferredCloser closer;
    closer.hand(std::move(fd));
}

bool onLocalDisk(int folder)
{
    struct statfs volume = {};
    if (::fstatfs(folder, &volume) != 0)
        return false;
    constexpr std::array<unsigned long, 4> kLocalDisks{
        0xEF53UL,     // ext2, ext3, ext4
        0x58465342UL, // XFS
        0x9123683EUL, // Btrfs
        0xF2F52010UL, // F2FS
    };
    const auto type = static_cast<unsigned long>(volume.f_type);
    return std::find(kLocalDisks.begin(), kLocalDisks.end(), type) != kLocalDisks.end();
}

} // namespace tavrel::platform::posix
