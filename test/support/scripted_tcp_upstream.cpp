/*
 * Plays one TCP exchange in a thread started after the socket listens. That thread writes
 * `received_` and `fault_` without a lock, so they may be read only after finish has joined it.
 */
#include "scripted_tcp_upstream.hpp"

#include <chrono>

#include "dns_builder.hpp"
#include "tcp_stream.hpp"

scripted_tcp_upstream::scripted_tcp_upstream(script s)
    : server_(std::make_unique<tcp_server_socket>(endpoint("127.0.0.1", 53))),
      thread_([this, s = std::move(s)] { run(s); }) {}

void scripted_tcp_upstream::run(const script& s) try {
    const tcp_stream relay = server_->accept();
    received_ = dns::framed(relay.receive_message());
    for (const bytes& w : s.writes) {
        relay.send(w);
    }
    if (!s.close_after) {
        relay.closed_within(std::chrono::milliseconds{5000});
    }
} catch (const std::exception& e) {
    // An exception leaving the thread would end the whole program.
    fault_ = e.what();
}

scripted_tcp_upstream::~scripted_tcp_upstream() {
    finish();
}

void scripted_tcp_upstream::finish() {
    if (thread_.joinable()) {
        thread_.join();
    }
}
