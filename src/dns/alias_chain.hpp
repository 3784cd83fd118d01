#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class message_view;

// Why a name of a received message cannot be read whole.
enum class name_fault {
    none,
    past_end,         // its labels run past the message
    label_type,       // a length byte of 0x40 to 0xBF, no label (RFC 6891 6.2.1)
    points_past_end,  // a compression pointer to an offset the message does not have
    points_forward,   // a pointer to its own labels or behind them, which could loop
    pointer_chain,    // more pointers than a name has labels (MAX_POINTERS)
    too_long,         // over MAX_NAME octets once its pointers are followed
};

// A name of at most 255 octets holds at most 127 labels, and an encoder needs
// no more pointers than that to reach them.
inline constexpr std::size_t MAX_POINTERS = 127;

struct name_read {
    name_fault fault;
    // With no fault, the offset behind the name where it is written: behind
    // its zero byte, or behind its first pointer.
    std::size_t end;
};

// Reads the name at `pos` of the `size` bytes at `data` into `labels`, its
// compression pointers followed (RFC 1035 4.1.4): each label behind its
// length byte, without the root's zero byte. Each pointer must point before
// the labels that hold it, so every jump lands lower in the message and none
// loops; with MAX_POINTERS and MAX_NAME that bounds the work to a few hundred
// bytes, whatever the message holds.
name_read read_name(const unsigned char* data, std::size_t size, std::size_t pos,
                    std::string& labels);

// `labels` as read_name gives them, as dotted text as the question's name is
// decoded: labels joined by '.', empty for the root.
std::string dotted(const std::string& labels);

// A CNAME or DNAME record of an answer section (RFC 1034 3.6.2, RFC 6672).
struct alias {
    std::uint16_t type;
    // Dotted text.
    std::string owner;
    std::string target;
};

struct alias_chain {
    // Why the aliases cannot be relayed safely, for a WARN line; null when
    // they can.
    const char* fault = nullptr;
    // In the order of the answers.
    std::vector<alias> aliases;
};

// The CNAME and DNAME records among the answers of `response`, which starts
// them behind its first question. Refuses a name that cannot be read whole,
// a target that is not exactly its RDATA, an answer that cannot be walked,
// and aliases that lead from a name back to it (a CNAME b, b CNAME a; each
// record an edge from its owner to its target, names compared without regard
// to letter case). A message without a readable first question has none.
alias_chain read_aliases(const message_view& response);
