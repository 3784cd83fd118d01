#pragma once

#include <array>
#include <asio/ip/address.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "address_rewrite.hpp"
#include "allowed_clients.hpp"
#include "answer_cache.hpp"
#include "cname_inspection.hpp"
#include "local_answer.hpp"
#include "loop_probe.hpp"
#include "message_view.hpp"
#include "peer.hpp"
#include "pending_exchange.hpp"
#include "rate_limit.hpp"
#include "refusal.hpp"
#include "send_buffer.hpp"

// What the relay decides with: the parts the service makes from the build's
// settings. What they refer to must outlive the relay.
struct relay_parts {
    asio::ip::address upstream;
    const allowed_clients& clients;
    address_rewrite rewrite;
    // Set when disallowed names are answered at once, never forwarded.
    std::optional<local_policy> local;
    // Set when answers are kept for their TTL.
    answer_cache* cache = nullptr;
    // Set when the CNAME and DNAME records of forwarded answers are decided
    // too (BLOCK_CNAMES).
    std::optional<cname_inspection> cnames = std::nullopt;
};

// What becomes of a message from a client.
struct outcome {
    enum class verdict {
        // No reply; over a stream, the connection is closed.
        drop,
        // `reply` goes back to the client.
        answer,
        // `exchange` goes to the upstream; complete() or fail() gives the reply.
        forward,
    };
    verdict what;
    // The reply's bytes, valid until the relay's next call.
    std::span<const unsigned char> reply;
    std::optional<pending_exchange> exchange;
};

// What became of the messages that came over one transport.
struct message_counts {
    std::uint64_t received = 0;
    std::uint64_t forwarded = 0;
    std::uint64_t answered_locally = 0;
    // Replies whose addresses were replaced.
    std::uint64_t rewritten = 0;
    std::uint64_t servfail = 0;
    std::uint64_t from_cache = 0;
    // Answered with a kept answer past its TTL, as the upstream failed.
    std::uint64_t stale = 0;
    // Dropped unanswered: clients not allowed, messages too short or bent,
    // responses for queries, loops.
    std::uint64_t dropped = 0;
    // Connections of clients not allowed, closed at once.
    std::uint64_t refused_connections = 0;
};

// The path of one query, whatever carried it: the checks that drop it
// unanswered, the local answer, the forwarded response checked, filtered
// and rebuilt, and the one place that turns a refusal into SERVFAIL and says
// so. It does no I/O: the transports carry what it decides.
class relay {
  public:
    using clock = std::chrono::steady_clock;

    explicit relay(relay_parts parts);

    const asio::ip::address& upstream() const { return _parts.upstream; }

    // Whether a connection from `from` may be served; when not, says so as
    // it does of a dropped message.
    bool admits(const peer& from);
    // Decides what becomes of `query` from `from`, received at `now`.
    outcome receive(const message_view& query, const peer& from, clock::time_point now);
    // The reply to `exchange` once the upstream's `response` came at `now`:
    // the response rebuilt, its addresses rewritten for a disallowed name,
    // or SERVFAIL when it cannot be relayed. `response` is the buffer the
    // exchange received it into; the rebuild reads no byte past its end.
    std::span<const unsigned char> complete(const pending_exchange& exchange,
                                            const message_view& response, clock::time_point now);
    // SERVFAIL to `exchange`, whose upstream gave no usable response by `now`.
    std::span<const unsigned char> fail(const pending_exchange& exchange, const refusal& why,
                                        clock::time_point now);
    // The reply to `joined`, a query that waited for the exchange of another
    // client's query of the same key, from `reply`, the reply that client got.
    std::span<const unsigned char> answer_joined(const pending_exchange& joined,
                                                 const message_view& reply);

    // Drops a message of `size` bytes from `from` that is not served, for
    // `why`, with the WARN line and its rate limit that every drop shares.
    void ignore(const char* why, std::size_t size, const peer& from);
    // Writes how many drops were held back, once their second is over, and
    // what the loop probe found.
    void report(clock::time_point now);
    // The loop probe to send the upstream now, if one is due; valid until
    // the next is made.
    std::optional<std::span<const unsigned char>> probe_due(clock::time_point now) {
        return _loops.due(now);
    }
    // When report() or probe_due() has something to do.
    std::optional<clock::time_point> next_report() const;

    const message_counts& counts(transport via) const { return _counts[index(via)]; }

  private:
    // `size` is that of the message, or none for a connection.
    void drop(const char* why, std::optional<std::size_t> size, const peer& from,
              clock::time_point now);
    std::span<const unsigned char> refuse(const pending_exchange& exchange, const refusal& why,
                                          clock::time_point now);
    // The answer kept for `query` from `from`, written as its reply; none on a miss.
    bool answer_from_cache(const cache_key& key, const message_view& query, const peer& from,
                           clock::time_point now);
    // A stale answer in place of the SERVFAIL `why` names, when one is kept.
    bool answer_stale(const pending_exchange& exchange, const refusal& why,
                      clock::time_point now);
    // With CNAME inspection: SERVFAIL for aliases that cannot be read, or
    // the local answer when an alias makes the response a disallowed name's
    // and the build answers those itself. Otherwise none, and `decided`
    // takes the alias's decision when one decided.
    std::optional<std::span<const unsigned char>> inspect_aliases(const pending_exchange& exchange,
                                                                  const message_view& response,
                                                                  const std::string& question,
                                                                  name_decision& decided,
                                                                  clock::time_point now);
    std::span<const unsigned char> written() const { return _send->bytes(); }
    static std::size_t index(transport via) { return via == transport::udp ? 0 : 1; }
    message_counts& counted(const peer& from) { return _counts[index(from.via)]; }

    void report_drops(clock::time_point now);

    relay_parts _parts;
    loop_probe _loops;
    rate_limit _drops;
    // 64 KiB: kept off the stack and made once.
    std::unique_ptr<send_buffer> _send;
    std::array<message_counts, 2> _counts{};
};
