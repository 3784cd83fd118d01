#pragma once

#include <asio/buffer.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>
#include <cstddef>
#include <span>
#include <string>

#include "message_view.hpp"
#include "upstream.hpp"

// The exchange of a query that came over UDP: sends `query` to `upstream`
// port 53 from a fresh IPv4 socket, says in `sent_from` where it left from as
// soon as it has, and waits for the response into `response`. Only a
// datagram from that address and port that answers the query
// (answers_query) counts; others are discarded. Throws upstream_timeout
// after UPSTREAM_DEADLINE, upstream_stopped when a stop signal comes first,
// or the socket's error.
message_view exchange_over_udp(const asio::ip::address& upstream, const message_view& query,
                               std::span<unsigned char> response, exchange_source& sent_from);

// The upstream exchange in the form the relay's codec names it: `host` as
// text, the response's length in `out_size`. The relay calls exchange_over_udp.
template <typename IN, typename OUT>
void sendUDPMessage(const std::string& host, const IN& in, std::size_t in_size, OUT& out,
                    std::size_t& out_size) {
    const auto buffer = asio::buffer(out);
    exchange_source unused;
    out_size = exchange_over_udp(asio::ip::make_address(host), message_view(&in[0], in_size),
                                 {static_cast<unsigned char*>(buffer.data()), buffer.size()},
                                 unused)
                   .size();
}
