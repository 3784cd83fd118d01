// A faulty upstream on 127.0.0.1:53 for the soak: answers every query as
// soak::plan_for says, late sends included, until it has been idle for the
// given time or has run for the given limit.
//   fake_upstream <idle seconds> <limit seconds>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <queue>
#include <string>
#include <system_error>
#include <vector>

#include "soak_plan.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

// Owns one descriptor and closes it on destruction, so it must not be copied. It is non-blocking,
// which is what lets the receive loop in main find out that nothing is left.
class udp_socket {
  public:
    udp_socket() : fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0)) {
        if (fd < 0) {
            // A throwing constructor means the destructor does not run, so an invalid descriptor
            // is never closed.
            throw std::system_error(errno, std::generic_category(), "socket");
        }
    }
    ~udp_socket() { ::close(fd); }
    udp_socket(const udp_socket&) = delete;
    udp_socket& operator=(const udp_socket&) = delete;
    const int fd;
};

struct pending {
    clock_type::time_point due;
    sockaddr_in to;
    soak::bytes data;
    // Later due times compare greater, so with std::greater<> the priority queue keeps the
    // earliest send on top.
    bool operator>(const pending& other) const { return due > other.due; }
};

void send_to(const udp_socket& s, const sockaddr_in& to, const soak::bytes& data) {
    // A full socket buffer loses the datagram, as a network would.
    ::sendto(s.fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fake_upstream <idle seconds> <limit seconds>\n");
        return 2;
    }
    const std::chrono::seconds idle_limit{std::stoi(argv[1])};
    const auto end = clock_type::now() + std::chrono::seconds{std::stoi(argv[2])};

    udp_socket s;
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_port = htons(53);
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s.fd, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) {
        std::perror("bind 127.0.0.1:53");
        return 1;
    }

    std::priority_queue<pending, std::vector<pending>, std::greater<>> later;
    std::array<long, soak::FAULT_KINDS> faults{};
    long queries = 0;
    // Starting from now gives the first query the full idle time to arrive.
    auto last_query = clock_type::now();
    std::array<unsigned char, 65535> buffer{};
    // The time limit ends the run even with sends still queued, while idleness ends it only once
    // the queue is empty.
    while (clock_type::now() < end &&
           (clock_type::now() - last_query < idle_limit || !later.empty())) {
        // Upper bound on one wait, so both limits are checked again even without traffic.
        int wait_ms = 100;
        if (!later.empty()) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(later.top().due - clock_type::now());
            // Rounding up keeps poll from waking just before a send is due and spinning: 0.4 ms
            // left waits 1 ms. An overdue send gives 0 rather than a negative value, which poll
            // would take as no timeout.
            wait_ms = static_cast<int>(std::clamp<long>(left.count(), 0, wait_ms));
        }
        pollfd pfd{s.fd, POLLIN, 0};
        ::poll(&pfd, 1, wait_ms);
        // Empties the socket before going on, since one wakeup may stand for many datagrams; the
        // loop ends when recvfrom has nothing more to give.
        for (;;) {
            sockaddr_in from{};
            socklen_t from_size = sizeof from;
            const ssize_t got = ::recvfrom(s.fd, buffer.data(), buffer.size(), 0,
                                           reinterpret_cast<sockaddr*>(&from), &from_size);
            if (got < 0) {
                break;
            }
            // Taken before the length check, so a short datagram also counts as activity, though
            // not as a query.
            last_query = clock_type::now();
            // The relay forwards nothing shorter than a header.
            if (got < 12) {
                continue;
            }
            ++queries;
            const soak::bytes query(buffer.begin(), buffer.begin() + got);
            const soak::plan p = soak::plan_for(query);
            ++faults[static_cast<std::size_t>(p.kind)];
            for (const soak::datagram& d : p.sends) {
                if (d.delay.count() == 0) {
                    send_to(s, from, d.data);
                } else {
                    // The delay runs from the receipt of the query, not from the time its plan was
                    // ready.
                    later.push({last_query + d.delay, from, d.data});
                }
            }
        }
        // The clock is read again on each pass, so sends that fall due during this loop go out
        // too.
        while (!later.empty() && later.top().due <= clock_type::now()) {
            send_to(s, later.top().to, later.top().data);
            // Popped only after sending, because top() refers to the element inside the queue.
            later.pop();
        }
    }

    std::printf("upstream: %ld queries answered;", queries);
    for (int kind = 0; kind < soak::FAULT_KINDS; ++kind) {
        std::printf(" %s %ld", soak::name(static_cast<soak::fault>(kind)), faults[kind]);
    }
    std::printf("\n");
    return 0;
}
