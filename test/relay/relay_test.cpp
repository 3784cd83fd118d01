// The path of one query through the relay, with parts of the test's own:
// what it drops, answers itself, forwards, and makes of the response.
#include "relay.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "image_writer.hpp"
#include "name_matcher.hpp"
#include "response_shapes.hpp"
#include "upstream.hpp"
#include "wire.hpp"

namespace {

using namespace dns;
using testing::HasSubstr;
using testing::Not;

constexpr std::uint16_t ID = 0x6b6b;
const bytes LISTED = name("www.blocked.example");
const bytes OTHER = name("www.example.org");

const std::vector<unsigned char> IMAGE =
    build_image({"blocked.example"}, match_image::rule::substring);
const name_matcher LISTED_MATCHER(IMAGE);
// An IPv4 replacement and none for IPv6.
const replacement WITH{IPAddress("127.1.2.3"), std::nullopt};
const allowed_clients LOOPBACK_ONLY({"127.0.0.0/8"});
const peer CLIENT(asio::ip::make_address("127.0.0.9"), 5353, transport::udp);
const peer STRANGER(asio::ip::make_address("192.0.2.9"), 5353, transport::tcp);

bytes as_bytes(std::span<const unsigned char> reply) {
    return bytes(reply.begin(), reply.end());
}

// The plain relay of most tests: it rewrites disallowed names and has neither cache nor CNAME
// inspection. Without `local` it forwards those names too, and deals with them when the response
// comes.
relay_parts parts(std::optional<local_policy> local = std::nullopt) {
    return {asio::ip::make_address("127.0.0.1"), LOOPBACK_ONLY,
            address_rewrite(LISTED_MATCHER, WITH, filter_mode::rewrite), local};
}

// Takes the ID from the query but always puts OTHER in the question, so it fits only queries for
// that name. 0x8102 is QR, RD and response code 2, SERVFAIL.
bytes servfail_to(const bytes& query) {
    return message(read_u16(query.data()), dns::question(OTHER), 0x8102).encode();
}

// `from` is a reference, so a row has to name a peer that outlives the table, such as the two
// constants above.
struct drop_case {
    const char* name;
    bytes message;
    const peer& from;
    const char* why;
};

TEST(relay_receive, drops_what_is_no_query_of_an_allowed_client) {
    // The dns:: is needed: within its own initialiser the new variable already hides the function
    // of that name.
    const bytes query = dns::query(ID, OTHER);
    const std::vector<drop_case> cases = {
        {"a client not allowed", query, STRANGER, "not an allowed client"},
        {"shorter than a header", truncated(query, 11), CLIENT, "too short for a DNS header"},
        {"a response", message(ID, dns::question(OTHER)).encode(), CLIENT,
         "QR is set, so it is a response"},
    };
    for (const drop_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new relay for each case, so that no state passes from one to the next.
        relay queries(parts());
        std::optional<outcome> decided;
        const std::string log = wire::stdout_of([&] {
            decided = queries.receive(message_view(c.message), c.from, relay::clock::now());
        });
        EXPECT_EQ(decided->what, outcome::verdict::drop);
        EXPECT_THAT(log, HasSubstr("Ignoring " + std::to_string(c.message.size()) + " bytes from " +
                                   describe(c.from) + ": " + c.why));
        // The line for a received query must be missing, which shows that the message was dropped
        // before it was treated as one.
        EXPECT_THAT(log, Not(HasSubstr("Bytes received")));
    }
}

TEST(relay_receive, forwards_a_query_with_its_client_and_deadline) {
    relay queries(parts());
    const bytes query = dns::query(ID, LISTED);
    const auto now = relay::clock::now();
    std::optional<outcome> decided;
    const std::string log =
        wire::stdout_of([&] { decided = queries.receive(message_view(query), CLIENT, now); });
    // Fatal on purpose: the exchange is dereferenced below, and only a forwarded query is sure to
    // have one.
    ASSERT_EQ(decided->what, outcome::verdict::forward);
    EXPECT_THAT(log, HasSubstr("Bytes received: " + std::to_string(query.size()) +
                               " with 1 questions"));
    const pending_exchange& pending = *decided->exchange;
    // The exchange refers to the caller's bytes, so the buffer of a query has to stay alive and
    // unchanged until complete or fail has been called for it.
    EXPECT_EQ(pending.query.data(), query.data()) << "forwarded as it came, without a copy";
    EXPECT_EQ(describe(pending.client), describe(CLIENT));
    // Counted from the time passed to receive and not from a clock read inside, so the two can be
    // compared exactly.
    EXPECT_EQ(pending.deadline, now + UPSTREAM_DEADLINE);
}

TEST(relay_receive, answers_a_disallowed_name_itself_with_a_local_policy) {
    const bytes listed = dns::query(ID, LISTED);
    const bytes other = dns::query(ID, OTHER);
    // The policy's true answers with the replacement address, under a TTL of 42 seconds; false
    // would answer NXDOMAIN.
    relay blocking(parts(local_policy{true, 42, WITH, LISTED_MATCHER}));
    const auto now = relay::clock::now();
    wire::stdout_of([&] {
        const outcome answered = blocking.receive(message_view(listed), CLIENT, now);
        // A fatal assertion inside a lambda leaves only the lambda; here nothing follows it that
        // would go on with a bad outcome.
        ASSERT_EQ(answered.what, outcome::verdict::answer);
        EXPECT_EQ(dump(as_bytes(answered.reply)),
                  dump(message(ID, dns::question(LISTED))
                           .answer(record(TO_QNAME, A, 42, ipv4(127, 1, 2, 3)))
                           .encode()));
        EXPECT_EQ(blocking.receive(message_view(other), CLIENT, now).what,
                  outcome::verdict::forward);
        // Without the policy every name goes upstream.
        relay forwarding(parts());
        EXPECT_EQ(forwarding.receive(message_view(listed), CLIENT, now).what,
                  outcome::verdict::forward);
    });
}

// The reply `relay` makes of `response` to a forwarded `query`, its log and
// what the relay counted.
struct completed {
    bytes reply;
    std::string log;
    message_counts counts;
};

// Takes one query through both halves of the relay, receive and then complete, and keeps what came
// out. The query must be one that receive forwards: the exchange is used without a check, and a
// query answered at once or dropped would have none to complete.
completed complete(const bytes& query, const bytes& response, relay_parts with = parts()) {
    relay queries(std::move(with));
    // The response lies in a receive buffer of its own; its length is passed separately, since the
    // buffer may be longer than the message.
    wire::datagram received(response);
    completed out;
    out.log = wire::stdout_of([&] {
        const outcome decided = queries.receive(message_view(query), CLIENT, relay::clock::now());
        // Copied at once, because the reply is a span that owns nothing, while the relay and the
        // buffer end with this function.
        out.reply = as_bytes(queries.complete(
            *decided.exchange, message_view(received.data(), response.size()), relay::clock::now()));
    });
    // The relay is new, so these counts belong to this one exchange. CLIENT asks over UDP, and its
    // messages are counted under that transport.
    out.counts = queries.counts(transport::udp);
    return out;
}

TEST(relay_complete, rewrites_the_addresses_of_a_disallowed_name) {
    const bytes query = dns::query(ID, LISTED);
    const auto answer = [&](std::uint8_t last) {
        return message(ID, dns::question(LISTED))
            .answer(record(TO_QNAME, A, 300, ipv4(192, 0, 2, last)))
            .authority(record(TO_QNAME, NS, 300, name("ns.example")))
            .encode();
    };
    const completed listed = complete(query, answer(1));
    // Only the four address bytes change: the TTL of 300 and the authority record come through as
    // the upstream sent them.
    EXPECT_EQ(dump(listed.reply), dump(message(ID, dns::question(LISTED))
                                           .answer(record(TO_QNAME, A, 300, ipv4(127, 1, 2, 3)))
                                           .authority(record(TO_QNAME, NS, 300, name("ns.example")))
                                           .encode()));
    EXPECT_THAT(listed.log, HasSubstr("DOMAIN: www.blocked.example"));
    EXPECT_THAT(listed.log, HasSubstr("Substituting with replacement address '127.1.2.3'"));

    const bytes other_query = dns::query(ID, OTHER);
    const bytes other = message(ID, dns::question(OTHER)).answer(record(TO_QNAME, A, 9, ipv4(192, 0, 2, 1))).encode();
    // A name that is not listed gets the upstream's response byte for byte.
    EXPECT_EQ(dump(complete(other_query, other).reply), dump(other));
}

TEST(relay_complete, answers_servfail_and_names_the_client_when_it_cannot_relay) {
    const bytes query = dns::query(ID, OTHER);
    // The record is well formed in itself, its length matching its five bytes of data. What is
    // wrong is that an IPv4 address cannot be put in their place.
    const bytes five_byte_a = message(ID, dns::question(LISTED))
                                  .answer(record(TO_QNAME, A, 300, {10, 0, 0, 1, 9}))
                                  .encode();
    struct refused_case {
        const char* name;
        bytes query;
        bytes response;
        std::string line;
    };
    const std::string to = "SERVFAIL to 127.0.0.9#5353 over UDP: ";
    // The first response is 49 bytes long, its question ending at 33; cut to 40 it ends within the
    // fixed fields of the record. In the last one, header, question and fixed fields take 45
    // bytes, so the text fills up exactly DATAGRAM_CAPACITY. A response of that size is refused
    // because it may have been cut to fit.
    const std::vector<refused_case> cases = {
        {"records past the end", query,
         truncated(message(ID, dns::question(OTHER)).answer(record(TO_QNAME, A, 1, ipv4(1, 2, 3, 4))).encode(), 40),
         to + "malformed response from the upstream: answer runs past the end"},
        {"an A record of a disallowed name not 4 bytes long", dns::query(ID, LISTED), five_byte_a,
         to + "malformed response from the upstream: an A record of a disallowed name is not 4 "
              "bytes long"},
        {"filling the receive buffer", query,
         message(ID, dns::question(OTHER))
             .answer(record(TO_QNAME, TXT, 0, bytes(DATAGRAM_CAPACITY - 45, 'x')))
             .encode(),
         to + "malformed response from the upstream: fills the whole receive buffer"},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.name);
        const completed refused = complete(c.query, c.response);
        EXPECT_THAT(refused.log, HasSubstr(c.line));
        // The question is copied from the query, everything behind its 12-byte header, since one
        // of the cases asks for LISTED and servfail_to would give the wrong name.
        EXPECT_EQ(dump(refused.reply),
                  dump(cat({header(ID, 0x8102, 1, 0), bytes(c.query.begin() + 12, c.query.end())})));
    }
}

