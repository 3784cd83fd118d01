#include "local_answer.hpp"

#include <string>

#include "log_escape.hpp"
#include "records.hpp"
#include "send_buffer.hpp"
#include "settings.hpp"
#include "tavrin_dns/constants.hpp"
#include "tavrin_dns/util.hpp"
#include "vorn/std/logging.hpp"

namespace {

// RFC 1035 3.2.2 and 3.2.4; RFC 3596 2.1.
constexpr std::uint16_t TYPE_A = 1;
constexpr std::uint16_t TYPE_AAAA = 28;
constexpr std::uint16_t CLASS_IN = 1;
// RFC 1035 4.1.4: a pointer to the question's name, right behind the header.
constexpr std::uint16_t TO_QUESTION = 0xC000 | DNS_HEADER_END;
// RFC 1035 2.3.4: a name is at most 255 octets on the wire.
constexpr std::size_t MAX_NAME = 255;
constexpr std::size_t QUESTION_FIXED = 4;

// The question's end, or 0 when `query` is not a well-formed query.
std::size_t question_end(const unsigned char* query, std::size_t size) {
    if ((query[FLAGS_AT] & (FLAG_QR | FLAG_OPCODE)) != 0 || read_u16(query + QDCOUNT_AT) != 1) {
        return 0;
    }
    const walk q = question::walk_at(query, size, DNS_HEADER_END);
    if (q.fault != wire_fault::none || q.end - DNS_HEADER_END - QUESTION_FIXED > MAX_NAME) {
        return 0;
    }
    return q.end;
}

template <typename Address>
void write_record(const send_buffer& send, std::uint16_t type, std::uint32_t ttl,
                  const Address& address) {
    send.write(TO_QUESTION);
    send.write(type);
    send.write(CLASS_IN);
    send.write(ttl);
    send.write(static_cast<std::uint16_t>(address.octets.size()));
    send.write(address.octets.data(), address.octets.size());
}

}  // namespace

const local_policy& built_in_local_policy() {
    static const local_policy built_in{BLOCK_ADS, REDIRECT_ADS, BLOCKED_TTL, built_in_replacement(),
                                       built_in_matcher()};
    return built_in;
}

bool answer_locally(const unsigned char* query, std::size_t size, const send_buffer& send,
                    const local_policy& policy) {
    if (!policy.enabled) {
        return false;
    }
    const std::size_t end = question_end(query, size);
    if (end == 0) {
        return false;
    }
    // The reader only reads; the walk above keeps it inside the query.
    const vorn::byte_reader reader(const_cast<unsigned char*>(query), size);
    const question q(reader);
    if (policy.matcher.count(q()) == 0) {
        return false;
    }
    VORN_LOG(INFO, "DOMAIN: %s", escape_for_log(q()).c_str());

    const std::uint16_t qtype = read_u16(query + end - QUESTION_FIXED);
    const bool in = read_u16(query + end - 2) == CLASS_IN;
    const bool a = policy.redirect && in && qtype == TYPE_A;
    const bool aaaa = policy.redirect && in && qtype == TYPE_AAAA && policy.with.ipv6;
    send.reset();
    send.write(query + ID_AT, 2);
    send.write(static_cast<unsigned char>(FLAG_QR | (query[FLAGS_AT] & (FLAG_OPCODE | FLAG_RD))));
    send.write(static_cast<unsigned char>(FLAG_RA | (query[RCODE_AT] & FLAG_CD) |
                                          (policy.redirect ? 0 : RCODE_NXDOMAIN)));
    send.write(std::uint16_t{1});                       // QDCOUNT
    send.write(static_cast<std::uint16_t>(a || aaaa));  // ANCOUNT
    send.write(std::uint16_t{0});                       // NSCOUNT
    send.write(std::uint16_t{0});                       // ARCOUNT
    send.write(query + DNS_HEADER_END, end - DNS_HEADER_END);
    std::string what = policy.redirect ? "NODATA" : "NXDOMAIN";
    if (a) {
        write_record(send, TYPE_A, policy.ttl, policy.with.ipv4);
        what = "A " + policy.with.ipv4.asString;
    } else if (aaaa) {
        write_record(send, TYPE_AAAA, policy.ttl, *policy.with.ipv6);
        what = "AAAA " + policy.with.ipv6->asString;
    }
    VORN_LOG(INFO, "Disallowed name answered without the upstream: %s", what.c_str());
    return true;
}
