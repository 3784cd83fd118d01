#include "response_harness.hpp"

#include <algorithm>
#include <memory>

#include "reply.hpp"
#include "send_buffer.hpp"
#include "servfail.hpp"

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

// One buffer for the process: every build starts its reply afresh.
const send_buffer& shared_send_buffer() {
    static const auto send = std::make_unique<send_buffer>();
    return *send;
}

std::unique_ptr<unsigned char[]> exact_copy(const reply_model::bytes& data) {
    auto copy = std::make_unique<unsigned char[]>(data.size());
    std::copy(data.begin(), data.end(), copy.get());
    return copy;
}

reply_model::bytes written(const send_buffer& send) {
    return reply_model::bytes(send.data(), send.data() + send.size());
}

}  // namespace

reply_model::bytes relay_reply(const reply_model::bytes& query,
                               const reply_model::bytes& response) {
    const auto exact = exact_copy(response);
    if (build_reply(exact.get(), response.size(), shared_send_buffer())) {
        build_servfail(query.data(), query.size(), shared_send_buffer());
    }
    return written(shared_send_buffer());
}

reply_model::bytes servfail_reply(const reply_model::bytes& query) {
    const auto exact = exact_copy(query);
    build_servfail(exact.get(), query.size(), shared_send_buffer());
    return written(shared_send_buffer());
}

}  // namespace response_harness
