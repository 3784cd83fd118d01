// Names read with their compression pointers followed, and the aliases of an
// answer section, against messages bent to make a reader loop, leave the
// message or run long.
#include "alias_chain.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "dns_builder.hpp"
#include "message_view.hpp"

namespace {

using namespace dns;

// RFC 6672 2.1.
constexpr std::uint16_t DNAME = 39;

// `size` bytes of a header, whatever they hold: where no name starts.
bytes filler(std::size_t size) {
    return bytes(size, 0x00);
}

// A chain of `count` pointers behind the root's zero byte at offset 12, each
// to the one before it; the last starts at the returned message's end - 2.
bytes pointer_chain(std::size_t count) {
    bytes message = cat({filler(12), {0x00}});
    for (std::size_t i = 0; i < count; ++i) {
        const bytes to_previous =
            pointer(static_cast<std::uint16_t>(message.size() - (i == 0 ? 1 : 2)));
        message.insert(message.end(), to_previous.begin(), to_previous.end());
    }
    return message;
}

struct name_case {
    const char* name;
    bytes message;
    std::size_t at;
    name_fault fault;
    // With no fault: the labels read and where the name ends in place.
    bytes labels = {};
    std::size_t end = 0;
};

TEST(alias_chain_read_name, follows_pointers_back_and_stops_at_every_bound) {
    const bytes a_bc = labels({"a", "bc"});  // at 12 in each message below: 6 bytes
    const std::string l63(63, 'x');
    const std::string l61(61, 'y');
    const bytes x63 = cat({{63}, bytes(l63.begin(), l63.end())});
    // Two labels of 63 and the zero byte, 129 octets at 12; the long names
    // behind them, at 141, point at them.
    const bytes two_63 = labels({l63, l63});
    const std::vector<name_case> cases{
        {"labels", cat({filler(12), a_bc}), 12, name_fault::none, {1, 'a', 2, 'b', 'c'}, 18},
        {"a label, then a pointer back",
         cat({filler(12), a_bc, {3, 'w', 'w', 'w'}, pointer(12)}),
         18,
         name_fault::none,
         {3, 'w', 'w', 'w', 1, 'a', 2, 'b', 'c'},
         24},
        {"a pointer to a pointer",
         cat({filler(12), a_bc, pointer(12), pointer(18)}),
         20,
         name_fault::none,
         {1, 'a', 2, 'b', 'c'},
         22},
        {"a pointer to itself", cat({filler(12), a_bc, pointer(18)}), 18,
         name_fault::points_forward},
        {"a pointer into its own labels", cat({filler(12), {1, 'a'}, pointer(12)}), 12,
         name_fault::points_forward},
        // 18 points back to 12, whose pointer leads to 18 again.
        {"two pointers that point at each other", cat({filler(12), pointer(14), pointer(12)}), 14,
         name_fault::points_forward},
        {"a pointer to the first offset past the end", cat({filler(12), a_bc, pointer(20)}), 18,
         name_fault::points_past_end},
        {"a pointer to offset 16383", cat({filler(12), pointer(0x3FFF)}), 12,
         name_fault::points_past_end},
        {"a pointer cut after its first byte", cat({filler(12), a_bc, {0xC0}}), 18,
         name_fault::past_end},
        {"a label past the end", cat({filler(12), {5, 'a', 'b'}}), 12, name_fault::past_end},
        {"labels without their zero byte", cat({filler(12), {1, 'a'}}), 12, name_fault::past_end},
        {"the extended label type 0x40", cat({filler(12), {0x41, 'a', 0}}), 12,
         name_fault::label_type},
        {"the reserved label type 0x80", cat({filler(12), {0x80, 0}}), 12, name_fault::label_type},
        // 64 + 62 in place, 64 + 64 behind the pointer, the zero byte: 255.
        {"255 octets across a pointer", cat({filler(12), two_63, compressed({l63, l61}, 12)}), 141,
         name_fault::none, cat({x63, {61}, bytes(l61.begin(), l61.end()), x63, x63}),
         141 + 64 + 62 + 2},
        {"256 octets across a pointer", cat({filler(12), two_63, compressed({l63, l61 + "y"}, 12)}),
         141, name_fault::too_long},
        {"127 pointers",
         pointer_chain(127),
         12 + 1 + 2 * 126,
         name_fault::none,
         {},
         12 + 1 + 2 * 127},
        {"128 pointers", pointer_chain(128), 12 + 1 + 2 * 127, name_fault::pointer_chain},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.name);
        name_labels read;
        read.size = 3;  // left from a name before
        const name_read name = read_name(c.message.data(), c.message.size(), c.at, read);
        EXPECT_EQ(name.fault, c.fault);
        if (c.fault == name_fault::none) {
            EXPECT_EQ(bytes(read.view().begin(), read.view().end()), c.labels);
            EXPECT_EQ(name.end, c.end);
        }
    }
}

struct chain_case {
    const char* name;
    bytes response;
    // Null when the aliases can be read.
    const char* fault;
    // Type, owner and target.
    std::vector<std::tuple<std::uint16_t, std::string, std::string>> aliases = {};
};

