// A hit of the answer cache: the cache alone, and the relay from the query's
// bytes to the reply's, logging to /dev/null, its cache holding 10,000
// answers of which each query asks one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "answer_cache.hpp"
#include "bench_runner.hpp"
#include "cache_key.hpp"
#include "dns_builder.hpp"
#include "image_writer.hpp"
#include "message_view.hpp"
#include "name_matcher.hpp"
#include "relay.hpp"
#include "send_buffer.hpp"

namespace {

constexpr std::size_t KEPT = 10000;

std::string name_of(std::size_t i) {
    return "host" + std::to_string(i) + ".example.org";
}

// A recursive resolver's typical reply: two A records whose owner is a
// pointer to the question's name.
bytes two_a(std::uint16_t id, const std::string& name) {
    return dns::message(id, dns::question(dns::name(name)))
        .answer(dns::record(dns::TO_QNAME, dns::A, 3600, dns::ipv4(192, 0, 2, 1)))
        .answer(dns::record(dns::TO_QNAME, dns::A, 3600, dns::ipv4(192, 0, 2, 2)))
        .encode();
}

// Queries with other IDs than the kept answers, as another client's would be.
std::vector<bytes> queries_for_each() {
    std::vector<bytes> asked;
    for (std::size_t i = 0; i < KEPT; ++i) {
        asked.push_back(dns::query(static_cast<std::uint16_t>(i + 7), dns::name(name_of(i))));
    }
    return asked;
}

void BM_cache_hit(benchmark::State& state) {
    answer_cache kept(KEPT, 86400, false);
    const auto now = answer_cache::clock::now();
    for (std::size_t i = 0; i < KEPT; ++i) {
        const bytes reply = two_a(static_cast<std::uint16_t>(i), name_of(i));
        const bytes query = dns::query(static_cast<std::uint16_t>(i), dns::name(name_of(i)));
        kept.keep(*cache_key::of(message_view(query)), message_view(reply), now);
    }
    const std::vector<bytes> asked = queries_for_each();
    const auto send = std::make_unique<send_buffer>();
    std::size_t next = 0;
    benchmark::IterationCount hits = 0;
    for (auto _ : state) {
        const message_view query(asked[next]);
        const auto key = cache_key::of(query);
        hits += kept.serve(*key, query, key->udp_limit(), now, *send).has_value() ? 1 : 0;
        benchmark::DoNotOptimize(send->data());
        next = (next + 1) % asked.size();
    }
    if (hits != state.iterations()) {
        state.SkipWithError("a query missed");
    }
}
BENCHMARK(BM_cache_hit);

void BM_relay_cache_hit(benchmark::State& state) {
    const std::vector<unsigned char> image = build_image(
        {"blocked.example", "ads.test", "tracking.invalid"}, match_image::rule::substring);
    const name_matcher matcher(image);
    const replacement with{IPAddress("127.1.2.3"), std::nullopt};
    const allowed_clients every({"any"});
    answer_cache kept(KEPT, 86400, false);
    relay queries(relay_parts{asio::ip::make_address("127.0.0.1"), every,
                              address_rewrite(matcher, with, filter_mode::rewrite), std::nullopt,
                              &kept});
    const peer client(asio::ip::make_address("127.0.0.9"), 5353, transport::udp);
    // Each answer relayed once, which keeps it.
    auto received = std::make_unique<datagram>();
    for (std::size_t i = 0; i < KEPT; ++i) {
        const bytes query = dns::query(static_cast<std::uint16_t>(i), dns::name(name_of(i)));
        const bytes response = two_a(static_cast<std::uint16_t>(i), name_of(i));
        std::copy(response.begin(), response.end(), received->begin());
        const outcome asked = queries.receive(message_view(query), client, relay::clock::now());
        queries.complete(*asked.exchange, message_view(received->data(), response.size()),
                         relay::clock::now());
    }
    const std::vector<bytes> asked = queries_for_each();
    std::size_t next = 0;
    benchmark::IterationCount answered = 0;
    for (auto _ : state) {
        const outcome hit = queries.receive(message_view(asked[next]), client, relay::clock::now());
        answered += hit.what == outcome::verdict::answer ? 1 : 0;
        benchmark::DoNotOptimize(hit.reply.data());
        next = (next + 1) % asked.size();
    }
    if (answered != state.iterations()) {
        state.SkipWithError("a query was not answered from the cache");
    }
}
BENCHMARK(BM_relay_cache_hit);

}  // namespace

int main(int argc, char** argv) {
    bench_runner runner(argc, argv);
    for (const auto& [name, ns] : runner.run()) {
        std::fprintf(runner.report(), "%s: %.0f ns per query\n", name.c_str(), ns);
    }
}
