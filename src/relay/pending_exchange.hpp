#pragma once

#include <chrono>

#include "message_view.hpp"
#include "peer.hpp"

// A query the relay forwards, from the moment it leaves for the upstream
// until its answer or its refusal goes back to the client.
struct pending_exchange {
    message_view query;
    // Who asked, and over which transport.
    peer client;
    // When the upstream's response is given up for.
    std::chrono::steady_clock::time_point deadline;
};
