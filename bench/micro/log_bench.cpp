// One INFO line through vorn's default template next to spdlog writing the
// same coloured line, both into /dev/null.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <memory>

#include "bench_runner.hpp"
#include "vorn/std/logging.hpp"

namespace {

constexpr int BYTES = 40;
constexpr int QUESTIONS = 1;

void BM_vorn_line(benchmark::State& state) {
    for (auto _ : state) {
        VORN_LOG(INFO, "Bytes received: %d with %d questions", BYTES, QUESTIONS);
    }
}
BENCHMARK(BM_vorn_line);

// vorn's default line with spdlog's flags: time, level, file:line and message,
// each coloured and reset. A file sink ignores %^%$, so the codes are literal.
constexpr const char* SPDLOG_PATTERN =
    "\x1b[94m[%T]\x1b[0m \x1b[92m[%l]\x1b[0m \x1b[35m(%s:%#)\x1b[0m %v\x1b[0m";

void BM_spdlog_line(benchmark::State& state) {
    // Thread-safe sink, as vorn's log call is.
    spdlog::logger logger("bench",
                          std::make_shared<spdlog::sinks::basic_file_sink_mt>("/dev/null"));
    logger.set_pattern(SPDLOG_PATTERN);
    for (auto _ : state) {
        SPDLOG_LOGGER_INFO(&logger, "Bytes received: {} with {} questions", BYTES, QUESTIONS);
    }
}
BENCHMARK(BM_spdlog_line);

}  // namespace

int main(int argc, char** argv) {
    bench_runner runner(argc, argv);
    const auto ns = runner.run();
    const auto vorn_ns = ns.find("BM_vorn_line");
    const auto spdlog_ns = ns.find("BM_spdlog_line");
    // A --benchmark_filter may have left one of them out.
    if (vorn_ns != ns.end() && spdlog_ns != ns.end()) {
        std::fprintf(runner.report(), "log line: vorn %.1f ns, spdlog %.1f ns, vorn/spdlog %.2f\n",
                     vorn_ns->second, spdlog_ns->second, vorn_ns->second / spdlog_ns->second);
    }
}
