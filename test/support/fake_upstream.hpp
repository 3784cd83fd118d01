#pragma once

#include "udp_socket.hpp"

// The upstream resolver on 127.0.0.1 port 53, answering as each test scripts it.
class fake_upstream {
  public:
    fake_upstream();

    // The next query the relay forwards; throws when none arrives in time.
    datagram next_query() const;
    // Sends `response` from port 53 to the socket that forwarded `query`.
    void answer(const datagram& query, const bytes& response) const;

  private:
    udp_socket socket_;
};
