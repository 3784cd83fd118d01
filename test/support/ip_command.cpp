/*
 * Puts the program's path in front of the arguments, waits for the child and hands back a nonzero
 * exit status like any other, so callers must check it themselves.
 */
#include "ip_command.hpp"

#include <chrono>
#include <optional>
#include <stdexcept>

#include "child_process.hpp"

int run_ip(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"/usr/sbin/ip"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    child_process ip(argv);
    const std::optional<int> status = ip.wait_exit(std::chrono::seconds{5});
    if (!status) {
        throw std::runtime_error("ip did not exit within 5 s; stderr: " + ip.err());
    }
    return *status;
}
