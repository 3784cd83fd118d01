// Closed-loop DNS load over TCP: one query in flight at a time, each behind
// its two-byte length, `per connection` queries on a connection before it is
// closed and the next one opened (1: a connection per query, as dig +tcp does).
//   tcp_client <ipv4> <port> <query file> <max queries> <max seconds> <per connection> [timeout ms]
// Prints one line as dns_client does: queries, replies, lost, seconds, qps and
// mean latency in µs. Exits 1 when no reply came at all.
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "dns_builder.hpp"
#include "query_file.hpp"
#include "tcp_stream.hpp"

namespace {

using steady = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) try {
    if (argc < 7 || argc > 8) {
        std::fprintf(stderr,
                     "usage: %s <ipv4> <port> <query file> <max queries> <max seconds> "
                     "<per connection> [timeout ms]\n",
                     argv[0]);
        return 2;
    }
    const endpoint server(argv[1], static_cast<std::uint16_t>(std::stoi(argv[2])));
    auto queries = read_queries(argv[3]);
    const long long max_queries = std::stoll(argv[4]);
    const std::chrono::duration<double> max_time(std::stod(argv[5]));
    const long long per_connection = std::stoll(argv[6]);
    const std::chrono::milliseconds timeout(argc == 8 ? std::stoi(argv[7]) : 1000);
    if (per_connection < 1) {
        throw std::invalid_argument("per connection must be 1 or more");
    }

    long long sent = 0;
    long long replies = 0;
    long long on_this_one = 0;
    std::unique_ptr<tcp_stream> connection;
    std::chrono::nanoseconds answered_time{0};
    unsigned id = 0;
    const auto start = steady::now();
    const auto end = start + std::chrono::duration_cast<steady::duration>(max_time);
    while (sent < max_queries && steady::now() < end) {
        auto& query = queries[static_cast<std::size_t>(sent) % queries.size()];
        set_id(query, ++id);
        const auto t0 = steady::now();
        ++sent;
        // A refused connection, a timeout or a reply of another ID counts as
        // a lost query, and the next one opens a fresh connection.
        try {
            if (!connection) {
                connection = std::make_unique<tcp_stream>(server);
                on_this_one = 0;
            }
            connection->send(dns::framed(query));
            const bytes reply = connection->receive_message(timeout);
            if (reply.size() < 3 || reply[0] != query[0] || reply[1] != query[1] ||
                (reply[2] & 0x80) == 0) {
                throw std::runtime_error("not the reply");
            }
            ++replies;
            answered_time += steady::now() - t0;
            if (++on_this_one == per_connection) {
                connection.reset();
            }
        } catch (const std::exception&) {
            connection.reset();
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
    std::fprintf(stderr, "tcp_client: %s\n", e.what());
    return 2;
}
