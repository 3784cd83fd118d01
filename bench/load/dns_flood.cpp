// DNS load with a fixed number of queries in flight: the next query goes out
// as soon as one is answered or has timed out, and every answer's latency is
// kept, for its percentiles.
//   dns_flood <ipv4> <port> <query file> <max queries> <max seconds>
//             [--in-flight <n>] [--timeout <ms>] [--mix <percent>:<names>] [--seed <n>]
// 64 in flight and a 3000 ms timeout by default: longer than a server's own
// 2 s deadline, so that its SERVFAIL counts as one and not as a loss. The
// names come from the query file in turn, or as a mix (query_mix.hpp). Sends
// for at most <max seconds> and <max queries>, then waits for the queries
// still in flight until their timeout. Prints one line: queries, replies,
// lost (no reply within the timeout), the seconds it sent for, the answers
// (NOERROR or NXDOMAIN) a second within them, the mean and 99th percentile
// latency of the answers in µs, and the replies that were SERVFAIL and that
// carried another error (REFUSED, FORMERR...): a server that refuses fast
// must not pass for one that answers fast. Exits 1 when no reply came at all.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "query_file.hpp"
#include "query_mix.hpp"
#include "udp_socket.hpp"

namespace {

using steady = std::chrono::steady_clock;

constexpr std::size_t HEADER = 12;
constexpr unsigned SERVFAIL = 2;
constexpr unsigned NXDOMAIN = 3;
constexpr std::size_t IDS = 65536;

struct options {
    std::size_t in_flight = 64;
    std::chrono::milliseconds timeout{3000};
    bool mixed = false;
    unsigned percent = 0;
    std::size_t first = 0;
    std::uint32_t seed = 1;
};

options parse_options(int argc, char** argv) {
    options o;
    for (int i = 6; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--in-flight") {
            o.in_flight = std::stoul(value);
        } else if (flag == "--timeout") {
            o.timeout = std::chrono::milliseconds(std::stoi(value));
        } else if (flag == "--mix") {
            const auto colon = value.find(':');
            if (colon == std::string::npos) {
                throw std::invalid_argument("a mix is <percent>:<names>, not " + value);
            }
            o.mixed = true;
            o.percent = static_cast<unsigned>(std::stoul(value.substr(0, colon)));
            o.first = std::stoul(value.substr(colon + 1));
        } else if (flag == "--seed") {
            o.seed = static_cast<std::uint32_t>(std::stoul(value));
        } else {
            throw std::invalid_argument("unknown option: " + flag);
        }
    }
    // Half the IDs at most, so that a free one is always near.
    if (o.in_flight == 0 || o.in_flight > IDS / 2) {
        throw std::invalid_argument("--in-flight takes 1 to 32768");
    }
    return o;
}

// A query sent and not yet answered nor timed out, under its ID.
struct open_query {
    bytes query;
    steady::time_point sent;
    std::uint64_t serial = 0;
    bool open = false;
};

class flood {
  public:
    flood(const endpoint& server, query_mix names, const options& o)
        : _server(server),
          _names(std::move(names)),
          _options(o),
          _socket(endpoint("0.0.0.0", 0)),
          _by_id(IDS) {}

