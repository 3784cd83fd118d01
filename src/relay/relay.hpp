#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "client_filter.hpp"
#include "loop_guard.hpp"
#include "peer.hpp"
#include "rate_limit.hpp"
#include "refusal.hpp"
#include "send_buffer.hpp"
#include "tavrin_dns/constants.hpp"

// One exchange with the upstream over one transport: sends `query` to
// `upstream`, says in `sent_from` where it left from as soon as it has, and
// returns the length of the response it writes into `response`; throws when
// there is none to take.
using upstream_exchange = std::size_t (*)(const std::string& upstream, const unsigned char* query,
                                          std::size_t size, datagram& response,
                                          exchange_source& sent_from);

// The path of one query, whatever carried it: the checks that drop it
// unanswered, the exchange with the upstream, the reply, and the one place
// that turns a refusal into SERVFAIL and says so.
class relay {
  public:
    using clock = std::chrono::steady_clock;

    // Parses every built-in setting it uses, so that a bad one stops the
    // relay before it serves.
    relay();

    // Whether a connection from `from` may be served; when not, says so as
    // it does of a dropped message.
    bool admits(const peer& from);
    // Serves `size` bytes from `from`, asking the upstream through
    // `exchange`. True when reply() holds the answer to send back; false when
    // the message is dropped without one.
    bool serve(const unsigned char* message, std::size_t size, const peer& from,
               upstream_exchange exchange);
    const send_buffer& reply() const { return _state->send; }
    // Drops a message of `size` bytes from `from` that is not served, for
    // `why`, with the WARN line and its rate limit that every drop shares.
    void ignore(const char* why, std::size_t size, const peer& from);

    // Writes how many drops were held back, once their second is over.
    void report_drops(clock::time_point now);
    // When report_drops has a count to write, while drops are held back.
    std::optional<clock::time_point> next_report() const { return _drops.due(); }

  private:
    // `size` is that of the message, or none for a connection.
    void drop(const char* why, std::optional<std::size_t> size, const peer& from,
              clock::time_point now);
    void refuse(const unsigned char* query, std::size_t size, const peer& from, const refusal& why);

    std::string _upstream;
    const client_filter& _clients;
    loop_guard _loops;
    rate_limit _drops;
    // 128 KiB: kept off the stack and made once.
    struct buffers {
        datagram response{};
        send_buffer send;
    };
    std::unique_ptr<buffers> _state;
};
