// SPDX-License-Identifier: GPL-3.0-or-later
// tavrel-test-relay TARGET-PORT ROUND-TRIP-MS: relays 127.0.0.1:PORT (printed on the first
// line) to 127.0.0.1:TARGET-PORT with that round trip added, until stopped by a signal.
#include "support/delay_relay.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: tavrel-test-relay TARGET-PORT ROUND-TRIP-MS\n";
        return 64;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    const tavrel::test::DelayRelay relay(static_cast<uint16_t>(std::atoi(argv[1])),
                                         std::chrono::milliseconds(std::atoi(argv[2])));
    if (relay.port() == 0) {
        std::cerr << "tavrel-test-relay: cannot listen on 127.0.0.1\n";
        return 1;
    }
    std::cout << relay.port() << std::endl;
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
