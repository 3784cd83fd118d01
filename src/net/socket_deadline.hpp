#pragma once

#include <chrono>

// Makes the next blocking call on `fd` that `option` times (SO_RCVTIMEO for
// receives, SO_SNDTIMEO for connect and sends) give up at `deadline`; false
// when it has passed. A receive that waits in the socket wakes sooner than
// one woken by epoll first.
bool give_up_at(int fd, int option, std::chrono::steady_clock::time_point deadline);