// With TC set, an upstream may cut its records on purpose: the client gets
// the header and question with TC and no records, and asks again over TCP.
// Cut any other way, or with TC clear, the response is refused.
TEST(relay_complete, passes_on_a_response_truncated_on_purpose_as_its_header_and_question) {
    using namespace response_shapes;
    // The bit as it stands in the third byte of the header, which also holds QR and RD.
    constexpr unsigned char TC = 0x02;
    const auto with_tc = [](bytes message) {
        message[2] |= TC;
        return message;
    };
    // The ID is 0x1234 and not the one used elsewhere: the prepared responses are compared with
    // replies that begin with these two bytes.
    const bytes asked = cat({dns::header(0x1234, QUERY_RD, 1, 0), QUESTION});
    // The flags are 0x83 0x80, QR, TC and RD, then RA. The three record counts are zero even where
    // the upstream's header counted records, or the client would look for records that are not
    // there.
    const bytes header_and_question =
        cat({{0x12, 0x34, 0x81 | TC, 0x80, 0, 1, 0, 0, 0, 0, 0, 0}, QUESTION});
    const bytes servfail = cat({{0x12, 0x34, 0x81, 0x02, 0, 1, 0, 0, 0, 0, 0, 0}, QUESTION});
    struct tc_case {
        const char* name;
        bytes response;
        const bytes& reply;
    };
    // TC excuses only records that are missing or cut short. It does not excuse a cut question,
    // which leaves nothing to send back, nor an owner name that is malformed and not merely short.
    const std::vector<tc_case> cases = {
        {"TC, authority missing", with_tc(AUTHORITY_MISSING), header_and_question},
        {"TC, additional cut", with_tc(ADDITIONAL_CUT), header_and_question},
        {"TC, answer missing", with_tc(MORE_ANSWERS_COUNTED), header_and_question},
        {"TC clear, authority missing", AUTHORITY_MISSING, servfail},
        {"TC clear, additional cut", ADDITIONAL_CUT, servfail},
        {"TC, question cut", with_tc(QCLASS_CUT), servfail},
        {"TC, reserved owner", with_tc(AUTHORITY_OWNER_RESERVED), servfail},
    };
    for (const tc_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dump(complete(asked, c.response).reply), dump(c.reply));
    }
}

