#!/usr/bin/env bash
# Configures <build dir> in Release with the benchmarks and builds what
# bench/run.sh runs, but for the relays with a million names, which it times
# itself; further arguments go to the configure.
#   bench/build.sh <build dir> [cmake argument...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?bench/build.sh takes a build dir}
shift
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BUILD_BENCH=ON \
    -DTAVRIN_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build "$build" --target tavrin_dns_loopback tavrin_dns_cnames tavrin_dns_in_flight \
    tavrin_dns_cache_10000 tavrin_dns_cache_100000 log_bench codec_bench cache_bench dns_client \
    dns_flood delay_proxy bare_forwarder tcp_client tcp_holder tcp_flood wait_bench bench_lists \
    filter_bench first_answer
