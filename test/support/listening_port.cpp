#include "listening_port.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "child_process.hpp"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Between two looks at the socket tables; the program's output is read meanwhile.
constexpr milliseconds LOOK_AGAIN{10};

// Lines look like "   0: 0100007F:0035 00000000:0000 07 ...": the local
// address and port, in hex, are the second field.
bool listed(const char* table, std::uint16_t port) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // column titles
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot;
        std::string local;
        fields >> slot >> local;
        const auto colon = local.rfind(':');
        if (colon != std::string::npos &&
            std::stoul(local.substr(colon + 1), nullptr, 16) == port) {
            return true;
        }
    }
    return false;
}

}  // namespace

void wait_until_bound(std::uint16_t port, child_process& program, milliseconds timeout) {
    const auto deadline = steady_clock::now() + timeout;
    while (!listed("/proc/net/udp", port) && !listed("/proc/net/udp6", port)) {
        if (program.exited()) {
            throw std::runtime_error("the program exited before binding port " +
                                     std::to_string(port) + "; stderr: " + program.err());
        }
        if (steady_clock::now() >= deadline) {
            throw std::runtime_error("port " + std::to_string(port) + " not bound within " +
                                     std::to_string(timeout.count()) + " ms");
        }
        program.read_for(LOOK_AGAIN);
    }
}
