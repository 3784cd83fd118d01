#include "relay.hpp"

#include <asio/ip/address.hpp>
#include <cstdint>
#include <exception>

#include "filter.hpp"
#include "local_answer.hpp"
#include "records.hpp"
#include "refusal.hpp"
#include "reply.hpp"
#include "servfail.hpp"
#include "settings.hpp"
#include "vorn/std/logging.hpp"

namespace {

constexpr std::chrono::seconds DROP_LINES_EVERY{1};
constexpr const char* NOT_ALLOWED = "not an allowed client";

// Whether the message has no question, or its first one lies within it.
bool question_walks(const unsigned char* message, std::size_t size) {
    return read_u16(message + QDCOUNT_AT) == 0 ||
           question::walk_at(message, size, DNS_HEADER_END).fault == wire_fault::none;
}

}  // namespace

relay::relay()
    : _upstream(DNS_SERVER_IP()),
      _clients(ALLOWED_CLIENTS()),
      _loops(asio::ip::make_address(_upstream)),
      _drops(DROP_LINES_EVERY),
      _state(std::make_unique<buffers>()) {
    built_in_replacement();
}

bool relay::admits(const peer& from) {
    if (_clients.allows(from.address)) {
        return true;
    }
    drop(NOT_ALLOWED, std::nullopt, from, clock::now());
    return false;
}

bool relay::serve(const unsigned char* message, std::size_t size, const peer& from,
                  upstream_exchange exchange) {
    const auto now = clock::now();
    // Where the kernel's address filter is off (a container's seccomp
    // policy refusing bpf()), this is what keeps the relay from being an
    // open resolver.
    if (!_clients.allows(from.address)) {
        drop(NOT_ALLOWED, size, from, now);
        return false;
    }
    if (size < DNS_HEADER_END) {
        drop("too short for a DNS header", size, from, now);
        return false;
    }
    // A response forwarded as a query would be answered, and two relays (or
    // a relay and any UDP echo) would bounce one datagram between them for ever.
    if ((message[FLAGS_AT] & FLAG_QR) != 0) {
        drop("QR is set, so it is a response", size, from, now);
        return false;
    }
    // Over TCP, a message that is no query means the stream has lost its
    // boundaries: the caller closes it instead of asking the upstream.
    if (from.via == transport::tcp && !question_walks(message, size)) {
        drop("its question cannot be read", size, from, now);
        return false;
    }
    if (_loops.returned(from, message, size, now)) {
        drop("it is a query of the relay's own, back from its upstream: a forwarding loop", size,
             from, now);
        return false;
    }
    const std::uint16_t questions = read_u16(message + QDCOUNT_AT);
    VORN_LOG(INFO, "Bytes received: %d with %d questions", static_cast<int>(size),
             static_cast<int>(questions));
    // With BLOCK_ADS, a disallowed name never reaches the upstream.
    if (answer_locally(message, size, _state->send)) {
        return true;
    }

    std::size_t out_bytes = 0;
    exchange_source sent_from;
    try {
        out_bytes = exchange(_upstream, message, size, _state->response, sent_from);
    } catch (const std::exception& e) {
        _loops.exchanged(message, size, sent_from, clock::now());
        refuse(message, size, from, {UPSTREAM_FAILED, e.what()});
        return true;
    }
    _loops.exchanged(message, size, sent_from, clock::now());
    if (const auto refused = build_reply(_state->response.data(), out_bytes, _state->send)) {
        refuse(message, size, from, *refused);
    }
    return true;
}

void relay::refuse(const unsigned char* query, std::size_t size, const peer& from,
                   const refusal& why) {
    VORN_LOG(WARN, "SERVFAIL to %s: %s: %s", describe(from).c_str(), why.stage, why.fault.c_str());
    build_servfail(query, size, _state->send);
}

void relay::ignore(const char* why, std::size_t size, const peer& from) {
    drop(why, size, from, clock::now());
}

void relay::drop(const char* why, std::optional<std::size_t> size, const peer& from,
                 clock::time_point now) {
    report_drops(now);
    if (!_drops.admit(now)) {
        return;
    }
    if (size) {
        VORN_LOG(WARN, "Ignoring %d bytes from %s: %s", static_cast<int>(*size),
                 describe(from).c_str(), why);
    } else {
        VORN_LOG(WARN, "Ignoring a connection from %s: %s", describe(from).c_str(), why);
    }
}

void relay::report_drops(clock::time_point now) {
    if (const std::uint64_t held = _drops.take_held(now)) {
        VORN_LOG(WARN, "Ignored %d more messages in the last second", static_cast<int>(held));
    }
}
