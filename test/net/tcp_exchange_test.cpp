// The exchange over TCP against an upstream scripted in a thread, on
// loopback in a network namespace of the test's own.
#include "tcp_exchange.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "dns_builder.hpp"
#include "exchange_wait.hpp"
#include "message_view.hpp"
#include "private_network.hpp"
#include "scripted_tcp_upstream.hpp"
#include "skip_or_fail.hpp"

namespace {

using namespace dns;
using std::chrono::milliseconds;

constexpr std::uint16_t ID = 0x7a7a;
const bytes WWW = name("www.example.com");
const bytes QUERY = query(ID, WWW);
const asio::ip::address LOOPBACK = asio::ip::make_address("127.0.0.1");
const bytes ANSWER =
    message(ID, question(WWW)).answer(record(TO_QNAME, A, 300, ipv4(192, 0, 2, 1))).encode();

// Longer than the first read's buffer.
bytes long_answer() {
    // Each record is 12 bytes of owner pointer and fixed fields, then a length byte of 250 and 250
    // letters: 263 bytes. Forty of them behind the 33 bytes of header and question make 10,553.
    // The letter changes from record to record, so pieces put together in the wrong order show in
    // the comparison.
    message m(ID, question(WWW));
    for (int i = 0; i < 40; ++i) {
        m.answer(record(TO_QNAME, TXT, 300, cat({bytes{250}, bytes(250, 'a' + i % 26)})));
    }
    return m.encode();
}

// One upstream script and how the exchange must end. `fault` is read only when `taken` is empty.
struct exchange_case {
    const char* name;
    scripted_tcp_upstream::script upstream;
    std::optional<bytes> taken;  // none: the exchange fails, saying `fault`
    const char* fault = "";
};

void PrintTo(const exchange_case& c, std::ostream* out) {
    *out << c.name;
}

// In each script the inner list holds the upstream's writes in order, and the flag behind it
// closes the connection after the last one. Without the flag the connection stays open, so the
// exchange has to end by itself.
std::vector<exchange_case> exchange_cases() {
    const bytes framed_answer = framed(ANSWER);
    std::vector<bytes> byte_by_byte;
    for (const unsigned char b : framed_answer) {
        byte_by_byte.push_back({b});
    }
    // Overwrites the first two bytes, the ID, with 0x7a7b and leaves the question right;
    // other_name below does the reverse, so each of the two checks is tested alone.
    const bytes other_id = patched(ANSWER, 0, u16(ID + 1));
    const bytes other_name = message(ID, question(name("other.example.com"))).encode();
    const bytes longer = long_answer();
    // The answer is 49 bytes long, 51 with its length in front. Cut to 20, it promises 49 bytes
    // and brings 18 before the connection closes.
    return {
        {"whole_response", {{framed_answer}}, ANSWER},
        {"length_apart_from_the_message", {{u16(ANSWER.size()), ANSWER}}, ANSWER},
        {"a_byte_a_write", {byte_by_byte}, ANSWER},
        {"longer_than_the_first_read", {{framed(longer)}}, longer},
        {"response_then_close", {{framed_answer}, true}, ANSWER},
        // Others are skipped, as datagrams that are not the answer are.
        {"other_id_then_the_answer", {{framed(other_id), framed_answer}}, ANSWER},
        {"other_question_then_the_answer", {{cat({framed(other_name), framed_answer})}}, ANSWER},
        {"closed_at_once", {{}, true}, std::nullopt, "without a response"},
        {"closed_inside_the_length", {{bytes{0x00}}, true}, std::nullopt, "inside its response"},
        {"closed_inside_the_message",
         {{truncated(framed_answer, 20)}, true},
         std::nullopt,
         "inside its response"},
        {"byte_behind_the_response",
         {{cat({framed_answer, bytes{0x00}})}},
         std::nullopt,
         "more bytes follow"},
        {"second_response_behind_it",
         {{cat({framed_answer, framed_answer})}},
         std::nullopt,
         "more bytes follow"},
        // The whole wait: what is not the answer keeps nothing going.
        {"only_other_answers", {{framed(other_id)}}, std::nullopt, "within 2 seconds"},
    };
}

// Each test in a network namespace of its own, where port 53 is free.
class in_private_network : public testing::Test {
  protected:
    // enter_private_network returns nothing on success, otherwise the reason, which becomes the
    // text of the skip or failure.
    void SetUp() override {
        if (const auto refused = enter_private_network()) {
            skip_or_fail(*refused);
        }
    }
};

class tcp_exchange_rows : public in_private_network,
                          public testing::WithParamInterface<exchange_case> {};

// The exchange run to its end as the relay runs it with one query in flight.
message_view exchange(const message_view& query, std::span<unsigned char> response) {
    // The deadline starts once the exchange object has been made. The response is taken into the
    // caller's buffer, which therefore has to outlive the use of the view returned.
    tcp_exchange made(LOOPBACK, query);
    return wait_for_response(made, std::chrono::steady_clock::now() + UPSTREAM_DEADLINE, response);
}

TEST_P(tcp_exchange_rows, takes_the_whole_answer_and_refuses_a_cut_or_overlong_one) {
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    const exchange_case& c = GetParam();
    auto response = std::make_unique<datagram>();
    std::optional<bytes> taken;
    std::string fault;
    // Made before the exchange starts, so that the upstream is there when the relay's side
    // connects.
    scripted_tcp_upstream upstream(c.upstream);
    try {
        const message_view answer = exchange(message_view(QUERY), *response);
        // Copied out of the view, which ends with the try block, so the comparison can wait until
        // the upstream has finished.
        taken = bytes(answer.data(), answer.data() + answer.size());
    } catch (const std::exception& e) {
        fault = e.what();
    }
    // The script runs in a thread of its own, so it is brought to its end before its fault and the
    // bytes it received are read.
    upstream.finish();

    EXPECT_EQ(upstream.fault(), "");
    EXPECT_EQ(dump(upstream.received()), dump(framed(QUERY)))
        << "the query goes up behind its length";
    if (c.taken) {
        ASSERT_TRUE(taken) << fault;
        EXPECT_EQ(dump(*taken), dump(*c.taken));
    } else {
        // A refused response must give no bytes at all, and the text shows that it failed for the
        // expected reason and not for another.
        EXPECT_FALSE(taken);
        EXPECT_THAT(fault, testing::HasSubstr(c.fault));
    }
}

// The row's name becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(upstreams, tcp_exchange_rows, testing::ValuesIn(exchange_cases()),
                         [](const auto& row) { return std::string(row.param.name); });

using tcp_exchange_refused = in_private_network;

TEST_F(tcp_exchange_refused, upstream_that_does_not_listen_fails_the_exchange_at_once) {
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    auto response = std::make_unique<datagram>();
    try {
        exchange(message_view(QUERY), *response);
        // Reached only when exchange returns. An exception of another type than system_error, such
        // as one for a deadline that ran out, is not caught below and fails the test as well.
        ADD_FAILURE() << "nothing listens, yet the exchange gave a response";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::connection_refused) << e.what();
    }
}

}  // namespace
