// The TCP message framer over any stream, cut into reads of any sizes: it
// gives the messages a plain walk of the whole stream finds, in order, holds
// what is left of the last one, and its buffer stays within its bound.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "message_framer.hpp"

namespace {

using bytes = std::vector<unsigned char>;

void require(bool property) {
    if (!property) {
        std::abort();
    }
}

// The whole messages of `stream`, and where the first that is not whole starts.
std::vector<bytes> walk(const bytes& stream, std::size_t& rest) {
    std::vector<bytes> messages;
    rest = 0;
    while (stream.size() - rest >= message_framer::PREFIX) {
        const std::size_t length = static_cast<std::size_t>(stream[rest] << 8 | stream[rest + 1]);
        if (stream.size() - rest - message_framer::PREFIX < length) {
            break;
        }
        const auto from = stream.begin() + static_cast<std::ptrdiff_t>(rest + 2);
        messages.emplace_back(from, from + static_cast<std::ptrdiff_t>(length));
        rest += message_framer::PREFIX + length;
    }
    return messages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bytes stream =
        in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange<std::size_t>(0, size));
    std::size_t rest = 0;
    const std::vector<bytes> expected = walk(stream, rest);

    message_framer framer;
    std::vector<bytes> got;
    std::size_t fed = 0;
    for (;;) {
        while (const auto message = framer.message()) {
            got.emplace_back(message->begin(), message->end());
            framer.pop();
        }
        if (fed == stream.size()) {
            break;
        }
        const auto room = framer.room();
        require(!room.empty());
        // Once the input is used up, a byte a read.
        const std::size_t count = std::min(
            {room.size(), stream.size() - fed, in.ConsumeIntegralInRange<std::size_t>(1, 70000)});
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(fed), count, room.begin());
        framer.received(count);
        fed += count;
        require(framer.capacity() <= message_framer::CAPACITY);
    }
    require(got == expected);
    require(framer.held() == stream.size() - rest);
    require(framer.started() == (framer.held() != 0));
    return 0;
}
