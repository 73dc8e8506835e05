// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/delay_relay.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tavrel::test {

namespace {

using Clock = std::chrono::steady_clock;

struct Chunk
{
    Clock::time_point due;
    std::string bytes;
    std::size_t written = 0;
};

// Bytes read from `from`, waiting to be written to `to`.
struct Direction
{
    int from = -1;
    int to = -1;
    std::deque<Chunk> pending;
    bool readEnded = false; // `from` reached its end: `to` is shut for writing once drained
    bool writeShut = false;
    bool writeBlocked = false; // the far side's buffer is full: wait until it takes more

    // Writes what has fallen due, as far as the far side takes it now.
    void flush()
    {
        writeBlocked = false;
        while (!pending.empty() && pending.front().due <= Clock::now()) {
            Chunk& chunk = pending.front();
            while (chunk.written < chunk.bytes.size()) {
                const ssize_t put =
                    ::write(to, chunk.bytes.data() + chunk.written, chunk.bytes.size() - chunk.written);
                if (put < 0 && errno == EAGAIN) {
                    writeBlocked = true;
                    return;
                }
                if (put <= 0) {
                    // The far side is gone: nothing more can reach it.
                    pending.clear();
                    readEnded = true;
                    return;
                }
                chunk.written += static_cast<std::size_t>(put);
            }
            pending.pop_front();
        }
        if (readEnded && pending.empty() && !writeShut) {
            ::shutdown(to, SHUT_WR);
            writeShut = true;
        }
    }
};

struct Connection
{
    std::array<Direction, 2> ways;
    bool done() const { return ways[0].writeShut && ways[1].writeShut; }
    ~Connection()
    {
        ::close(ways[0].from);
        ::close(ways[0].to);
    }
};

int connectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return fd;
    }
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

DelayRelay::DelayRelay(uint16_t targetPort, std::chrono::milliseconds roundTrip)
    : m_targetPort(targetPort), m_oneWay(roundTrip / 2)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

DelayRelay::~DelayRelay()
{
    if (m_thread.joinable()) {
        const char stop = 0;
        (void)!::write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    for (const int fd : {m_listener, m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
}

void DelayRelay::serve()
{
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<char> buffer(std::size_t{256} * 1024);
    for (;;) {
        // Wait for readable sides, new connections, the stop byte, or the next chunk falling due.
        std::vector<pollfd> polled = {{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        std::vector<Direction*> readers;
        std::vector<Direction*> writers;
        Clock::time_point nextDue = Clock::time_point::max();
        for (const auto& connection : connections)
            for (Direction& way : connection->ways) {
                if (!way.readEnded) {
                    polled.push_back({way.from, POLLIN, 0});
                    readers.push_back(&way);
                }
                if (way.writeBlocked)
                    writers.push_back(&way);
                else if (!way.pending.empty())
                    nextDue = std::min(nextDue, way.pending.front().due);
            }
        for (Direction* way : writers)
            polled.push_back({way->to, POLLOUT, 0});
        int timeout = -1;
        if (nextDue != Clock::time_point::max()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextDue - Clock::now());
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
        }
        if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR)
            return;
        if (polled[0].revents != 0)
            return;
        if ((polled[1].revents & POLLIN) != 0) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = client >= 0 ? connectTo(m_targetPort) : -1;
            if (server < 0) {
                if (client >= 0)
                    ::close(client);
            } else {
                const int on = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                for (const int fd : {client, server})
                    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
                auto connection = std::make_unique<Connection>();
                connection->ways[0].from = client;
                connection->ways[0].to = server;
                connection->ways[1].from = server;
                connection->ways[1].to = client;
                connections.push_back(std::move(connection));
            }
        }
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < readers.size(); ++i) {
            if (polled[i + 2].revents == 0)
                continue;
            Direction& way = *readers[i];
            const ssize_t got = ::read(way.from, buffer.data(), buffer.size());
            if (got > 0)
                way.pending.push_back(
                    {now + m_oneWay, std::string(buffer.data(), static_cast<std::size_t>(got))});
            else if (got == 0 || errno != EAGAIN)
                way.readEnded = true;
        }
        // Reading goes on while a far side is slow to take its bytes: a side that blocks on
        // its own writes while the other does the same would otherwise never be read again.
        for (const auto& connection : connections)
            for (Direction& way : connection->ways)
                way.flush();
        std::erase_if(connections, [](const auto& connection) { return connection->done(); });
    }
}

} // namespace tavrel::test
