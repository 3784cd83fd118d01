#!/usr/bin/env bash
# Builds and runs every test: the whole suite in a plain build, the whole suite
# again with AddressSanitizer and UndefinedBehaviorSanitizer, and the threads
# test with ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" libgtest-dev libgmock-dev iproute2 bind9-dnsutils nsd

jobs=$(nproc)

# Configures and builds <dir> with the given options, then runs the tests that
# match <regex> (all when empty). Under CI a skipped test is a failure: the
# network tests must really run there.
run_suite() {
    local dir=$1 regex=$2
    shift 2
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$jobs"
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

run_suite build/test "" -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_suite build/asan "" -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_SANITIZE=ON
run_suite build/tsan "^vorn_threads_test\." -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_TSAN=ON
