#pragma once

#include <asio/buffer.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "exchange_wait.hpp"
#include "message_view.hpp"
#include "tavrin_dns/unique_fd.hpp"
#include "upstream.hpp"

// One query's exchange with the upstream over UDP, on a socket of its own
// (a fresh source port for every query, RFC 5452 10). Nothing on it waits:
// the caller waits for fd() to turn readable, blocking (wait_for_response)
// or among others in the loop's epoll set.
class udp_exchange {
  public:
    // Sends `query`, whose bytes must outlive the exchange, to `upstream`
    // port 53. Throws the socket's error.
    udp_exchange(const asio::ip::address& upstream, const message_view& query);

    int fd() const { return _socket.get(); }
    // What fd() is waited for.
    std::uint32_t events() const;
    // Sends the query again, as it was, after a datagram was lost.
    void resend() const;
    // The upstream's response, once a datagram from its address and port
    // that answers the query (answers_query) has come, read into `buffer`;
    // any other is discarded. Nothing while none has.
    std::optional<message_view> advance(std::span<unsigned char> buffer) const;
    // Why it failed when its deadline passes.
    const char* late() const { return "no response from the upstream within 2 seconds"; }

  private:
    unique_fd _socket;
    asio::ip::udp::endpoint _upstream;
    message_view _query;
};

// The upstream exchange in the form the relay's codec names it: `host` as
// text, the response's length in `out_size`. The relay runs udp_exchange.
template <typename IN, typename OUT>
void sendUDPMessage(const std::string& host, const IN& in, std::size_t in_size, OUT& out,
                    std::size_t& out_size) {
    const auto buffer = asio::buffer(out);
    const message_view query(&in[0], in_size);
    udp_exchange exchange(asio::ip::make_address(host), query);
    out_size = wait_for_response(exchange, std::chrono::steady_clock::now() + UPSTREAM_DEADLINE,
                                 {static_cast<unsigned char*>(buffer.data()), buffer.size()})
                   .size();
}
