#include <unistd.h>

#include <csignal>
#include <exception>
#include <string>
#include <system_error>

#include "nonblocking_output.hpp"
#include "service.hpp"
#include "service_notify.hpp"

int main() {
    // A closed pipe on standard output must not end the relay: the write
    // fails instead, and the loop reports it.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        serve();
    } catch (const std::exception& e) {
        // Not through stdio: a stalled reader would hold the exit.
        write_without_waiting(STDERR_FILENO, std::string(e.what()) + "\n", vorn::logging::ERROR);
        notify_status(e.what());
        if (const auto* failed = dynamic_cast<const std::system_error*>(&e)) {
            notify_errno(failed->code().value());
        }
        write_without_waiting(STDOUT_FILENO, "Hello, World!\n", vorn::logging::NONE);
        // A relay that died is a failure a supervisor must see.
        return 1;
    }
}
