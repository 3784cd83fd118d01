#include <cstdio>
#include <exception>

#include "relay.hpp"

int main() {
    try {
        serve();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::puts("Hello, World!");
        // A relay that died is a failure a supervisor must see.
        return 1;
    }
}
