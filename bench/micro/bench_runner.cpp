#include "bench_runner.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <ext/stdio_sync_filebuf.h>

#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace {

// Keeps each benchmark's time while printing the usual console report.
class collecting_reporter : public benchmark::ConsoleReporter {
  public:
    // No colour codes: the report is usually piped or kept in a file.
    collecting_reporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.error_occurred || (r.run_type == Run::RT_Aggregate && !median) ||
                (r.run_type == Run::RT_Iteration && r.repetitions > 1)) {
                continue;
            }
            // With its arguments: "BM_poll/76".
            ns[r.run_name.str()] =
                r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
    }
    std::map<std::string, double> ns;
};

}  // namespace

bench_runner::bench_runner(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        std::exit(2);
    }
    std::fflush(stdout);
    const int fd = ::dup(STDOUT_FILENO);
    _report = fd < 0 ? nullptr : ::fdopen(fd, "w");
    if (_report == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr) {
        throw std::runtime_error("cannot redirect standard output to /dev/null");
    }
}

bench_runner::~bench_runner() {
    std::fclose(_report);
    benchmark::Shutdown();
}

std::map<std::string, double> bench_runner::run() {
    __gnu_cxx::stdio_sync_filebuf<char> buf(_report);
    std::ostream out(&buf);
    collecting_reporter reporter;
    reporter.SetOutputStream(&out);
    reporter.SetErrorStream(&out);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    out.flush();
    return reporter.ns;
}
