/*
 * Turns the upstream's response into the client's reply: checked, decoded, filtered and written
 * out again, with a SERVFAIL built from the query when a step fails. The order matters:
 * check_response() is what bounds the reads made while decoding, and the place where the reader
 * stops after the last answer is where rebuild() starts its raw copy.
 */
#include "reply.hpp"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "filter.hpp"
#include "log_escape.hpp"
#include "records.hpp"
#include "response.hpp"
#include "send_buffer.hpp"
#include "servfail.hpp"
#include "tavrin_dns/constants.hpp"
#include "tavrin_dns/util.hpp"
#include "vorn/std/logging.hpp"

namespace {

// Header and question as received, each answer re-encoded after the filter,
// then the rest copied raw. Owner names go back as received, pointers
// included, so CNAME chains stay intact.
void rebuild(const unsigned char* response, std::size_t question_end,
             const std::vector<answer>& answers, vorn::byte_reader& reader, std::size_t out_bytes,
             const send_buffer& send) {
    // The header keeps the counts it came with, so they hold only while `answers` has as many
    // records as were decoded.
    send.write(response, DNS_HEADER_END);
    // The question goes back in its own labels: its dotted text would split a
    // label that holds a '.'.
    send.write(response + DNS_HEADER_END, question_end - DNS_HEADER_END);
    for (const answer& a : answers) {
        VORN_LOG(TRACE, "Writing answer with type of %d", a.type());
        send.write(a);
    }
    // The reader stands just past the last answer, so this copies the records after it: of 120
    // bytes with the answers ending at 90, the last 30.
    send.write(reader.from(), out_bytes - reader.last());
}

}  // namespace

void build_reply(const unsigned char* query, std::size_t query_size, unsigned char* response,
                 std::size_t out_bytes, const send_buffer& send) {
    send.reset();
    std::uint16_t num_of_answers = 0;
    // The size is not checked yet at this point; a response too short for a header is logged with
    // 0 answers and refused just below.
    if (out_bytes >= DNS_HEADER_END) {
        num_of_answers = read_u16(response + ANCOUNT_AT);
    }
    VORN_LOG(INFO, "Bytes answered %d with %d answers", static_cast<int>(out_bytes),
             static_cast<int>(num_of_answers));
    if (const response_fault fault = check_response(response, out_bytes);
        fault != response_fault::none) {
        VORN_LOG(WARN, "Malformed response from the upstream, answering SERVFAIL: %s",
                 describe(fault));
        return build_servfail(query, query_size, send);
    }

    // The bound given here is the buffer's capacity, not out_bytes: only the check above keeps the
    // reads within what was received.
    vorn::byte_reader reader(response, RESPONSE_CAPACITY);
    const question q(reader);
    // Taken now because last() moves on as the answers are read.
    const std::size_t question_end = reader.last();
    std::vector<answer> answers;
    answers.reserve(num_of_answers);
    for (int i = 0; i < num_of_answers; ++i) {
        answers.emplace_back(reader);
    }

    VORN_LOG(INFO, "DOMAIN: %s", escape_for_log(q()).c_str());
    if (const char* misfit = filter_answers(q(), answers)) {
        VORN_LOG(WARN, "Malformed response from the upstream, answering SERVFAIL: %s", misfit);
        return build_servfail(query, query_size, send);
    }

    try {
        rebuild(response, question_end, answers, reader, out_bytes, send);
    } catch (const std::length_error& e) {
        VORN_LOG(WARN, "Reply does not fit, answering SERVFAIL: %s", e.what());
        build_servfail(query, query_size, send);
    }
}
