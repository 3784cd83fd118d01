// The codec work of one served query: the relay validates, decodes,
// filters and rebuilds an upstream response (relay::complete), logging to
// /dev/null; with CNAME inspection, the aliases of the answer read and
// decided too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_runner.hpp"
#include "cname_inspection.hpp"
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

// Four records behind the question, as a CDN's reply often is: a CNAME to
// an edge name, a CNAME from it to a host, written with the compression a
// server uses, and two A records of the host. No name is disallowed, so
// inspection decides every owner and target.
bytes cname_chain_response(const bytes& qname) {
    // The first RDATA: behind the question, the first owner's pointer and its fixed fields.
    const auto edge = static_cast<std::uint16_t>(dns::QNAME_AT + qname.size() + 4 + 2 + 10);
    const bytes edge_name = dns::name("edge.cdn.example.net");
    // The second, the first's length and a record's pointer and fixed fields on.
    const auto host = static_cast<std::uint16_t>(edge + edge_name.size() + 2 + 10);
    dns::message m(0x1234, dns::question(qname));
    m.answer(dns::record(dns::TO_QNAME, dns::CNAME, 3600, edge_name));
    // "host" and a pointer to "cdn.example.net" behind "edge".
    m.answer(dns::record(dns::pointer(edge), dns::CNAME, 3600,
                         dns::compressed({"host"}, static_cast<std::uint16_t>(edge + 5))));
    for (std::uint8_t address = 1; address <= 2; ++address) {
        m.answer(dns::record(dns::pointer(host), dns::A, 60, dns::ipv4(192, 0, 2, address)));
    }
    return m.encode();
}

void serve_codec(benchmark::State& state, const std::string& name,
                 bytes (*respond)(const bytes& qname), bool inspect) {
    const std::vector<unsigned char> image = build_image(
        {"blocked.example", "ads.test", "tracking.invalid"}, match_image::rule::substring);
    const name_matcher matcher(image);
    const replacement with{IPAddress("127.1.2.3"), std::nullopt};
    const allowed_clients every({"any"});
    relay queries(relay_parts{asio::ip::make_address("127.0.0.1"), every,
                              address_rewrite(matcher, with, filter_mode::rewrite), std::nullopt,
                              nullptr,
                              inspect ? std::optional(cname_inspection(matcher)) : std::nullopt});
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

    const bytes response = respond(dns::name(name));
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
    serve_codec(state, "four.example", four_a_response, false);
}
BENCHMARK(BM_codec_four_a);

void BM_codec_four_a_blocked(benchmark::State& state) {
    serve_codec(state, "four.blocked.example", four_a_response, false);
}
BENCHMARK(BM_codec_four_a_blocked);

void BM_codec_four_a_inspected(benchmark::State& state) {
    serve_codec(state, "four.example", four_a_response, true);
}
BENCHMARK(BM_codec_four_a_inspected);

void BM_codec_cname_chain(benchmark::State& state) {
    serve_codec(state, "www.shop.example", cname_chain_response, false);
}
BENCHMARK(BM_codec_cname_chain);

void BM_codec_cname_chain_inspected(benchmark::State& state) {
    serve_codec(state, "www.shop.example", cname_chain_response, true);
}
BENCHMARK(BM_codec_cname_chain_inspected);

}  // namespace

int main(int argc, char** argv) {
    bench_runner runner(argc, argv);
    const std::map<std::string, double> times = runner.run();
    for (const auto& [name, ns] : times) {
        std::fprintf(runner.report(), "%s: %.0f ns per query\n", name.c_str(), ns);
    }
    // What CNAME inspection adds to a reply; the goal is at most 1 us.
    for (const char* shape : {"four_a", "cname_chain"}) {
        const auto off = times.find(std::string("BM_codec_") + shape);
        const auto on = times.find(std::string("BM_codec_") + shape + "_inspected");
        if (off != times.end() && on != times.end()) {
            std::fprintf(runner.report(), "CNAME inspection, %s: %+.0f ns per reply\n", shape,
                         on->second - off->second);
        }
    }
}
