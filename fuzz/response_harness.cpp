#include "response_harness.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "image_writer.hpp"
#include "message_view.hpp"
#include "name_matcher.hpp"
#include "relay.hpp"

namespace response_harness {

reply_model::bytes query_for(const reply_model::bytes& response) {
    // ID, flags with RD, QDCOUNT 1, no records.
    reply_model::bytes query{0, 0, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
    std::copy_n(response.begin(), std::min<std::size_t>(response.size(), 2), query.begin());
    reply_model::bytes question = reply_model::plain_question(response);
    if (question.empty()) {
        question = {7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 3, 'c', 'o', 'm', 0, 0, 1, 0, 1};
    }
    query.insert(query.end(), question.begin(), question.end());
    return query;
}

namespace {

const peer CLIENT(asio::ip::make_address("127.0.0.9"), 5353, transport::udp);

// The parts of a relay with the settings the model knows, made once.
struct modelled_parts {
    std::vector<unsigned char> image = build_image(
        {reply_model::DISALLOWED.begin(), reply_model::DISALLOWED.end()}, match_image::rule::substring);
    name_matcher matcher{image};
    replacement with{IPAddress(std::to_string(reply_model::REPLACEMENT[0]) + '.' +
                               std::to_string(reply_model::REPLACEMENT[1]) + '.' +
                               std::to_string(reply_model::REPLACEMENT[2]) + '.' +
                               std::to_string(reply_model::REPLACEMENT[3])),
                     std::nullopt};
    allowed_clients every{{"any"}};
};

// A relay of its own for each input, so that none depends on the ones before.
relay modelled_relay(answer_cache* cache = nullptr) {
    static const modelled_parts parts;
    return relay(relay_parts{asio::ip::make_address("127.0.0.1"), parts.every,
                             address_rewrite(parts.matcher, parts.with, filter_mode::rewrite),
                             std::nullopt, cache});
}

std::unique_ptr<unsigned char[]> exact_copy(const reply_model::bytes& data) {
    auto copy = std::make_unique<unsigned char[]>(data.size());
    std::copy(data.begin(), data.end(), copy.get());
    return copy;
}

reply_model::bytes as_bytes(std::span<const unsigned char> reply) {
    return reply_model::bytes(reply.begin(), reply.end());
}

}  // namespace

relayed relay_reply(const reply_model::bytes& query, const reply_model::bytes& response) {
    // No TTL above the largest a record may carry is cut, so that a hit at
    // once is the reply kept, byte for byte.
    answer_cache cache(4, 0x7FFFFFFF, false);
    relay queries = modelled_relay(&cache);
    const auto now = relay::clock::now();
    const outcome decided =
        queries.receive(message_view(query.data(), query.size()), CLIENT, now);
    if (!decided.exchange) {
        std::abort();
    }
    const auto exact = exact_copy(response);
    relayed out;
    out.reply = as_bytes(
        queries.complete(*decided.exchange, message_view(exact.get(), response.size()), now));
    // The same query again, from the cache when the reply was kept.
    const outcome again = queries.receive(message_view(query.data(), query.size()), CLIENT, now);
    if (again.what == outcome::verdict::answer) {
        out.from_cache = as_bytes(again.reply);
    }
    return out;
}

reply_model::bytes servfail_reply(const reply_model::bytes& query) {
    relay queries = modelled_relay();
    const auto exact = exact_copy(query);
    const outcome decided =
        queries.receive(message_view(exact.get(), query.size()), CLIENT, relay::clock::now());
    if (!decided.exchange) {
        // Not forwarded, so never answered SERVFAIL: a response, for one.
        return {};
    }
    return as_bytes(
        queries.fail(*decided.exchange, {UPSTREAM_FAILED, "no response"}, relay::clock::now()));
}

}  // namespace response_harness
