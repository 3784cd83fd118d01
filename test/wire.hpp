#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "send_buffer.hpp"
#include "tavrin_dns/constants.hpp"
#include "tavrin_dns/util.hpp"

// Datagrams in and replies out for the relay's tests. Encodes with its own
// shifts, so that it never borrows the code under test.
namespace wire {

using bytes = std::vector<unsigned char>;

// The relay's receive buffer and the bound of its reader.
inline constexpr std::size_t CAPACITY = 65535;

inline void put16(bytes& out, std::uint16_t value) {
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value & 0xFF));
}

inline void put32(bytes& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value >> 16));
    put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
}

// An answer record with a pointer as its owner name.
inline bytes answer_record(std::uint16_t name, std::uint16_t type, std::uint16_t klass,
                           std::uint32_t ttl, const bytes& rdata) {
    bytes out;
    put16(out, name);
    put16(out, type);
    put16(out, klass);
    put32(out, ttl);
    put16(out, static_cast<std::uint16_t>(rdata.size()));
    out.insert(out.end(), rdata.begin(), rdata.end());
    return out;
}

// `record` behind a zeroed 12-byte header, where the relay's reader starts.
inline bytes behind_header(const bytes& record) {
    bytes out(DNS_HEADER_END, 0x00);
    out.insert(out.end(), record.begin(), record.end());
    return out;
}

// A received message at the front of a receive buffer whose other bytes are
// `fill`: what earlier datagrams left there.
class datagram {
  public:
    explicit datagram(const bytes& message, unsigned char fill = 0x00) : storage(CAPACITY, fill) {
        std::copy(message.begin(), message.end(), storage.begin());
    }
    vorn::byte_reader reader() { return vorn::byte_reader(storage.data(), storage.size()); }
    unsigned char* data() { return storage.data(); }

  private:
    bytes storage;
};

inline bytes written(const send_buffer& out) {
    return bytes(out.data(), out.data() + out.size());
}

// What the log call writes to standard output while `action` runs.
template <typename Action>
std::string stdout_of(Action action) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

inline std::size_t occurrences(const std::string& text, const std::string& search) {
    std::size_t count = 0;
    for (auto at = text.find(search); at != std::string::npos; at = text.find(search, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace wire
