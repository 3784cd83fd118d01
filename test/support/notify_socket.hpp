#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "temp_dir.hpp"
#include "udp_socket.hpp"
#include "tavrin_dns/unique_fd.hpp"

// A service manager's notification socket of the test's own: a Unix datagram
// socket in a fresh directory, named by NOTIFY_SOCKET while it lives, so that
// the test process and the programs it starts report to it.
class notify_socket {
  public:
    notify_socket();
    notify_socket(const notify_socket&) = delete;
    notify_socket& operator=(const notify_socket&) = delete;
    // Unsets NOTIFY_SOCKET.
    ~notify_socket();

    // The next notification; throws when none arrives within `timeout`.
    std::string receive(std::chrono::milliseconds timeout = DATAGRAM_WAIT) const;
    // The notifications that have come and not been received yet, without waiting.
    std::vector<std::string> received() const;

  private:
    // Whether a notification has come, or comes within `timeout`.
    bool wait(std::chrono::milliseconds timeout) const;

    temp_dir dir_;
    unique_fd fd_;
};
