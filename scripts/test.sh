#!/usr/bin/env bash
# Builds and runs every test: the whole suite in a plain build (with the
# install, the service unit, the manual page and the Debian package, from a
# Release tree of their own), the whole suite again with AddressSanitizer and
# UndefinedBehaviorSanitizer, the threads test with ThreadSanitizer, and a short
# run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" libgtest-dev libgmock-dev iproute2 bind9-dnsutils nsd \
    systemd dpkg-dev man-db mandoc strace binutils lintian

jobs=$(nproc)

# Configures <dir> with the given options, builds <target> (all when empty),
# then runs the tests that match <regex> (all when empty). Under CI a skipped test is a failure: the
# network tests must really run there.
run_suite() {
    local dir=$1 target=$2 regex=$3
    shift 3
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$jobs" ${target:+--target "$target"}
    local args=(--test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error)
    if [ -n "$regex" ]; then
        args+=(-R "$regex")
    fi
    ctest "${args[@]}" | tee "$dir/ctest.log"
    if [ -n "${CI:-}" ] && grep -q '\*\*\*Skipped' "$dir/ctest.log"; then
        echo "error: tests were skipped under CI" >&2
        exit 1
    fi
}

run_suite build/test "" "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_WERROR=ON
run_suite build/asan "" "" -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_SANITIZE=ON -DTAVRIN_WERROR=ON
run_suite build/tsan vorn_threads_test "^vorn_threads_test\." -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_TSAN=ON \
    -DTAVRIN_WERROR=ON

# Each fuzz target for a short fixed number of runs over its seed corpus.
fuzz/run.sh 20000
