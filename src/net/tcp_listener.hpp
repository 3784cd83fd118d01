#pragma once

#include <asio/ip/tcp.hpp>
#include <optional>

#include "peer.hpp"
#include "tavrin_dns/unique_fd.hpp"

// A connection as accept gave it: its socket, non-blocking, and its client.
struct accepted_connection {
    unique_fd socket;
    peer from;
};

// What one accept came to.
struct accept_outcome {
    std::optional<accepted_connection> connection;
    // The process or the system has no descriptor left for it: one must be
    // closed before the listener's next connection can be taken.
    bool out_of_descriptors = false;
};

// The TCP socket clients connect to, on the relay's address and port.
class tcp_listener {
  public:
    // Throws std::system_error naming the endpoint when it cannot be bound.
    explicit tcp_listener(const asio::ip::tcp::endpoint& local);
    // Accepts on a socket listening already (passed_sockets.hpp).
    explicit tcp_listener(unique_fd listening);

    int fd() const { return _socket.get(); }
    // The next connection waiting, if one does.
    accept_outcome accept();

  private:
    unique_fd _socket;
};
