#include "name_text.hpp"

namespace {

constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char LAST_PRINTABLE = 0x7E;

}  // namespace

std::string escape_for_log(const std::string& name) {
    // A name from the wire must not write terminal escapes or fake lines into the log.
    std::string escaped;
    escaped.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= FIRST_PRINTABLE && byte <= LAST_PRINTABLE && byte != '\\') {
            escaped += c;
            continue;
        }
        // RFC 1035 5.1: \DDD, the octet in three decimal digits.
        escaped += '\\';
        escaped += static_cast<char>('0' + byte / 100);
        escaped += static_cast<char>('0' + byte / 10 % 10);
        escaped += static_cast<char>('0' + byte % 10);
    }
    return escaped;
}
