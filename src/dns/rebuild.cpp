#include "reply.hpp"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "filter.hpp"
#include "log_escape.hpp"
#include "records.hpp"
#include "response.hpp"
#include "send_buffer.hpp"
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
    send.write(response, DNS_HEADER_END);
    // The question goes back in its own labels: its dotted text would split a
    // label that holds a '.'.
    send.write(response + DNS_HEADER_END, question_end - DNS_HEADER_END);
    for (const answer& a : answers) {
        VORN_LOG(TRACE, "Writing answer with type of %d", a.type());
        send.write(a);
    }
    send.write(reader.from(), out_bytes - reader.last());
}

// RFC 2181 9: a client that gets TC asks again over TCP, so the records an
// upstream cut on purpose are not missed; what it did send of them may be
// cut mid-record, so none goes back.
void write_truncated(const unsigned char* response, std::size_t out_bytes,
                     const send_buffer& send) {
    const std::size_t question_end = question::walk_at(response, out_bytes, DNS_HEADER_END).end;
    send.write(response, QDCOUNT_AT);
    send.write(std::uint16_t{1});
    send.write(std::uint16_t{0});  // ANCOUNT
    send.write(std::uint16_t{0});  // NSCOUNT
    send.write(std::uint16_t{0});  // ARCOUNT
    send.write(response + DNS_HEADER_END, question_end - DNS_HEADER_END);
}

}  // namespace

std::optional<refusal> build_reply(unsigned char* response, std::size_t out_bytes,
                                   const send_buffer& send) {
    send.reset();
    std::uint16_t num_of_answers = 0;
    if (out_bytes >= DNS_HEADER_END) {
        num_of_answers = read_u16(response + ANCOUNT_AT);
    }
    VORN_LOG(INFO, "Bytes answered %d with %d answers", static_cast<int>(out_bytes),
             static_cast<int>(num_of_answers));
    if (const response_fault fault = check_response(response, out_bytes);
        fault != response_fault::none) {
        if (cut_after_question(fault) && (response[FLAGS_AT] & FLAG_TC) != 0) {
            VORN_LOG(INFO,
                     "Truncated response cut inside its records: passing on its header and "
                     "question with TC set");
            write_truncated(response, out_bytes, send);
            return std::nullopt;
        }
        return refusal{MALFORMED_RESPONSE, describe(fault)};
    }

    vorn::byte_reader reader(response, DATAGRAM_CAPACITY);
    const question q(reader);
    const std::size_t question_end = reader.last();
    std::vector<answer> answers;
    answers.reserve(num_of_answers);
    for (int i = 0; i < num_of_answers; ++i) {
        answers.emplace_back(reader);
    }

    VORN_LOG(INFO, "DOMAIN: %s", escape_for_log(q()).c_str());
    if (const char* misfit = filter_answers(q(), answers)) {
        return refusal{MALFORMED_RESPONSE, misfit};
    }

    try {
        rebuild(response, question_end, answers, reader, out_bytes, send);
    } catch (const std::length_error& e) {
        return refusal{REPLY_TOO_LONG, e.what()};
    }
    return std::nullopt;
}
