#include <csignal>
#include <cstdio>
#include <exception>

#include "relay.hpp"

int main() {
    // A closed pipe on standard output must not end the relay: the write
    // fails instead, and the loop reports it.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        serve();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::puts("Hello, World!");
        // A relay that died is a failure a supervisor must see.
        return 1;
    }
}