    void run(long long max_queries, std::chrono::duration<double> max_time) {
        const auto start = steady::now();
        const auto end = start + std::chrono::duration_cast<steady::duration>(max_time);
        _window_end = end;
        bool sending = true;
        for (;;) {
            const auto now = steady::now();
            if (sending && (_sent >= max_queries || now >= end)) {
                sending = false;
                _window_end = now;
            }
            while (sending && _open < _options.in_flight && _sent < max_queries) {
                send();
            }
            expire(now);
            if (!sending && _open == 0) {
                break;
            }
            auto until = _order.empty() ? end : _order.front().sent + _options.timeout;
            if (sending) {
                until = std::min(until, end);
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
            if (_socket.wait(std::max(left, std::chrono::milliseconds{0}))) {
                take_replies();
            }
        }
        _seconds = std::chrono::duration<double>(_window_end - start).count();
    }

    void print() {
        const auto answers = static_cast<long long>(_latencies.size());
        double mean_us = 0;
        double p99_us = 0;
        if (answers > 0) {
            const double total =
                std::accumulate(_latencies.begin(), _latencies.end(), 0.0);
            mean_us = total / static_cast<double>(answers) / 1000;
            const auto rank = (_latencies.size() * 99 + 99) / 100 - 1;
            std::nth_element(_latencies.begin(), _latencies.begin() + static_cast<long>(rank),
                             _latencies.end());
            p99_us = static_cast<double>(_latencies[rank]) / 1000;
        }
        std::printf(
            "queries %lld replies %lld lost %lld seconds %.3f qps %.1f mean_us %.1f p99_us %.1f "
            "servfail %lld errors %lld\n",
            _sent, _replies, _sent - _replies, _seconds,
            static_cast<double>(_in_window) / _seconds, mean_us, p99_us, _servfail, _errors);
    }

    bool answered() const { return _replies > 0; }

  private:
    void send() {
        while (_by_id[_next_id].open) {
            _next_id = static_cast<std::uint16_t>(_next_id + 1);
        }
        const std::uint16_t id = _next_id++;
        open_query& q = _by_id[id];
        q.query = _names.next();
        set_id(q.query, id);
        q.sent = steady::now();
        q.serial = static_cast<std::uint64_t>(_sent++);
        // A refused send counts as a lost query.
        if (_socket.send_or_lose(q.query, _server)) {
            q.open = true;
            ++_open;
            _order.push_back({id, q.serial, q.sent});
        }
    }

    // Retires the oldest queries: answered ones, and those past their timeout.
    void expire(steady::time_point now) {
        while (!_order.empty()) {
            const auto& oldest = _order.front();
            open_query& q = _by_id[oldest.id];
            const bool waiting = q.open && q.serial == oldest.serial;
            if (waiting && oldest.sent + _options.timeout > now) {
                return;
            }
            if (waiting) {
                q.open = false;
                --_open;
            }
            _order.pop_front();
        }
    }

    void take_replies() {
        while (const auto reply = _socket.try_receive()) {
            const auto now = steady::now();
            const bytes& r = reply->data;
            if (r.size() < HEADER || (r[2] & 0x80) == 0) {
                continue;
            }
            open_query& q = _by_id[static_cast<std::size_t>(r[0] << 8 | r[1])];
            // The question too: a reply that came after its timeout must not
            // pass for that of a later query under the same ID.
            if (!q.open || r.size() < q.query.size() ||
                !std::equal(q.query.begin() + HEADER, q.query.end(), r.begin() + HEADER)) {
                continue;
            }
            q.open = false;
            --_open;
            ++_replies;
            const unsigned rcode = r[3] & 0x0F;
            if (rcode == SERVFAIL) {
                ++_servfail;
            } else if (rcode != 0 && rcode != NXDOMAIN) {
                ++_errors;
            } else {
                _latencies.push_back(std::chrono::nanoseconds(now - q.sent).count());
                if (now <= _window_end) {
                    ++_in_window;
                }
            }
        }
    }

    struct sent_query {
        std::uint16_t id;
        std::uint64_t serial;
        steady::time_point sent;
    };

    const endpoint _server;
    query_mix _names;
    const options _options;
    const udp_socket _socket;
    std::vector<open_query> _by_id;
    std::uint16_t _next_id = 0;
    // In the order they were sent, which with one timeout is the order they expire.
    std::deque<sent_query> _order;
    std::size_t _open = 0;
    long long _sent = 0;
    long long _replies = 0;
    long long _servfail = 0;
    long long _errors = 0;
    long long _in_window = 0;
    // Of the answers.
    std::vector<long long> _latencies;
    steady::time_point _window_end;
    double _seconds = 0;
};

}  // namespace

int main(int argc, char** argv) try {
    if (argc < 6 || argc % 2 != 0) {
        std::fprintf(stderr,
                     "usage: %s <ipv4> <port> <query file> <max queries> <max seconds> "
                     "[--in-flight <n>] [--timeout <ms>] [--mix <percent>:<names>] "
                     "[--seed <n>]\n",
                     argv[0]);
        return 2;
    }
    const endpoint server(argv[1], static_cast<std::uint16_t>(std::stoi(argv[2])));
    if (server.family() != AF_INET) {
        throw std::invalid_argument(std::string("not an IPv4 address: ") + argv[1]);
    }
    const options o = parse_options(argc, argv);
    auto pool = read_queries(argv[3]);
    flood run(server,
              o.mixed ? query_mix(std::move(pool), o.percent, o.first, o.seed)
                      : query_mix(std::move(pool)),
              o);
    run.run(std::stoll(argv[4]), std::chrono::duration<double>(std::stod(argv[5])));
    run.print();
    return run.answered() ? 0 : 1;
} catch (const std::exception& e) {
    std::fprintf(stderr, "dns_flood: %s\n", e.what());
    return 2;
}
