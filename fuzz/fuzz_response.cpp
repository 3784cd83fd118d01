// The upstream's response, as arbitrary bytes, through the relay's whole
// response path: validation, decoding, the filter and the rebuilt reply; and
// the same bytes as a client's query answered with SERVFAIL when its
// exchange fails.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "log_capture.hpp"
#include "reply_model.hpp"
#include "response_harness.hpp"
#include "vorn/std/logging.hpp"

namespace {

// Made by the first call; stdout is given back at exit.
const log_capture& capture() {
    static const log_capture c;
    return c;
}

// The largest payload that UDP over IPv4 carries: 65535 less the IPv4 and UDP headers.
constexpr std::size_t MAX_UDP_PAYLOAD = 65535 - 20 - 8;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Each log line framed and nothing else, so that its bytes can be checked.
    capture();
    vorn::logging::setLogOutputFormat("<${{STR}}>\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > MAX_UDP_PAYLOAD) {
        return 0;
    }
    const reply_model::bytes response(data, data + size);
    const reply_model::bytes query = response_harness::query_for(response);
    const response_harness::relayed relayed = response_harness::relay_reply(query, response);
    const reply_model::bytes& reply = relayed.reply;
    const reply_model::judgement j = reply_model::judge(query, response, reply);
    if (j.kind == reply_model::verdict::wrong) {
        std::fprintf(stderr, "fuzz_response: %s\n", j.why.c_str());
        std::abort();
    }
    // Kept at once, the same query's answer from the cache is the reply the
    // relay sent, or, when that does not fit a datagram, its cut form.
    if (relayed.from_cache && *relayed.from_cache != reply &&
        !(reply.size() > 512 && relayed.from_cache->size() < 512 &&
          ((*relayed.from_cache)[2] & 0x02) != 0)) {
        std::fprintf(stderr, "fuzz_response: the cache's answer is not the reply kept\n");
        std::abort();
    }
    // The same bytes as a client's query that the upstream failed to answer.
    if (const reply_model::bytes servfail = response_harness::servfail_reply(response);
        !servfail.empty() && !reply_model::is_servfail(response, servfail)) {
        std::fprintf(stderr, "fuzz_response: not a SERVFAIL to the input as a query\n");
        std::abort();
    }
    if (const std::string log = capture().take(); !lines_are_clean(log)) {
        std::fprintf(stderr, "fuzz_response: unescaped bytes in the log:\n%s", log.c_str());
        std::abort();
    }
    return 0;
}
