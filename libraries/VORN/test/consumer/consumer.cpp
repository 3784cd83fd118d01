// Logs one line; given "check", fails a check first, so that the stack trace
// shows whether the consumer's own symbols can be named.
#include <string_view>

#include "vorn/std/assert.hpp"
#include "vorn/std/logging.hpp"

namespace {

[[gnu::noinline]] void check(int argc) {
    VORN_ASSERT(argc == 1);
}

}  // namespace

int main(int argc, char** argv) {
    vorn::logging::setLogOutputFormat("${{LOG_LEVEL}} ${{FILE}} ${{STR}}\n");
    if (argc > 1 && std::string_view(argv[1]) == "check") {
        check(argc);
    }
    VORN_LOG(INFO, "vorn::vorn through %s", VORN_CONSUMER_HOW);
}
