/*
 * Builds DNS messages as byte vectors, from integers in network order up to whole messages. Free
 * functions return fragments that cat joins; a message gathers finished records by section, and
 * encode derives the header's counts from them. DNS size limits are not enforced, so the caller
 * must keep to them where a valid message is wanted. Pointer offsets count from the start of the
 * message, so the caller must also know where a target will lie.
 */
#include "dns_builder.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace dns {

bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

bytes u16(std::uint16_t value) {
    return {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

bytes u32(std::uint32_t value) {
    return cat(
        {u16(static_cast<std::uint16_t>(value >> 16)), u16(static_cast<std::uint16_t>(value))});
}

namespace {

bytes label_run(std::initializer_list<std::string_view> parts) {
    bytes out;
    for (std::string_view label : parts) {
        // The length is cut to one byte. A label over 63 bytes would reach the top two bits, which
        // DNS reserves for pointers and other uses.
        out.push_back(static_cast<unsigned char>(label.size()));
        out.insert(out.end(), label.begin(), label.end());
    }
    return out;
}

}  // namespace

bytes labels(std::initializer_list<std::string_view> parts) {
    return cat({label_run(parts), bytes{0}});
}

// The pointer takes the place of the closing zero: "cdn" with offset 12 gives 03 63 64 6E C0 0C.
bytes compressed(std::initializer_list<std::string_view> parts, std::uint16_t offset) {
    return cat({label_run(parts), pointer(offset)});
}

bytes name(std::string_view dotted) {
    bytes out;
    while (!dotted.empty()) {
        const std::string_view label = dotted.substr(0, dotted.find('.'));
        out.push_back(static_cast<unsigned char>(label.size()));
        out.insert(out.end(), label.begin(), label.end());
        // Drops the label and its dot; the minimum covers the last label, which may have no dot. A
        // trailing dot therefore changes nothing, and an empty string gives the root name.
        dotted.remove_prefix(std::min(dotted.size(), label.size() + 1));
    }
    out.push_back(0);
    return out;
}

bytes pointer(std::uint16_t offset) {
    // `offset` must be below 0x4000, or its high bits would merge with the pointer mark.
    return u16(static_cast<std::uint16_t>(0xC000 | offset));
}

bytes header(std::uint16_t id, std::uint16_t flags, std::uint16_t qdcount, std::uint16_t ancount,
             std::uint16_t nscount, std::uint16_t arcount) {
    return cat({u16(id), u16(flags), u16(qdcount), u16(ancount), u16(nscount), u16(arcount)});
}

bytes question(const bytes& qname, std::uint16_t qtype, std::uint16_t qclass) {
    return cat({qname, u16(qtype), u16(qclass)});
}

bytes record(const bytes& owner, std::uint16_t type, std::uint32_t ttl, const bytes& rdata,
             std::uint16_t rclass) {
    return cat({owner, u16(type), u16(rclass), u32(ttl),
                u16(static_cast<std::uint16_t>(rdata.size())), rdata});
}

bytes ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return {a, b, c, d};
}

bytes opt(std::uint16_t udp_size, const bytes& options) {
    // OPT reuses the record layout: the owner is the root and the CLASS field holds the UDP
    // payload size. A zero TTL means version 0, no flags and no extended RCODE.
    return record(bytes{0}, OPT, 0, options, udp_size);
}

message::message(std::uint16_t id, bytes question, std::uint16_t flags)
    : id_(id), flags_(flags), question_(std::move(question)) {}

// Returns the message itself so that calls can be chained; records keep the order in which they
// were added.
message& message::answer(bytes record) {
    answers_.push_back(std::move(record));
    return *this;
}

message& message::authority(bytes record) {
    authority_.push_back(std::move(record));
    return *this;
}

message& message::additional(bytes record) {
    additional_.push_back(std::move(record));
    return *this;
}

bytes message::encode() const {
    const auto count = [](const std::vector<bytes>& records) {
        return static_cast<std::uint16_t>(records.size());
    };
    // The question's bytes are not parsed: any that are present count as one question.
    bytes out = header(id_, flags_, question_.empty() ? 0 : 1, count(answers_), count(authority_),
                       count(additional_));
    out.insert(out.end(), question_.begin(), question_.end());
    // The sections go out in this fixed order, whatever order the records were added in.
    for (const std::vector<bytes>* section : {&answers_, &authority_, &additional_}) {
        for (const bytes& r : *section) {
            out.insert(out.end(), r.begin(), r.end());
        }
    }
    return out;
}

bytes query(std::uint16_t id, const bytes& qname, std::uint16_t qtype) {
    return message(id, question(qname, qtype), QUERY_RD).encode();
}

bytes framed(const bytes& message) {
    // The two-byte length prefix is the one DNS uses over TCP; it wraps for a message over 65,535
    // bytes.
    return cat({u16(static_cast<std::uint16_t>(message.size())), message});
}

bytes truncated(bytes message, std::size_t size) {
    // Without the minimum, resize would pad a shorter message with zeros.
    message.resize(std::min(size, message.size()));
    return message;
}

bytes patched(bytes message, std::size_t offset, const bytes& replacement) {
    // A patch may end exactly at the end: two bytes at offset 10 fit a 12-byte message, but not at
    // 11.
    if (offset + replacement.size() > message.size()) {
        throw std::out_of_range("patch past the end of the message");
    }
    std::copy(replacement.begin(), replacement.end(), message.begin() + static_cast<long>(offset));
    return message;
}

}  // namespace dns
