#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <unordered_map>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "epoll_set.hpp"
#include "pending_exchange.hpp"
#include "relay.hpp"
#include "tavrin_dns/constants.hpp"
#include "tcp_exchange.hpp"
#include "udp_exchange.hpp"
#include "udp_listener.hpp"

// Where a forwarded query's reply goes back: to a UDP client from the
// address it asked, or on a TCP connection.
struct reply_route {
    client udp;
    std::uint64_t tcp_key = 0;
};

// A reply ready for its client, valid until the relay's next call.
struct finished_exchange {
    transport via;
    reply_route route;
    std::span<const unsigned char> reply;
};

// The exchanges with the upstream that are open at once, each on a socket of
// its own waited for in the loop's epoll set, with its own deadline; the
// deadlines and resend times sit in one heap, and the loop's wait ends at the
// earliest. A datagram lost on the way costs a resend on the same socket,
// not the deadline: UDP queries are sent again after a retry time that
// follows the answers' round trips, at most twice; the first answer that
// passes the checks wins.
class in_flight {
  public:
    using clock = std::chrono::steady_clock;
    // Takes each reply as it is ready; it is valid during the call.
    using reply_sink = std::function<void(const finished_exchange&)>;

    // Keys of the exchanges' sockets in the epoll set: this bit and a slot.
    static constexpr std::uint64_t KEY_BIT = std::uint64_t{1} << 62;

    in_flight(std::size_t limit, epoll_set& waits, relay& queries, reply_sink deliver);

    // Whether the limit is reached: exchanges open and queries waiting for
    // one of them together.
    bool full() const { return _taken == _slots.size(); }

    // Forwards `exchange` as relay::receive made it, over the transport its
    // client came by; its reply goes by `route`. A query whose answer another
    // client's exchange is asking for already waits for that one instead
    // (with the answer cache, whose key tells). An exchange that cannot
    // start (no descriptor left, the send refused) is answered at once.
    // Needs room: not full().
    void start(const pending_exchange& exchange, const reply_route& route);
    static bool owns(std::uint64_t key) { return (key & KEY_BIT) != 0; }
    // Moves the exchange of `key`, whose socket is ready, on; answers it once
    // its response has come.
    void handle(std::uint64_t key);
    // Answers SERVFAIL every exchange whose deadline has passed as of `now`,
    // and resends those whose retry time has come.
    void expire(clock::time_point now);
    // The earliest deadline or retry time, while exchanges are open.
    std::optional<clock::time_point> due();
    // Answers SERVFAIL every query still in flight as the relay stops;
    // returns how many.
    std::size_t stop();

  private:
    // A query that waits for another's exchange, with its own bytes.
    struct joined {
        std::vector<unsigned char> query;
        pending_exchange pending;
        reply_route route;
    };
    struct slot {
        std::uint32_t generation = 0;
        bool open = false;
        // The query's bytes, which the exchange and the view read.
        std::vector<unsigned char> query;
        std::optional<pending_exchange> pending;
        reply_route route;
        std::variant<std::monostate, udp_exchange, tcp_exchange> exchange;
        std::uint32_t events = 0;
        clock::time_point sent;
        std::optional<clock::time_point> resend_at;
        int resends = 0;
        std::vector<joined> waiting;
    };
    using timer = std::pair<clock::time_point, std::uint64_t>;

    std::uint64_t key_of(std::size_t index) const;
    slot* find(std::uint64_t key);
    // The open exchange that asks for the answer `exchange` needs, if any.
    slot* asking_for(const pending_exchange& exchange);
    clock::time_point next_time(const slot& s) const;
    void schedule(std::size_t index);
    // Hands `reply` to the client of slot `index` and to those waiting for
    // it, and closes the slot.
    void finish(std::size_t index, std::span<const unsigned char> reply);
    void fail(std::size_t index, const char* why);
    void resend(std::size_t index, clock::time_point now);
    void learn_round_trip(clock::duration sample);
    clock::duration retry_time() const;

    epoll_set& _waits;
    relay& _queries;
    reply_sink _deliver;
    std::vector<slot> _slots;
    std::vector<std::size_t> _free;
    std::size_t _taken = 0;
    // The open exchanges by the hash of their cache keys.
    std::unordered_multimap<std::uint64_t, std::size_t> _by_key;
    std::priority_queue<timer, std::vector<timer>, std::greater<>> _timers;
    // The smoothed round trip of the answers that came to a first send, and
    // its mean variation.
    std::optional<clock::duration> _round_trip;
    clock::duration _variation{};
    // 128 KiB: kept off the stack and made once.
    std::unique_ptr<datagram> _response;
};
