#pragma once

#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "message_framer.hpp"
#include "message_view.hpp"
#include "tavrin_dns/unique_fd.hpp"
#include "upstream.hpp"

// One query's exchange with the upstream over TCP: a fresh connection to
// port 53, the query behind its two-byte length, and the response read
// behind its own. Nothing on it waits: the caller waits for fd() to be ready
// for events(), blocking (wait_for_response) or in the loop's epoll set, and
// advance() moves it on as far as the socket allows. A response that
// answers_query does not take (another ID or question) is skipped and the
// next one read; the one it takes is refused when the stream ends inside it
// or more bytes follow it.
class tcp_exchange {
  public:
    // Starts connecting to `upstream`. The bytes of `query` must outlive the
    // exchange. Throws std::length_error for a query past 65535 bytes, which
    // has no TCP length, or the socket's error.
    tcp_exchange(const asio::ip::address& upstream, const message_view& query);

    int fd() const { return _socket.get(); }
    // EPOLLOUT while it connects and sends, EPOLLIN while it receives.
    std::uint32_t events() const;
    // The response, read into `buffer`, once it has come whole; nothing
    // before. Throws std::runtime_error or the socket's error when the
    // exchange fails.
    std::optional<message_view> advance(std::span<unsigned char> buffer);
    // Why it failed when its deadline passes, as far as it came.
    const char* late() const;

  private:
    enum class stage { connecting, sending, receiving };

    void finish_connect();
    void send_query();
    std::optional<message_view> receive(std::span<unsigned char> buffer);

    unique_fd _socket;
    message_view _query;
    // RFC 7766 8: the length and the message in one write, so in one segment.
    std::vector<unsigned char> _framed;
    std::size_t _sent = 0;
    message_framer _in;
    stage _stage = stage::connecting;
};
