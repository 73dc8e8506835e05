// SPDX-License-Identifier: GPL-3.0-or-later
// The relay the network tests run through: it must add its latency, and never lose, reorder
// or hold back a byte, or the figures measured through it mean nothing.
#include "support/delay_relay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tavrel::test {
namespace {

using namespace std::chrono_literals;

// Echoes everything of one connection until its peer stops writing, then closes it.
class EchoServer
{
public:
    EchoServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_listener, 1) == 0 &&
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            const int peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            char buffer[65536];
            for (ssize_t got; peer >= 0 && (got = ::read(peer, buffer, sizeof buffer)) > 0;)
                for (ssize_t put = 0; put < got;) {
                    const ssize_t n = ::write(peer, buffer + put, static_cast<std::size_t>(got - put));
                    if (n <= 0)
                        break;
                    put += n;
                }
            if (peer >= 0)
                ::close(peer);
        });
    }
    ~EchoServer()
    {
        m_thread.join();
        ::close(m_listener);
    }
    uint16_t port() const { return m_port; }

private:
    int m_listener = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

int connectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fd : -1;
}

std::string readExactly(int fd, std::size_t size)
{
    std::string got(size, '\0');
    std::size_t have = 0;
    while (have < size) {
        const ssize_t n = ::read(fd, got.data() + have, size - have);
        if (n <= 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    got.resize(have);
    return got;
}

// A round trip takes at least the relay's latency; 8 MiB sent while the echo comes back (both
// sides' socket buffers fill up) arrive whole and in order; the end of one side's stream
// reaches the other.
TEST(DelayRelay, AddsItsRoundTripAndCarriesEveryByteInOrderBothWays)
{
    for (const std::chrono::milliseconds roundTrip : {0ms, 60ms}) {
        SCOPED_TRACE(roundTrip.count());
        EchoServer echo;
        ASSERT_NE(echo.port(), 0);
        DelayRelay relay(echo.port(), roundTrip);
        ASSERT_NE(relay.port(), 0);
        const int fd = connectTo(relay.port());
        ASSERT_GE(fd, 0);

        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(::write(fd, "ping", 4), 4);
        EXPECT_EQ(readExactly(fd, 4), "ping");
        EXPECT_GE(std::chrono::steady_clock::now() - start, roundTrip);

        std::string sent(8 << 20, '\0');
        for (std::size_t i = 0; i < sent.size(); ++i)
            sent[i] = static_cast<char>((i * 7919) >> 5);
        std::thread writer([&] {
            for (std::size_t put = 0; put < sent.size();) {
                const ssize_t n =
                    ::write(fd, sent.data() + put, std::min<std::size_t>(100000, sent.size() - put));
                if (n <= 0)
                    break;
                put += static_cast<std::size_t>(n);
            }
            ::shutdown(fd, SHUT_WR);
        });
        const std::string back = readExactly(fd, sent.size());
        writer.join();
        EXPECT_TRUE(back == sent) << back.size() << " of " << sent.size() << " bytes came back";
        char after = 0;
        EXPECT_EQ(::read(fd, &after, 1), 0) << "the echo's end reaches the client";
        ::close(fd);
    }
}

} // namespace
} // namespace tavrel::test