// The response to a.example (its question at 12 to 27; the first answer at
// 27, the first RDATA at 39 when its owner points at the question).
bytes to_a(std::uint16_t ancount, std::initializer_list<bytes> answers) {
    bytes out = cat({header(0x1234, ANSWER_OK, 1, ancount), question(name("a.example"))});
    for (const bytes& a : answers) {
        out.insert(out.end(), a.begin(), a.end());
    }
    return out;
}

TEST(alias_chain, reads_owners_and_targets_and_refuses_chains_that_loop) {
    const bytes www = name("www.example.org");  // the question: 12 to 33, answers from 33
    const std::vector<chain_case> cases{
        // RDATA at 45, the second owner pointing at it, its RDATA at 71.
        {"a chain of two CNAMEs",
         message(0x1234, question(www))
             .answer(record(TO_QNAME, CNAME, 60, name("edge.cdn.net")))
             .answer(record(pointer(45), CNAME, 60, name("ads.test")))
             .answer(record(pointer(71), A, 60, ipv4(192, 0, 2, 1)))
             .encode(),
         nullptr,
         {{CNAME, "www.example.org", "edge.cdn.net"}, {CNAME, "edge.cdn.net", "ads.test"}}},
        {"a DNAME",
         to_a(1, {record(TO_QNAME, DNAME, 60, name("b.test"))}),
         nullptr,
         {{DNAME, "a.example", "b.test"}}},
        // The TXT strings "ads", "test" and "" at 45 read as the name ads.test.
        {"a target that points into the RDATA of another record",
         message(0x1234, question(www))
             .answer(record(TO_QNAME, TXT, 60, {3, 'a', 'd', 's', 4, 't', 'e', 's', 't', 0}))
             .answer(record(TO_QNAME, CNAME, 60, pointer(45)))
             .encode(),
         nullptr,
         {{CNAME, "www.example.org", "ads.test"}}},
        // a CNAME c, b CNAME c: two ways to one name, no loop.
        {"two CNAMEs to one target",
         to_a(2, {record(TO_QNAME, CNAME, 60, name("c.example")),
                  record(name("b.example"), CNAME, 60, pointer(39))}),
         nullptr,
         {{CNAME, "a.example", "c.example"}, {CNAME, "b.example", "c.example"}}},
        {"a CNAME b, b CNAME a",
         to_a(2, {record(TO_QNAME, CNAME, 60, name("b.example")),
                  record(pointer(39), CNAME, 60, TO_QNAME)}),
         "the CNAME chain loops"},
        {"a CNAME to itself, in other letters",
         to_a(1, {record(TO_QNAME, CNAME, 60, name("A.EXAMPLE"))}), "the CNAME chain loops"},
        // b has two targets; following the first, c, finds no loop.
        {"a CNAME b, b CNAME c and b CNAME a",
         to_a(3, {record(TO_QNAME, CNAME, 60, name("b.example")),
                  record(pointer(39), CNAME, 60, name("c.example")),
                  record(pointer(39), CNAME, 60, TO_QNAME)}),
         "the CNAME chain loops"},
        {"a DNAME that leads back to a CNAME's owner",
         to_a(2, {record(TO_QNAME, DNAME, 60, name("b.example")),
                  record(pointer(39), CNAME, 60, TO_QNAME)}),
         "the CNAME chain loops"},
        // The message is 41 bytes long.
        {"a target that points past the end", to_a(1, {record(TO_QNAME, CNAME, 60, pointer(41))}),
         "a CNAME or DNAME name points past the end"},
        {"a target that points forward into the next record",
         to_a(2, {record(TO_QNAME, CNAME, 60, pointer(41)),
                  record(TO_QNAME, A, 60, ipv4(192, 0, 2, 1))}),
         "a CNAME or DNAME name points forward, which could loop"},
        {"an owner that points at itself",
         to_a(1, {record(pointer(27), CNAME, 60, name("b.example"))}),
         "a CNAME or DNAME name points forward, which could loop"},
        {"a target shorter than its RDATA",
         to_a(1, {record(TO_QNAME, CNAME, 60, cat({name("b.example"), {0}}))}),
         "a CNAME or DNAME target is not exactly its RDATA"},
        {"a target that runs on past its RDATA",
         to_a(1,
              {record(TO_QNAME, CNAME, 60, {1, 'b', 7, 'e', 'x'}), {'a', 'm', 'p', 'l', 'e', 0}}),
         "a CNAME or DNAME target is not exactly its RDATA"},
        {"an answer counted and missing", to_a(1, {}), "an answer cannot be walked"},
        // A pointer loop in an address record's owner is no alias's: not read.
        {"an A record whose owner points at itself",
         to_a(1, {record(pointer(27), A, 60, ipv4(192, 0, 2, 1))}), nullptr},
    };
    for (const chain_case& c : cases) {
        SCOPED_TRACE(c.name);
        const alias_chain chain{message_view(c.response)};
        EXPECT_STREQ(chain.fault(), c.fault);
        if (c.fault == nullptr) {
            std::vector<std::tuple<std::uint16_t, std::string, std::string>> read;
            for (const alias& a : chain.aliases()) {
                read.emplace_back(a.type, a.owner, a.target);
            }
            EXPECT_EQ(read, c.aliases);
        }
    }
}

}  // namespace
