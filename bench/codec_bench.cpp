// The codec work of one served query: build_reply validates, decodes,
// filters and rebuilds an upstream response, logging to /dev/null.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_runner.hpp"
#include "dns_builder.hpp"
#include "reply.hpp"
#include "send_buffer.hpp"
#include "tavrin_dns/constants.hpp"

namespace {

// A recursive resolver's typical reply: four A records whose owner is a
// pointer to the question's name (RFC 1035 4.1.4).
bytes four_a_response(const bytes& qname) {
    dns::message m(0x1234, dns::question(qname));
    for (std::uint8_t host = 1; host <= 4; ++host) {
        m.answer(dns::record(dns::TO_QNAME, dns::A, 3600, dns::ipv4(192, 0, 2, host)));
    }
    return m.encode();
}

void serve_codec(benchmark::State& state, const std::string& name) {
    const bytes response = four_a_response(dns::name(name));
    // build_reply reads through a reader bounded by the receive buffer's capacity.
    auto buffer = std::make_unique<datagram>();
    std::copy(response.begin(), response.end(), buffer->begin());
    const auto send = std::make_unique<send_buffer>();
    for (auto _ : state) {
        build_reply(buffer->data(), response.size(), *send);
        benchmark::DoNotOptimize(send->data());
    }
    if (send->size() != response.size()) {
        state.SkipWithError("the reply is not the size of the response");
    }
}

void BM_codec_four_a(benchmark::State& state) {
    serve_codec(state, "four.example");
}
BENCHMARK(BM_codec_four_a);

void BM_codec_four_a_blocked(benchmark::State& state) {
    serve_codec(state, "four.blocked.example");
}
BENCHMARK(BM_codec_four_a_blocked);

}  // namespace

int main(int argc, char** argv) {
    bench_runner runner(argc, argv);
    for (const auto& [name, ns] : runner.run()) {
        std::fprintf(runner.report(), "%s: %.0f ns per query\n", name.c_str(), ns);
    }
}
