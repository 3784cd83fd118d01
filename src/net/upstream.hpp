#pragma once

#include <chrono>
#include <stdexcept>

// What the exchanges with the upstream share, over either transport.

inline constexpr unsigned short UPSTREAM_PORT = 53;
// The whole wait for one response, discarded messages on the way included.
inline constexpr std::chrono::milliseconds UPSTREAM_DEADLINE{2000};

// The upstream did not answer in time.
class upstream_timeout : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A stop signal came while the relay waited for the upstream.
class upstream_stopped : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
