// The time from exec to a server's first answer: starts the command, asks
// 127.0.0.1:<port> for <name> once a millisecond until an answer comes (at
// most 10,000 times), prints the seconds since the exec, then stops the
// server with SIGTERM and reaps it.
//   first_answer <port> <name> <command> [arguments...]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "udp_socket.hpp"

namespace {

using steady = std::chrono::steady_clock;
constexpr int MAX_TRIES = 10000;

// The server, its output sent to /dev/null; stopped when this goes.
class server {
  public:
    explicit server(char** argv) : pid_(::fork()) {
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execvp(argv[0], argv);
            ::_exit(127);
        }
    }
    server(const server&) = delete;
    server& operator=(const server&) = delete;
    ~server() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

  private:
    pid_t pid_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: first_answer <port> <name> <command> [arguments...]\n");
        return 2;
    }
    try {
        const endpoint to("127.0.0.1", static_cast<std::uint16_t>(std::atoi(argv[1])));
        const udp_socket client(endpoint("127.0.0.1", 0));
        const bytes query = dns::query(0x4242, dns::name(argv[2]));
        const auto start = steady::now();
        const server running(argv + 3);
        for (int tries = 0; tries < MAX_TRIES; ++tries) {
            client.send_or_lose(query, to);
            if (client.wait(std::chrono::milliseconds{1})) {
                const double seconds = std::chrono::duration<double>(steady::now() - start).count();
                std::printf("%.3f\n", seconds);
                return 0;
            }
        }
        std::fprintf(stderr, "first_answer: no answer in %d tries\n", MAX_TRIES);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "first_answer: %s\n", e.what());
    }
    return 1;
}
