// A well-formed response reaches the client byte for byte, whatever it holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "relay_fixture.hpp"

namespace {

using namespace dns;

// Responses are built byte by byte, sent through the relay and compared whole with what the client
// receives. The served_cases() table covers message shapes, and each of its runs first passes a
// long primer through the same relay, so that leftovers of one reply would show in the next. The
// tests after it use the sockets directly where one query and one answer are not enough: forged
// datagrams, two clients at once, an IPv6 client. Several records hold compression pointers with
// fixed offsets, so changing a name or a record before them moves their targets.
constexpr std::uint16_t ID = 0x4a4a;
// 17 bytes: the question ends at offset 33, the first answer's RDATA starts at 45.
const bytes WWW = name("www.example.com");
// The name starts at 12, right after the header, and the label www takes 4 bytes with its length
// byte: 12 + 4 = 16.
constexpr std::uint16_t EXAMPLE_COM_AT = 16;
const bytes WWW_QUERY = query(ID, WWW);
const bytes ONE_A = record(TO_QNAME, A, 300, ipv4(192, 0, 2, 1));

bytes soa_rdata() {
    return cat({compressed({"ns1"}, EXAMPLE_COM_AT), compressed({"hostmaster"}, EXAMPLE_COM_AT),
                u32(2024010101), u32(3600), u32(900), u32(604800), u32(300)});
}

// Filled to the brim, so that bytes it leaves in the relay's buffers would
// show in any shorter reply after it.
bytes long_response(std::uint16_t id) {
    // The question ends at 12 + 20 + 4 = 36, the A records add 20 * 16 = 320 bytes and the TXT
    // record 12 + 3000, which makes 3368 bytes in all.
    message m(id, question(name("primer.example.net")));
    for (int i = 0; i < 20; ++i) {
        m.answer(record(TO_QNAME, A, 0x11111111, ipv4(10, 20, 30, 40)));
    }
    return m.additional(record(TO_QNAME, TXT, 0, bytes(3000, 0xEE))).encode();
}

// The query is kept beside the response because some rows need their own: another ID, type or
// name, or an OPT record.
struct served_case {
    const char* name;
    bytes query;
    bytes response;
};

void PrintTo(const served_case& c, std::ostream* out) {
    *out << c.name;
}

std::vector<served_case> served_cases() {
    const bytes cookie = cat({u16(10), u16(16), bytes(16, 0x5C)});  // RFC 7873 COOKIE option
    // 63 is the longest label the format allows: the two top bits of a length byte are set in a
    // compression pointer, which leaves six for the length.
    const std::string long_label(63, 'a');
    // In cname_chain the first RDATA starts at 45 and cdn takes 4 bytes, so edge.net is at 49.
    // That name ends at 59, and 12 more bytes of record header put the second RDATA at 71. OR-ing
    // 12 into these offsets would give 61 and 79, while an offset of 12 would stay 12 and hide the
    // mistake.
    return {
        {"one_a", WWW_QUERY, message(ID, question(WWW)).answer(ONE_A).encode()},
        {"four_a", WWW_QUERY,
         message(ID, question(WWW))
             .answer(record(TO_QNAME, A, 60, ipv4(192, 0, 2, 1)))
             .answer(record(TO_QNAME, A, 3600, ipv4(192, 0, 2, 2)))
             .answer(record(TO_QNAME, A, 0, ipv4(192, 0, 2, 3)))
             .answer(record(TO_QNAME, A, 0x7FFFFFFF, ipv4(192, 0, 2, 4)))
             .encode()},
        {"no_answers", WWW_QUERY,
         message(ID, question(WWW))
             .authority(record(pointer(EXAMPLE_COM_AT), SOA, 300, soa_rdata()))
             .encode()},
        {"nxdomain", WWW_QUERY,
         message(ID, question(WWW), ANSWER_NXDOMAIN)
             .authority(record(pointer(EXAMPLE_COM_AT), SOA, 300, soa_rdata()))
             .encode()},
        // www.example.com CNAME cdn.edge.net, edge.net CNAME a1.edge.net, a1.edge.net A.
        // The later owners point into earlier RDATA, at 49 and 71: offsets that
        // OR-ing the question's offset 12 into a pointer would change.
        {"cname_chain", WWW_QUERY,
         message(ID, question(WWW))
             .answer(record(TO_QNAME, CNAME, 300, name("cdn.edge.net")))
             .answer(record(pointer(49), CNAME, 300, compressed({"a1"}, 49)))
             .answer(record(pointer(71), A, 300, ipv4(192, 0, 2, 7)))
             .encode()},
        // The NS record's RDATA starts at 61; the glue record's owner points there.
        {"authority_and_additional",
         message(ID, question(WWW), QUERY_RD).additional(opt(1232)).encode(),
         message(ID, question(WWW))
             .answer(ONE_A)
             .authority(
                 record(pointer(EXAMPLE_COM_AT), NS, 3600, compressed({"ns1"}, EXAMPLE_COM_AT)))
             .additional(record(pointer(61), A, 3600, ipv4(192, 0, 2, 53)))
             .additional(opt(1232, cookie))
             .encode()},
        // QR AA TC RD, RA AD CD and RCODE 5.
        {"header_as_sent", query(0xFFFF, WWW),
         cat({header(0xFFFF, 0x87B5, 1, 1), question(WWW), ONE_A})},
        {"label_of_63_bytes", query(ID, labels({long_label, "example"})),
         message(ID, question(labels({long_label, "example"}))).answer(ONE_A).encode()},
        {"aaaa_only", query(ID, WWW, AAAA),
         message(ID, question(WWW, AAAA))
             .answer(record(TO_QNAME, AAAA, 300, cat({u32(0x20010DB8), u32(0), u32(0), u32(6)})))
             .encode()},
        // Only the A records of a disallowed name must be 4 bytes long.
        {"a_of_five_bytes_for_an_allowed_name", WWW_QUERY,
         message(ID, question(WWW)).answer(record(TO_QNAME, A, 300, {192, 0, 2, 1, 9})).encode()},
        // RFC 1035 4.1.4: an owner in labels, the root alone, or labels ending in a pointer.
        {"owner_written_in_labels", WWW_QUERY,
         message(ID, question(WWW)).answer(record(WWW, A, 300, ipv4(192, 0, 2, 1))).encode()},
        {"root_ns", query(ID, name(""), NS),
         message(ID, question(name(""), NS))
             // The second name points at root-servers.net, at 30.
             .answer(record(name(""), NS, 518400, name("a.root-servers.net")))
             .answer(record(name(""), NS, 518400, compressed({"b"}, 30)))
             .encode()},
        {"owner_labels_then_pointer", query(ID, name("example.com")),
         message(ID, question(name("example.com")))
             .answer(record(compressed({"www"}, QNAME_AT), A, 300, ipv4(192, 0, 2, 1)))
             .encode()},
        {"empty_rdata", query(ID, WWW, TXT),
         message(ID, question(WWW, TXT)).answer(record(TO_QNAME, TXT, 60, {})).encode()},
        {"near_the_largest_datagram", WWW_QUERY,
         message(ID, question(WWW))
             .answer(ONE_A)
             .additional(record(TO_QNAME, TXT, 60, bytes(60000, 0x61)))
             .encode()},
    };
}

class integration_served : public relay_test, public testing::WithParamInterface<served_case> {};

TEST_P(integration_served, reply_is_the_response_unchanged) {
    const bytes primer = long_response(0x0101);
    // An assertion, because the second exchange proves nothing about leftovers unless the long
    // reply has gone through first.
    ASSERT_EQ(dump(exchange(query(0x0101, name("primer.example.net")), primer)), dump(primer));

    EXPECT_EQ(dump(exchange(GetParam().query, GetParam().response)), dump(GetParam().response));
}

INSTANTIATE_TEST_SUITE_P(responses, integration_served, testing::ValuesIn(served_cases()),
                         [](const auto& row) { return std::string(row.param.name); });

using integration_forwarding = relay_test;

TEST_F(integration_forwarding, label_holding_a_dot_goes_back_as_received) {
    const bytes qname = labels({"a.b", "example"});
    const bytes response = message(ID, question(qname)).answer(ONE_A).encode();

    EXPECT_EQ(dump(exchange(query(ID, qname), response)), dump(response));
    // The fourth line is the DOMAIN line: two INFO lines and one TRACE line for the single answer
    // come before it. The logged text reads like three labels, so only the byte comparison above
    // shows that the two labels were kept.
    const auto lines = log_lines(4);
    EXPECT_EQ(lines[3], (log_line{"INFO", "DOMAIN: a.b.example"}));
}

TEST_F(integration_forwarding, query_counting_two_questions_is_logged_with_two) {
    // The header is written out by hand to make it count two questions. The query is 12 + 21 + 16
    // = 49 bytes long, and the response repeats only the first question.
    const bytes query =
        cat({header(ID, QUERY_RD, 2, 0), question(WWW), question(name("mx.example"))});
    const bytes response = message(ID, question(WWW)).answer(ONE_A).encode();

    EXPECT_EQ(dump(exchange(query, response)), dump(response));
    EXPECT_EQ(log_lines(1)[0], (log_line{"INFO", "Bytes received: " + std::to_string(query.size()) +
                                                     " with 2 questions"}));
}

TEST_F(integration_forwarding, only_the_upstreams_datagram_with_the_query_id_is_taken) {
    // Each datagram ends in a different last octet, so a wrongly accepted one can be told from the
    // real answer by the address in the reply.
    const auto response_with = [](std::uint16_t id, std::uint8_t last_octet) {
        return message(id, question(WWW))
            .answer(record(TO_QNAME, A, 300, ipv4(192, 0, 2, last_octet)))
            .encode();
    };
    // One socket has the upstream's address but another port, the other its port but another
    // address; both send the right ID, so only the source can rule them out.
    const udp_socket other_port(endpoint("127.0.0.1", 5353));
    const udp_socket other_address(endpoint("127.0.0.2", 53));

    client->send_to(WWW_QUERY, RELAY_V4);
    // The query has to be taken first: its source is the address the relay listens on for the
    // answer, and the forged datagrams need it as their destination.
    const datagram forwarded = upstream->next_query();
    // Loopback keeps the order, so the relay reads all of these before the real one.
    other_port.send_to(response_with(ID, 66), forwarded.from);
    other_address.send_to(response_with(ID, 67), forwarded.from);
    upstream->answer(forwarded, response_with(ID + 1, 68));
    upstream->answer(forwarded, truncated(response_with(ID, 69), 1));  // too short to hold the ID
    upstream->answer(forwarded, response_with(ID, 1));

    EXPECT_EQ(dump(reply()), dump(response_with(ID, 1)));
}

TEST_F(integration_forwarding, queued_queries_are_answered_in_turn_each_to_its_own_client) {
    const udp_socket second_client(endpoint("127.0.0.1", 0));
    const bytes mail = name("mail.example.com");
    const bytes second_query = query(ID + 1, mail);
    const bytes first_response = message(ID, question(WWW)).answer(ONE_A).encode();
    const bytes second_response = message(ID + 1, question(mail))
                                      .answer(record(TO_QNAME, A, 300, ipv4(192, 0, 2, 2)))
                                      .encode();

    // Both queries are sent before the upstream answers either, so the second waits while the
    // first is in progress. The first is answered before the second is fetched, since a relay
    // serving one query at a time forwards the next only then. ID, name and address all differ, so
    // swapped replies would fail.
    client->send_to(WWW_QUERY, RELAY_V4);
    second_client.send_to(second_query, RELAY_V4);
    const datagram first = upstream->next_query();
    upstream->answer(first, first_response);
    const datagram second = upstream->next_query();
    EXPECT_EQ(dump(second.data), dump(second_query));
    upstream->answer(second, second_response);

    EXPECT_EQ(dump(reply()), dump(first_response));
    EXPECT_EQ(dump(second_client.receive().data), dump(second_response));
}

TEST_F(integration_forwarding, ipv6_client_is_served) {
    const udp_socket v6_client(endpoint("::1", 0));
    const bytes response = message(ID, question(WWW)).answer(ONE_A).encode();

    v6_client.send_to(WWW_QUERY, RELAY_V6);
    upstream->answer(upstream->next_query(), response);
    const datagram answer = v6_client.receive();

    // A client may drop a reply that comes from another address than the one it asked, so the
    // source is checked as well as the bytes.
    EXPECT_EQ(answer.from.text(), "[::1]:5555");
    EXPECT_EQ(dump(answer.data), dump(response));
}

}  // namespace
