#pragma once

#include <chrono>
#include <optional>

#include "cache_key.hpp"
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
    // What its answer is kept for, with the answer cache.
    std::optional<cache_key> key;
};
