#include <gtest/gtest.h>

#include <memory>

#include "message_view.hpp"
#include "rebuild.hpp"
#include "response_check.hpp"
#include "response_shapes.hpp"
#include "send_buffer.hpp"

namespace {

using namespace response_shapes;

// The reply rebuilt from `message` at the front of a receive buffer whose
// bytes past it are `fill`: what earlier responses left there.
bytes rebuilt(const bytes& message, unsigned char fill) {
    wire::datagram received(message, fill);
    const message_view response(received.data(), message.size());
    EXPECT_EQ(check_response(response), response_fault::none);
    const decoded_response decoded = decode_response(response);
    EXPECT_EQ(decoded.answers.size(), response.ancount());
    const auto out = std::make_unique<send_buffer>();
    write_rebuilt(response, decoded, *out);
    return wire::written(*out);
}

TEST(rebuild, gives_back_every_well_formed_response_byte_for_byte) {
    for (const named_shape& c : WELL_FORMED) {
        SCOPED_TRACE(c.name);
        // A stale byte past the message would make the two differ.
        EXPECT_EQ(rebuilt(c.message, 0x00), c.message);
        EXPECT_EQ(rebuilt(c.message, 0xFF), c.message);
    }
}

TEST(rebuild, truncated_form_is_the_header_with_the_question_alone) {
    const bytes response = dns::cat({header(1, 2, 1, 1), QUESTION, A_ANSWER});
    const auto out = std::make_unique<send_buffer>();
    out->write(response.data(), 3);
    write_truncated(message_view(response), *out);
    // Header bytes 0-3 as received, QDCOUNT 1, no records, the question.
    EXPECT_EQ(wire::written(*out), dns::cat({{0x12, 0x34, 0x81, 0x80, 0, 1, 0, 0, 0, 0, 0, 0}, QUESTION}));
}

}  // namespace
