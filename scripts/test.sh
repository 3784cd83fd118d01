#!/usr/bin/env bash
# Builds and runs every test: the whole suite in a plain build (with the
# install, the service unit, the manual page and the Debian package, from a
# Release tree of their own), the whole suite again with AddressSanitizer and
# UndefinedBehaviorSanitizer, the threads test with ThreadSanitizer, a short
# run of each fuzz target, and a build of the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" libgtest-dev libgmock-dev iproute2 bind9-dnsutils nsd \
    systemd dpkg-dev man-db mandoc strace binutils lintian curl libbenchmark-dev libspdlog-dev

jobs=$(nproc)

# Configures, builds and tests the build of CMakePresets.json named <preset>.
# Under CI a skipped test is a failure: the network tests must really run there.
run_suite() {
    local preset=$1
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs" --no-tests=error | tee "build/$preset/ctest.log"
    if [ -n "${CI:-}" ] && grep -q '\*\*\*Skipped' "build/$preset/ctest.log"; then
        echo "error: tests were skipped under CI" >&2
        exit 1
    fi
}

run_suite test
run_suite asan
run_suite tsan

# Each fuzz target for a short fixed number of runs over its seed corpus.
fuzz/run.sh 20000

# The benchmarks are not run here, but they must build.
bench/build.sh build/bench -DTAVRIN_WERROR=ON
