#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "records.hpp"
#include "send_buffer.hpp"
#include "tavrin_dns/constants.hpp"
#include "tavrin_dns/util.hpp"

// Datagrams in and replies out for the relay's tests; messages themselves
// come from the dns builders, which never borrow the code under test.
namespace wire {

using ::bytes;

// The relay's receive buffer and the bound of its reader.
inline constexpr std::size_t CAPACITY = DATAGRAM_CAPACITY;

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

// RFC 1035 4.1.3: NAME 0xC00C, TYPE A, CLASS IN, TTL 300, RDLENGTH 4, 192.0.2.1.
inline const bytes A_RECORD = {0xC0, 0x0C, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
                               0x01, 0x2C, 0x00, 0x04, 0xC0, 0x00, 0x02, 0x01};

// `record` decoded as the relay's reader finds it behind a header.
inline answer decode_answer(const bytes& record) {
    datagram d(behind_header(record));
    return answer(d.reader());
}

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
