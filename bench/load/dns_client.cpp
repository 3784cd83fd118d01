// Closed-loop DNS load: one query in flight at a time, the next sent only when
// the reply has come or its timeout has passed.
//   dns_client <ipv4> <port> <query file> <max queries> <max seconds> [timeout ms]
// The query file holds one "name type" per line and is cycled through. Prints
// one line: queries, replies, lost, seconds, qps and mean latency in µs.
// Exits 1 when no reply came at all.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "query_file.hpp"
#include "udp_socket.hpp"

namespace {

using steady = std::chrono::steady_clock;

// Waits for the reply carrying `id` until `deadline`; replies to earlier,
// already timed-out queries are read and dropped.
bool await_reply(const udp_socket& socket, std::uint16_t id, steady::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady::now());
        if (left.count() <= 0 || !socket.wait(left)) {
            return false;
        }
        const auto reply = socket.try_receive();
        if (reply && reply->data.size() >= 3 && (reply->data[0] << 8 | reply->data[1]) == id &&
            (reply->data[2] & 0x80) != 0) {
            return true;
        }
    }
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr,
                     "usage: %s <ipv4> <port> <query file> <max queries> <max seconds> "
                     "[timeout ms]\n",
                     argv[0]);
        return 2;
    }
    const endpoint server(argv[1], static_cast<std::uint16_t>(std::stoi(argv[2])));
    if (server.family() != AF_INET) {
        throw std::invalid_argument(std::string("not an IPv4 address: ") + argv[1]);
    }
    auto queries = read_queries(argv[3]);
    const long long max_queries = std::stoll(argv[4]);
    const std::chrono::duration<double> max_time(std::stod(argv[5]));
    const std::chrono::milliseconds timeout(argc == 7 ? std::stoi(argv[6]) : 1000);

    const udp_socket socket(endpoint("0.0.0.0", 0));
    long long sent = 0;
    long long replies = 0;
    std::chrono::nanoseconds answered_time{0};
    std::uint16_t id = 0;
    const auto start = steady::now();
    const auto end = start + std::chrono::duration_cast<steady::duration>(max_time);
    while (sent < max_queries && steady::now() < end) {
        auto& query = queries[static_cast<std::size_t>(sent) % queries.size()];
        ++id;
        set_id(query, id);
        const auto t0 = steady::now();
        ++sent;
        // A refused send counts as a lost query.
        if (socket.send_or_lose(query, server) && await_reply(socket, id, t0 + timeout)) {
            ++replies;
            answered_time += steady::now() - t0;
        }
    }
    const double seconds = std::chrono::duration<double>(steady::now() - start).count();
    const double mean_us = replies > 0
                               ? std::chrono::duration<double, std::micro>(answered_time).count() /
                                     static_cast<double>(replies)
                               : 0.0;
    std::printf("queries %lld replies %lld lost %lld seconds %.3f qps %.1f mean_us %.1f\n", sent,
                replies, sent - replies, seconds, static_cast<double>(replies) / seconds, mean_us);
    return replies > 0 ? 0 : 1;
} catch (const std::exception& e) {
    std::fprintf(stderr, "dns_client: %s\n", e.what());
    return 2;
}
