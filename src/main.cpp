#include <array>
#include <csignal>
#include <cstdio>
#include <exception>
#include <system_error>

#include "service.hpp"
#include "service_manager.hpp"

namespace {

// Room for the lines of a query with many answers: the loop writes them in
// one go before it waits, even where standard output would be line-buffered.
std::array<char, 1 << 16> log_buffer;

}  // namespace

int main() {
    std::setvbuf(stdout, log_buffer.data(), _IOFBF, log_buffer.size());
    // A closed pipe on standard output must not end the relay: the write
    // fails instead, and the loop reports it.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        serve();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        notify_status(e.what());
        if (const auto* failed = dynamic_cast<const std::system_error*>(&e)) {
            notify_errno(failed->code().value());
        }
        std::puts("Hello, World!");
        // A relay that died is a failure a supervisor must see.
        return 1;
    }
}
