#pragma once

#include <chrono>
#include <cstddef>

#include "bytes.hpp"
#include "tavrin_dns/unique_fd.hpp"
#include "udp_socket.hpp"

// One end of a TCP connection of the test programs. Every wait is bounded.
class tcp_stream {
  public:
    // Connects to `to`; throws when refused. With `receive_buffer`, the
    // socket takes that much before the sender must wait.
    explicit tcp_stream(const endpoint& to, int receive_buffer = 0);
    explicit tcp_stream(unique_fd connected) : fd_(std::move(connected)) {}

    // Writes all of `data`, however it is cut into segments.
    void send(const bytes& data) const;
    // The next message behind its two-byte length; throws when it has not
    // come whole within `timeout` or the stream ends first.
    bytes receive_message(std::chrono::milliseconds timeout = DATAGRAM_WAIT) const;
    // `count` bytes, or fewer when the stream ends first; throws at `timeout`.
    bytes receive(std::size_t count, std::chrono::milliseconds timeout = DATAGRAM_WAIT) const;
    // Whether the other end closes (or resets) the stream within `timeout`,
    // with no byte before.
    bool closed_within(std::chrono::milliseconds timeout) const;
    // Ends the sending side; the other end reads the end of the stream.
    void shut_down_sending() const;

    endpoint local() const;
    endpoint remote() const;

  private:
    unique_fd fd_;
};

// A TCP socket listening on a local endpoint.
class tcp_server_socket {
  public:
    explicit tcp_server_socket(const endpoint& local);

    // The next connection; throws when none comes within `timeout`.
    tcp_stream accept(std::chrono::milliseconds timeout = DATAGRAM_WAIT) const;
    // Whether a connection waits or comes within `timeout`.
    bool wait(std::chrono::milliseconds timeout) const;

  private:
    unique_fd fd_;
};
