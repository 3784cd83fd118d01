#pragma once

#include <cstdio>
#include <map>
#include <string>

// Runs the registered Google Benchmarks with standard output sent to
// /dev/null, since the code under test logs there, while the report goes to
// the original standard output.
class bench_runner {
  public:
    bench_runner(int argc, char** argv);
    ~bench_runner();
    bench_runner(const bench_runner&) = delete;
    bench_runner& operator=(const bench_runner&) = delete;

    // Real time per iteration in ns by benchmark name: the median when
    // repeated, else the single run.
    std::map<std::string, double> run();
    // The original standard output, for lines printed after the report.
    std::FILE* report() const { return _report; }

  private:
    std::FILE* _report;
};
