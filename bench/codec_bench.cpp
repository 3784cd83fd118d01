// The codec work of one served query: build_reply validates, decodes,
// filters and rebuilds an upstream response, logging to /dev/null.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_runner.hpp"
#include "reply.hpp"
#include "response.hpp"
#include "send_buffer.hpp"

namespace {

using bytes = std::vector<unsigned char>;

// RFC 1035 4.1.1: ID, flags, then the four counts.
bytes header(std::uint16_t flags, std::uint16_t answers) {
    return {0x12,
            0x34,
            static_cast<unsigned char>(flags >> 8),
            static_cast<unsigned char>(flags & 0xFF),
            0,
            1,
            0,
            static_cast<unsigned char>(answers),
            0,
            0,
            0,
            0};
}

// RFC 1035 4.1.2: the name's labels, type A, class IN.
bytes question_of(const std::string& name) {
    bytes q;
    std::istringstream labels(name);
    for (std::string label; std::getline(labels, label, '.');) {
        q.push_back(static_cast<unsigned char>(label.size()));
        q.insert(q.end(), label.begin(), label.end());
    }
    q.insert(q.end(), {0, 0, 1, 0, 1});
    return q;
}

// A recursive resolver's typical reply: four A records whose owner is a
// pointer to the question's name at offset 12 (RFC 1035 4.1.4).
bytes four_a_response(const bytes& question) {
    bytes r = header(0x8180, 4);
    r.insert(r.end(), question.begin(), question.end());
    for (unsigned char host = 1; host <= 4; ++host) {
        r.insert(r.end(), {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0x0E, 0x10, 0, 4, 192, 0, 2, host});
    }
    return r;
}

void serve_codec(benchmark::State& state, const std::string& name) {
    const bytes question = question_of(name);
    bytes query = header(0x0100, 0);
    query.insert(query.end(), question.begin(), question.end());
    const bytes response = four_a_response(question);
    // build_reply reads through a reader bounded by the receive buffer's capacity.
    auto buffer = std::make_unique<std::array<unsigned char, RESPONSE_CAPACITY>>();
    std::copy(response.begin(), response.end(), buffer->begin());
    const auto send = std::make_unique<send_buffer>();
    for (auto _ : state) {
        build_reply(query.data(), query.size(), buffer->data(), response.size(), *send);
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
