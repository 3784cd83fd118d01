// A faulty upstream on 127.0.0.1:53 for the soak: answers every query as
// soak::plan_for says, late sends included, until it has been idle for the
// given time or has run for the given limit.
//   soak_upstream <idle seconds> <limit seconds>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <queue>
#include <string>
#include <vector>

#include "soak_plan.hpp"
#include "udp_socket.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

struct pending {
    clock_type::time_point due;
    endpoint to;
    soak::bytes data;
    bool operator>(const pending& other) const { return due > other.due; }
};

}  // namespace

int main(int argc, char** argv) try {
    if (argc != 3) {
        std::fprintf(stderr, "usage: soak_upstream <idle seconds> <limit seconds>\n");
        return 2;
    }
    const std::chrono::seconds idle_limit{std::stoi(argv[1])};
    const auto end = clock_type::now() + std::chrono::seconds{std::stoi(argv[2])};

    const udp_socket s(endpoint("127.0.0.1", 53));
    std::priority_queue<pending, std::vector<pending>, std::greater<>> later;
    std::array<long, soak::FAULT_KINDS> faults{};
    long queries = 0;
    auto last_query = clock_type::now();
    while (clock_type::now() < end &&
           (clock_type::now() - last_query < idle_limit || !later.empty())) {
        std::chrono::milliseconds wait{100};
        if (!later.empty()) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(later.top().due - clock_type::now());
            wait = std::clamp(left, std::chrono::milliseconds{0}, wait);
        }
        s.wait(wait);
        while (const auto query = s.try_receive()) {
            last_query = clock_type::now();
            // The relay forwards nothing shorter than a header.
            if (query->data.size() < 12) {
                continue;
            }
            ++queries;
            const soak::plan p = soak::plan_for(query->data);
            ++faults[static_cast<std::size_t>(p.kind)];
            // A full socket buffer loses a datagram, as a network would.
            for (const soak::datagram& d : p.sends) {
                if (d.delay.count() == 0) {
                    s.send_or_lose(d.data, query->from);
                } else {
                    later.push({last_query + d.delay, query->from, d.data});
                }
            }
        }
        while (!later.empty() && later.top().due <= clock_type::now()) {
            s.send_or_lose(later.top().data, later.top().to);
            later.pop();
        }
    }

    std::printf("upstream: %ld queries answered;", queries);
    for (int kind = 0; kind < soak::FAULT_KINDS; ++kind) {
        std::printf(" %s %ld", soak::name(static_cast<soak::fault>(kind)), faults[kind]);
    }
    std::printf("\n");
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "soak_upstream: %s\n", e.what());
    return 1;
}
