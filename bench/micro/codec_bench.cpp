// The codec work of one served query: the relay validates, decodes,
// filters and rebuilds an upstream response (relay::complete), logging to
// /dev/null.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_runner.hpp"
#include "dns_builder.hpp"
#include "image_writer.hpp"
#include "message_view.hpp"
#include "name_matcher.hpp"
#include "relay.hpp"
#include "tavrin_dns/constants.hpp"

namespace {

constexpr std::uint16_t QUERIES = 1024;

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
    const std::vector<unsigned char> image = build_image(
        {"blocked.example", "ads.test", "tracking.invalid"}, match_image::rule::substring);
    const name_matcher matcher(image);
    const replacement with{IPAddress("127.1.2.3"), std::nullopt};
    const allowed_clients every({"any"});
    relay queries(relay_parts{asio::ip::make_address("127.0.0.1"), every,
                              address_rewrite(matcher, with, filter_mode::rewrite), std::nullopt});
    const peer client(asio::ip::make_address("127.0.0.9"), 5353, transport::udp);
    // Queries that differ as a client's do, in their IDs.
    std::vector<bytes> asked;
    std::vector<pending_exchange> forwarded;
    for (std::uint16_t id = 0; id < QUERIES; ++id) {
        asked.push_back(dns::query(id, dns::name(name)));
    }
    for (const bytes& query : asked) {
        forwarded.push_back(*queries.receive(message_view(query), client, relay::clock::now()).exchange);
    }

    const bytes response = four_a_response(dns::name(name));
    // The rebuild reads through a reader bounded by the receive buffer's capacity.
    auto buffer = std::make_unique<datagram>();
    std::copy(response.begin(), response.end(), buffer->begin());
    const message_view received(buffer->data(), response.size());
    std::size_t size = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const auto reply = queries.complete(forwarded[next], received, relay::clock::now());
        next = (next + 1) % forwarded.size();
        benchmark::DoNotOptimize(reply.data());
        size = reply.size();
    }
    if (size != response.size()) {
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
