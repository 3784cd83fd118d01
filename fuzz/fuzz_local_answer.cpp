// A client's bytes as the relay answers them itself when it blocks: a query
// for a listed name gets a reply that carries the query's ID and question as
// they came and reads back whole; anything else is left alone, untouched.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "image_writer.hpp"
#include "local_answer.hpp"
#include "log_capture.hpp"
#include "message_view.hpp"
#include "name_matcher.hpp"
#include "reply_model.hpp"
#include "response_check.hpp"
#include "send_buffer.hpp"
#include "vorn/std/logging.hpp"

namespace {

void require(bool property) {
    if (!property) {
        std::abort();
    }
}

const log_capture& capture() {
    static const log_capture c;
    return c;
}

struct policy_parts {
    std::vector<unsigned char> image = build_image(
        {reply_model::DISALLOWED.begin(), reply_model::DISALLOWED.end()}, match_image::rule::label);
    name_matcher matcher{image};
    replacement with{IPAddress("127.1.2.3"), IPv6Address("fd00::53")};
};

const policy_parts& parts() {
    static const policy_parts made;
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    capture();
    vorn::logging::setLogOutputFormat("<${{STR}}>\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Held in a buffer of exactly its size, as AddressSanitizer watches it.
    const auto exact = std::make_unique<unsigned char[]>(size);
    std::copy(data, data + size, exact.get());
    const message_view query(exact.get(), size);
    // The relay answers only what has a header; the rest it drops before.
    if (!query.has_header()) {
        return 0;
    }
    static const auto send = std::make_unique<send_buffer>();
    const unsigned char mark = 0xA5;
    for (const bool redirect : {true, false}) {
        send->reset();
        send->write(&mark, 1);
        const local_policy policy{redirect, 60, parts().with, parts().matcher};
        if (!answer_locally(query, *send, policy)) {
            require(send->size() == 1);
            continue;
        }
        const message_view reply(send->data(), send->size());
        const auto& asked = query.first_question();
        require(asked.has_value() && reply.single_question());
        require(std::equal(exact.get(), exact.get() + 2, send->data()));
        require(reply.is_response() && reply.ancount() <= 1);
        require(reply.first_question()->end == asked->end);
        require(std::equal(exact.get() + DNS_HEADER_END, exact.get() + asked->end,
                           send->data() + DNS_HEADER_END));
        require(check_response(reply) == response_fault::none);
    }
    require(lines_are_clean(capture().take()));
    return 0;
}
