/*
 * Writes DNS replies for disallowed names in place of an upstream's. One entry point decides on
 * the question's name itself, before forwarding; the other is handed a decision made later. Both
 * check the query first and then share write_answer, so the reply is built alike on either path.
 * The send buffer is not touched before that shared step, so a false result leaves it as it was.
 */
#include "local_answer.hpp"

#include <string>

#include "header.hpp"
#include "message_view.hpp"
#include "name_text.hpp"
#include "records.hpp"
#include "send_buffer.hpp"
#include "tavrin_dns/constants.hpp"
#include "tavrin_dns/util.hpp"
#include "vorn/std/logging.hpp"

namespace {

// RFC 1035 4.1.4: a pointer to the question's name, right behind the header.
constexpr std::uint16_t TO_QUESTION = 0xC000 | DNS_HEADER_END;

// The question of a well-formed query, or none.
const question_ref* answerable(const message_view& query) {
    // A set QR bit means a response, a nonzero opcode something other than a standard query.
    // single_question must be tested before first_question is dereferenced.
    if ((query.flags() & (FLAG_QR | FLAG_OPCODE)) != 0 || !query.single_question() ||
        query.first_question()->name_size() > MAX_NAME) {
        return nullptr;
    }
    return &*query.first_question();
}

template <typename Address>
void write_record(const send_buffer& send, std::uint16_t type, std::uint32_t ttl,
                  const Address& address) {
    // The fields follow the order of a resource record. The data length comes from the octets, so
    // one template serves both address families.
    send.write(TO_QUESTION);
    send.write(type);
    send.write(CLASS_IN);
    send.write(ttl);
    send.write(static_cast<std::uint16_t>(address.octets.size()));
    send.write(address.octets.data(), address.octets.size());
}

// Writes the answer to `query`, whose question is `asked`, into `send`,
// replacing what it held; returns what it answered, for the log.
std::string write_answer(const message_view& query, const question_ref& asked,
                         const send_buffer& send, const local_policy& policy) {
    const bool in = asked.qclass == CLASS_IN;
    const bool a = policy.redirect && in && asked.qtype == TYPE_A;
    // Testing ipv6 here also guards the dereference below. With redirect on but no IPv6
    // replacement, an AAAA question gets NODATA, as an MX one does.
    const bool aaaa = policy.redirect && in && asked.qtype == TYPE_AAAA && policy.with.ipv6;
    const auto codes = static_cast<std::uint8_t>(FLAG_RA | (query.data()[RCODE_AT] & FLAG_CD) |
                                                 (policy.redirect ? 0 : RCODE_NXDOMAIN));
    send.reset();
    // The answer count must agree with the branches below. The question goes right behind the
    // header, where TO_QUESTION points; bytes of the query past asked.end are not copied.
    write_header(send, own_reply_header(query.data(), codes, 1, a || aaaa ? 1 : 0));
    send.write(query.data() + DNS_HEADER_END, asked.end - DNS_HEADER_END);
    if (a) {
        write_record(send, TYPE_A, policy.ttl, policy.with.ipv4);
        return "A " + policy.with.ipv4.asString;
    }
    if (aaaa) {
        write_record(send, TYPE_AAAA, policy.ttl, *policy.with.ipv6);
        return "AAAA " + policy.with.ipv6->asString;
    }
    return policy.redirect ? "NODATA" : "NXDOMAIN";
}

}  // namespace

bool answer_locally(const message_view& query, const send_buffer& send,
                    const local_policy& policy) {
    const question_ref* asked = answerable(query);
    if (asked == nullptr) {
        return false;
    }
    // The reader only reads; the view found the question within the query.
    const vorn::byte_reader reader(const_cast<unsigned char*>(query.data()), query.size());
    const question q(reader);
    const name_decision decided = decide(policy.matcher, q());
    if (!decided.disallowed()) {
        return false;
    }
    VORN_LOG(INFO, "DOMAIN: %s", escape_for_log(q()).c_str());
    const std::string what = write_answer(query, *asked, send, policy);
    VORN_LOG(INFO, "Disallowed name answered without the upstream: %s, %s", what.c_str(),
             decided_by(decided).c_str());
    return true;
}

// Does not test `decided`, which serves only the log line: the caller must have found the name
// disallowed.
bool answer_in_place(const message_view& query, const send_buffer& send,
                     const local_policy& policy, const name_decision& decided) {
    const question_ref* asked = answerable(query);
    if (asked == nullptr) {
        return false;
    }
    const std::string what = write_answer(query, *asked, send, policy);
    VORN_LOG(INFO, "Disallowed name answered in place of the upstream's response: %s, %s",
             what.c_str(), decided_by(decided).c_str());
    return true;
}