// With CNAME inspection an answer that leads to a disallowed name gets what
// the build gives one, in each of its modes; a chain that cannot be read,
// SERVFAIL. Without it, every such answer is relayed as it came.
TEST(relay_complete, treats_an_alias_to_a_disallowed_name_as_that_name) {
    // www.example.org CNAME x.blocked.example, whose RDATA at 45 the A record points to.
    const bytes query = dns::query(ID, OTHER);
    // The question ends at byte 33 and the fixed part of the CNAME record takes 12 more, so the
    // alias's target starts at 45. The address record is owned by that target, as in a real chain.
    const auto cloaked = [](const bytes& address) {
        return message(ID, dns::question(OTHER))
            .answer(record(TO_QNAME, CNAME, 300, name("x.blocked.example")))
            .answer(record(pointer(45), A, 300, address))
            .encode();
    };
    const bytes loop = message(ID, dns::question(OTHER))
                           .answer(record(TO_QNAME, CNAME, 300, name("y.example")))
                           .answer(record(pointer(45), CNAME, 300, TO_QNAME))
                           .encode();
    // 12 + 21 + 12 + 2: one past the end.
    const bytes past_end = message(ID, dns::question(OTHER))
                               .answer(record(TO_QNAME, CNAME, 300, pointer(47)))
                               .encode();
    const cname_inspection inspected(LISTED_MATCHER);
    // Varies only the mode and the local policy; the null pointer is the cache, so no case can be
    // answered from memory.
    const auto with = [&](filter_mode mode, std::optional<local_policy> local) {
        return relay_parts{asio::ip::make_address("127.0.0.1"), LOOPBACK_ONLY,
                           address_rewrite(LISTED_MATCHER, WITH, mode), local, nullptr,
                           inspected};
    };
    const local_policy redirect{true, 42, WITH, LISTED_MATCHER};
    const local_policy nxdomain{false, 42, WITH, LISTED_MATCHER};
    // The name asked for is not listed, so the log has to show the alias that was, and the entry
    // and list it was found by.
    const std::string cname_line =
        "Disallowed CNAME in the answer: www.example.org -> x.blocked.example, by entry "
        "'blocked.example' of list 'built in'";
    const std::string by = ", by entry 'blocked.example' of list 'built in'";
    const std::string servfail =
        "SERVFAIL to 127.0.0.9#5353 over UDP: malformed response from the upstream: ";
    // `counted` points to the one counter that must have moved, or is null when none may.
    struct mode_case {
        const char* name;
        relay_parts parts;
        bytes response;
        bytes reply;
        std::vector<std::string> lines;
        std::uint64_t message_counts::*counted;
    };
    // The cases with a local policy replace the whole response, alias included, while the plain
    // rewrite keeps the chain and changes its address. A dry run leaves a disallowed answer as it
    // came, yet still answers SERVFAIL to a chain that loops: a response that cannot be judged is
    // not relayed in that mode either.
    const std::vector<mode_case> cases{
        {"inspection off",
         parts(),
         cloaked(ipv4(192, 0, 2, 1)),
         cloaked(ipv4(192, 0, 2, 1)),
         {},
         nullptr},
        {"rewrite",
         with(filter_mode::rewrite, std::nullopt),
         cloaked(ipv4(192, 0, 2, 1)),
         cloaked(ipv4(127, 1, 2, 3)),
         {cname_line, "Disallowed by entry 'blocked.example' of list 'built in'",
          "Substituting with replacement address '127.1.2.3'"},
         &message_counts::rewritten},
        {"local answer",
         with(filter_mode::rewrite, redirect),
         cloaked(ipv4(192, 0, 2, 1)),
         message(ID, dns::question(OTHER))
             .answer(record(TO_QNAME, A, 42, ipv4(127, 1, 2, 3)))
             .encode(),
         {cname_line,
          "Disallowed name answered in place of the upstream's response: A 127.1.2.3" + by},
         &message_counts::answered_locally},
        {"NXDOMAIN",
         with(filter_mode::rewrite, nxdomain),
         cloaked(ipv4(192, 0, 2, 1)),
         message(ID, dns::question(OTHER), ANSWER_NXDOMAIN).encode(),
         {cname_line,
          "Disallowed name answered in place of the upstream's response: NXDOMAIN" + by},
         &message_counts::answered_locally},
        {"dry run",
         with(filter_mode::dry_run, std::nullopt),
         cloaked(ipv4(192, 0, 2, 1)),
         cloaked(ipv4(192, 0, 2, 1)),
         {cname_line,
          "Dry run, relayed unchanged: would substitute with replacement address '127.1.2.3'" + by},
         nullptr},
        {"a CNAME loop",
         with(filter_mode::dry_run, std::nullopt),
         loop,
         servfail_to(query),
         {servfail + "the CNAME chain loops"},
         &message_counts::servfail},
        {"a pointer past the end",
         with(filter_mode::rewrite, redirect),
         past_end,
         servfail_to(query),
         {servfail + "a CNAME or DNAME name points past the end"},
         &message_counts::servfail},
        {"a CNAME loop, inspection off", parts(), loop, loop, {}, nullptr},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.name);
        const completed done = complete(query, c.response, c.parts);
        EXPECT_EQ(dump(done.reply), dump(c.reply));
        for (const std::string& line : c.lines) {
            EXPECT_THAT(done.log, HasSubstr(line));
        }
        // A case without lines has to be silent about disallowed names as well as leaving the
        // response unchanged.
        if (c.lines.empty()) {
            EXPECT_THAT(done.log, Not(HasSubstr("Disallowed")));
        }
        // All three counters are checked in each case, so a message counted twice under different
        // headings fails. A null `counted` equals none of them and expects three zeros.
        for (const auto counter : {&message_counts::rewritten, &message_counts::answered_locally,
                                   &message_counts::servfail}) {
            EXPECT_EQ(done.counts.*counter, counter == c.counted ? 1u : 0u);
        }
    }
    // A query that is no local answer's (two questions) was forwarded as a
    // disallowed one would be, and gets the rewrite as that one does.
    const bytes two_questions =
        cat({header(ID, QUERY_RD, 2, 0), dns::question(OTHER), dns::question(OTHER)});
    // The reply keeps the alias and the TTL of 300, which tells the rewrite from the policy's own
    // answer, a single record with 42.
    EXPECT_EQ(dump(complete(two_questions, cloaked(ipv4(192, 0, 2, 1)),
                            with(filter_mode::rewrite, redirect))
                       .reply),
              dump(cloaked(ipv4(127, 1, 2, 3))));
}

