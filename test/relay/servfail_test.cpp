/*
 * Runs intact and damaged queries through build_servfail and compares the buffer with a
 * handwritten reply: the first question is echoed if it is counted, well formed and complete,
 * otherwise the header goes out alone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "message_view.hpp"
#include "response_shapes.hpp"
#include "send_buffer.hpp"
#include "servfail.hpp"
#include "wire.hpp"

namespace {

using namespace response_shapes;

TEST(servfail, keeps_id_opcode_rd_and_the_question_inside) {
    struct servfail_case {
        const char* name;
        bytes query;
        bytes reply;
    };
    // Root owner, type 41, UDP size 0x1000 (4096), then zero TTL and RDLENGTH: 11 bytes.
    const bytes opt = {0x00, 0x00, 0x29, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // 0x81 is QR (0x80) plus the query's RD (0x01); 0x02 is RCODE 2 with RA clear. ARCOUNT is 0
    // even when the query counted an OPT.
    const bytes servfail_header = {0xAB, 0xCD, 0x81, 0x02, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
    const bytes header_alone = {0xAB, 0xCD, 0x81, 0x02, 0x00, 0x00, 0, 0, 0, 0, 0, 0};
    const bytes rd_query = {0xAB, 0xCD, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
    // In the opcode row, 0x2E & 0x79 keeps opcode and RD as 0x28, and QR makes it 0xA8.
    const std::vector<servfail_case> cases = {
        {"question inside, OPT dropped", dns::cat({rd_query, QUESTION, opt}),
         dns::cat({servfail_header, QUESTION})},
        {"question cut", dns::cat({rd_query, {0x01, 'a', 0x02, 'b', 'c', 0x00, 0x00, 0x01, 0x00}}),
         header_alone},
        {"header only", rd_query, header_alone},
        {"label length 0x40", dns::cat({rd_query, label_question(64)}), header_alone},
        {"QDCOUNT 0",
         dns::cat(
             {{0xAB, 0xCD, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, QUESTION}),
         header_alone},
        {"QDCOUNT 2, first question only",
         dns::cat({{0xAB, 0xCD, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                   QUESTION,
                   QUESTION}),
         dns::cat({servfail_header, QUESTION})},
        // Opcode 5 with AA and TC set and RD clear; every bit of byte 3 set.
        {"opcode copied, RD clear",
         dns::cat(
             {{0xAB, 0xCD, 0x2E, 0xFF, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, QUESTION}),
         dns::cat({{0xAB, 0xCD, 0xA8, 0x02, 0x00, 0x01, 0, 0, 0, 0, 0, 0}, QUESTION})},
    };
    for (const servfail_case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = std::make_unique<send_buffer>();
        // Leftover bytes from an unfinished reply: the comparison below passes only if
        // build_servfail discards them instead of appending. Every query has at least 12 bytes, so
        // reading 5 stays in range.
        out->write(c.query.data(), 5);
        build_servfail(message_view(c.query), *out);
        EXPECT_EQ(wire::written(*out), c.reply);
    }
}

}  // namespace
