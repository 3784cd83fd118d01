#pragma once

#include <sys/epoll.h>

#include <array>
#include <cstdint>
#include <span>

#include "tavrin_dns/unique_fd.hpp"

// The descriptors the loop waits for, each with the key its events come back
// with. Level-triggered: a descriptor is reported for as long as it is ready.
// A descriptor leaves the set when it is closed.
class epoll_set {
  public:
    epoll_set();

    void add(int fd, std::uint32_t events, std::uint64_t key);
    void change(int fd, std::uint32_t events, std::uint64_t key);
    // Adds a descriptor the loop does not own, such as standard output;
    // false when it is of a kind epoll cannot wait for (a regular file).
    bool add_if_waitable(int fd, std::uint32_t events, std::uint64_t key);
    void remove(int fd);
    // The events of the descriptors that are ready, once one is or
    // `timeout_ms` has passed (-1: no timeout); none when a signal came.
    std::span<const epoll_event> wait(int timeout_ms);

  private:
    void control(int operation, int fd, std::uint32_t events, std::uint64_t key);

    unique_fd _fd;
    std::array<epoll_event, 64> _ready{};
};
