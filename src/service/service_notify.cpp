#include "service_notify.hpp"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace {

// Well below the largest notification the manager reads, so a long status is
// cut rather than dropped whole.
constexpr std::size_t MESSAGE_CAPACITY = 1024;

// The first line of `text`, cut to at most `limit` bytes at the start of a
// UTF-8 sequence, since the manager ignores a status that is not UTF-8.
std::string_view first_line(std::string_view text, std::size_t limit) {
    text = text.substr(0, text.find('\n'));
    if (text.size() <= limit) {
        return text;
    }
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return text.substr(0, cut);
}

}  // namespace

// The environment is kept (unset_environment 0): every later call needs it.
void notify_ready() noexcept {
    sd_notify(0, "READY=1");
}

void notify_stopping() noexcept {
    sd_notify(0, "STOPPING=1");
}

void notify_status(const std::string& text) noexcept {
    // A newline would end the assignment and let the text start another.
    constexpr std::string_view key = "STATUS=";
    std::array<char, MESSAGE_CAPACITY> message{};
    const std::string_view line = first_line(text, message.size() - key.size() - 1);
    char* end = std::copy(key.begin(), key.end(), message.begin());
    *std::copy(line.begin(), line.end(), end) = '\0';
    sd_notify(0, message.data());
}

void notify_errno(int error) noexcept {
    sd_notifyf(0, "ERRNO=%d", error);
}
