#include "fake_upstream.hpp"

#include <algorithm>

#include "dns_builder.hpp"

namespace {

// The relay asks its upstream for a name under this suffix now and then, to
// find a forwarding loop; the tests script what its clients ask.
bool is_probe(const bytes& query) {
    static const bytes suffix = dns::name("tavrin-probe.invalid");
    return std::search(query.begin(), query.end(), suffix.begin(), suffix.end()) != query.end();
}

}  // namespace

fake_upstream::fake_upstream() : socket_(endpoint("127.0.0.1", 53)) {}

datagram fake_upstream::next_query() const {
    for (;;) {
        datagram query = socket_.receive();
        if (!is_probe(query.data)) {
            return query;
        }
    }
}

std::optional<datagram> fake_upstream::next_query_within(std::chrono::milliseconds timeout) const {
    while (socket_.wait(timeout)) {
        if (auto query = socket_.try_receive(); query && !is_probe(query->data)) {
            return query;
        }
    }
    return std::nullopt;
}

void fake_upstream::answer(const datagram& query, const bytes& response) const {
    socket_.send_to(response, query.from);
}
