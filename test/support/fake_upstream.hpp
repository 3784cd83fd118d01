#pragma once

#include <chrono>
#include <optional>

#include "udp_socket.hpp"

// The upstream resolver on 127.0.0.1 port 53, answering as each test scripts
// it. The relay's loop probes are not the test's: they are read and left
// unanswered, as an upstream without a loop leaves them.
class fake_upstream {
  public:
    fake_upstream();

    // The next query the relay forwards; throws when none arrives in time.
    datagram next_query() const;
    // The next query the relay forwards within `timeout`, if it does.
    std::optional<datagram> next_query_within(std::chrono::milliseconds timeout) const;
    // Sends `response` from port 53 to the socket that forwarded `query`.
    void answer(const datagram& query, const bytes& response) const;

  private:
    udp_socket socket_;
};
