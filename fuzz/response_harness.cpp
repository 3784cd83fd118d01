#include "response_harness.hpp"

#include <algorithm>
#include <memory>

#include "reply.hpp"
#include "send_buffer.hpp"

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

reply_model::bytes relay_reply(const reply_model::bytes& query,
                               const reply_model::bytes& response) {
    // One buffer for the process: build_reply starts every reply afresh.
    static const auto send = std::make_unique<send_buffer>();
    const auto exact = std::make_unique<unsigned char[]>(response.size());
    std::copy(response.begin(), response.end(), exact.get());
    build_reply(query.data(), query.size(), exact.get(), response.size(), *send);
    return reply_model::bytes(send->data(), send->data() + send->size());
}

}  // namespace response_harness
