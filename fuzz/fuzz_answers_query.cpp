// Which responses the exchanges take as the answer to their query, for any
// pair of messages: exactly those with the query's ID, QR set and, when the
// response's first question can be read, the query's question, its name
// compared without regard to ASCII letter case; as the independent model of
// a reply judges it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "message_view.hpp"
#include "reply_model.hpp"
#include "response_match.hpp"

namespace {

using bytes = std::vector<unsigned char>;

unsigned char folded(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// The first question of `message` when it lies within it, QTYPE and QCLASS
// included; empty when it has none to read.
bytes readable_question(const bytes& message) {
    if (message.size() < 12 || (message[4] == 0 && message[5] == 0)) {
        return {};
    }
    return reply_model::plain_question(message);
}

bool same_question(const bytes& a, const bytes& b) {
    if (a.size() != b.size()) {
        return false;
    }
    const std::size_t name = a.size() - 4;
    return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(name), b.begin(),
                      [](unsigned char x, unsigned char y) { return folded(x) == folded(y); }) &&
           std::equal(a.end() - 4, a.end(), b.end() - 4);
}

std::unique_ptr<unsigned char[]> exact_copy(const bytes& data) {
    auto copy = std::make_unique<unsigned char[]>(data.size());
    std::copy(data.begin(), data.end(), copy.get());
    return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bytes query = input.ConsumeBytes<unsigned char>(input.ConsumeIntegralInRange<std::size_t>(0, 300));
    const bytes response = input.ConsumeRemainingBytes<unsigned char>();
    const auto q = exact_copy(query);
    const auto r = exact_copy(response);
    const bool taken = answers_query(message_view(q.get(), query.size()),
                                     message_view(r.get(), response.size()));

    bool expected = response.size() > 2 && query.size() > 1 && query[0] == response[0] &&
                    query[1] == response[1] && (response[2] & 0x80) != 0;
    if (expected) {
        const bytes answered = readable_question(response);
        expected = answered.empty() || same_question(readable_question(query), answered);
    }
    if (taken != expected) {
        std::abort();
    }
    return 0;
}