TEST(relay_fail, answers_servfail_naming_the_client_and_the_fault) {
    relay queries(parts());
    const bytes query = dns::query(ID, OTHER);
    bytes reply;
    const std::string log = wire::stdout_of([&] {
        const outcome decided = queries.receive(message_view(query), CLIENT, relay::clock::now());
        // fail takes the place of complete for an exchange without a response. The kind of fault
        // gives the log line its words "upstream exchange failed", and the text is added behind
        // them.
        reply = as_bytes(
            queries.fail(*decided.exchange, {UPSTREAM_FAILED, "no response"}, relay::clock::now()));
    });
    EXPECT_THAT(log, HasSubstr("SERVFAIL to 127.0.0.9#5353 over UDP: upstream exchange failed: "
                               "no response"));
    EXPECT_EQ(dump(reply), dump(servfail_to(query)));
}

// With a cache, what was relayed is answered from memory, and a stale
// answer stands in for SERVFAIL when the upstream fails.
TEST(relay_cache, answers_a_repeated_question_from_memory_and_stale_when_the_upstream_fails) {
    answer_cache kept(8, 86400, true);
    relay_parts with_cache = parts();
    // The relay is given a pointer, so the cache is declared first and outlives it.
    with_cache.cache = &kept;
    relay queries(with_cache);
    const bytes query = dns::query(ID, OTHER);
    const bytes answer = message(ID, dns::question(OTHER))
                             .answer(record(TO_QNAME, A, 1, ipv4(192, 0, 2, 1)))
                             .encode();
    wire::datagram received(answer);
    std::string log = wire::stdout_of([&] {
        const outcome first = queries.receive(message_view(query), CLIENT, relay::clock::now());
        ASSERT_EQ(first.what, outcome::verdict::forward);
        // This fills the cache: an answer is kept when the upstream's response is completed, so
        // without this call the next query would be forwarded too. The reply itself is not needed
        // here.
        queries.complete(*first.exchange, message_view(received.data(), answer.size()),
                         relay::clock::now());
    });
    // The same question in other letters and under another ID. The cache has to find it whatever
    // the case, and the reply has to carry this query's ID and spelling, not those of the one that
    // filled it.
    const bytes again = dns::query(ID + 1, name("WWW.example.ORG"));
    log = wire::stdout_of([&] {
        const outcome hit = queries.receive(message_view(again), CLIENT, relay::clock::now());
        ASSERT_EQ(hit.what, outcome::verdict::answer);
        EXPECT_EQ(dump(as_bytes(hit.reply)),
                  dump(message(ID + 1, dns::question(name("WWW.example.ORG")))
                           .answer(record(TO_QNAME, A, 1, ipv4(192, 0, 2, 1)))
                           .encode()));
    });
    EXPECT_THAT(log, HasSubstr("Answered from the cache, kept 0 s ago"));
    // The hit has a log line of its own, in place of the one for an answered message.
    EXPECT_THAT(log, Not(HasSubstr("Bytes answered")));
    EXPECT_EQ(queries.counts(transport::udp).from_cache, 1U);

    // Past its TTL: forwarded, and when the upstream fails, served stale.
    const auto later = relay::clock::now() + std::chrono::seconds{2};
    log = wire::stdout_of([&] {
        // The record's TTL is 1 second and this is 2 seconds on, so the kept answer no longer
        // counts as a hit. It is not handed out yet either: the upstream is asked first.
        const outcome late = queries.receive(message_view(query), CLIENT, later);
        ASSERT_EQ(late.what, outcome::verdict::forward);
        const bytes stale =
            as_bytes(queries.fail(*late.exchange, {UPSTREAM_FAILED, "no response"}, later));
        // The stale record goes out with a TTL of 30 in place of its own, which has run out.
        EXPECT_EQ(dump(stale), dump(message(ID, dns::question(OTHER))
                                        .answer(record(TO_QNAME, A, 30, ipv4(192, 0, 2, 1)))
                                        .encode()));
    });
    EXPECT_THAT(log, HasSubstr("Stale answer to 127.0.0.9#5353 over UDP, kept "));
    EXPECT_THAT(log, HasSubstr("in place of SERVFAIL: upstream exchange failed: no response"));
    // The client got an answer, so the failure of the upstream is not counted as a SERVFAIL.
    EXPECT_EQ(queries.counts(transport::udp).servfail, 0U);
}

TEST(relay_admits, refuses_a_connection_of_a_client_not_allowed_and_says_so) {
    relay queries(parts());
    const std::string log = wire::stdout_of([&] {
        // Judged by the peer alone, before there is a query to read, by the same list of clients
        // that receive uses.
        EXPECT_TRUE(queries.admits(CLIENT));
        EXPECT_FALSE(queries.admits(STRANGER));
    });
    EXPECT_THAT(log, HasSubstr("Ignoring a connection from 192.0.2.9#5353 over TCP: not an "
                               "allowed client"));
}

}  // namespace
