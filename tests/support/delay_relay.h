// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace tavrel::test {

// A TCP relay on 127.0.0.1 standing for a slow network: every connection made to port() is
// carried on to `targetPort` on 127.0.0.1, and every chunk of bytes read on either side is
// written to the other half `roundTrip` later, in order. Bandwidth is not limited; only the
// latency is, as a link across a country would add it. Connections end as their peers end them.
class DelayRelay
{
public:
    DelayRelay(uint16_t targetPort, std::chrono::milliseconds roundTrip);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    // The port to connect to instead of the target's; 0 when the relay could not listen.
    uint16_t port() const { return m_port; }

private:
    void serve();

    uint16_t m_targetPort;
    std::chrono::milliseconds m_oneWay;
    int m_listener = -1;
    int m_wake[2] = {-1, -1}; // written to end serve()
    uint16_t m_port = 0;
    std::thread m_thread;
};

} // namespace tavrel::test
