#include "fake_upstream.hpp"

fake_upstream::fake_upstream() : socket_(endpoint("127.0.0.1", 53)) {}

datagram fake_upstream::next_query() const {
    return socket_.receive();
}

std::optional<datagram> fake_upstream::next_query_within(std::chrono::milliseconds timeout) const {
    if (!socket_.wait(timeout)) {
        return std::nullopt;
    }
    return socket_.try_receive();
}

void fake_upstream::answer(const datagram& query, const bytes& response) const {
    socket_.send_to(response, query.from);
}
