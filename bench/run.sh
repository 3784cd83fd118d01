#!/usr/bin/env bash
# Installs what is missing, builds in Release and runs every benchmark: the
# log call, the codec and a cache hit (Google Benchmark), then, inside a network namespace
# of its own, the system calls per query of the relay and of a bare
# forwarder, the relay under load next to the bare forwarder, dnsmasq and the
# upstream, and the relay's memory after 10^6 queries; then block lists: the
# matcher's cost per name, the build and the package with a million names,
# start, load and memory beside dnsmasq holding the same names; then many
# queries in flight beside dnsmasq and Unbound, the upstream behind a link
# of a given delay and loss; and the answer cache beside their caches.
# Prints figures; asserts nothing.
#   bench/run.sh [--only <part>[,<part>...]] [build dir]   (default: build-bench)
# --only runs those parts of the network namespace alone (syscalls, load,
# tcp, tcp_flood, memory, blocklists, in_flight, cache; see bench/load/netns.sh),
# without the micro-benchmarks and the list builds.
# BENCH_SECONDS (10) and BENCH_REPS (3) set the length of the load runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" nsd dnsmasq-base dnsperf unbound libspdlog-dev \
    libbenchmark-dev iproute2 strace bind9-dnsutils

only=()
if [ "${1:-}" = --only ]; then
    IFS=, read -ra only <<<"${2:?--only takes a list of parts}"
    shift 2
fi
build=${1:-build-bench}
bench/build.sh "$build"
if [ ${#only[@]} -gt 0 ]; then
    if [[ " ${only[*]} " == *" blocklists "* ]]; then
        cmake --build "$build" --target tavrin_dns_1m_label tavrin_dns_1m_substring \
            tavrin_dns_1m_local
    fi
    echo "Machine: $(nproc) cores; $(uptime)"
    exec unshare -rn bench/load/netns.sh "$build" "${only[@]}"
fi
# The relays with a million listed names, timed as one build each after the
# list changes (the image is read again, assembled and linked in).
list="$build/bench/synthetic_1m.txt"
build_times=()
for rule in label substring local; do
    touch "$list"
    start=$(date +%s.%N)
    cmake --build "$build" --target "tavrin_dns_1m_$rule" >/dev/null
    build_times+=("$rule $(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }') s")
done

echo "Machine: $(nproc) cores; $(uptime)"
repetitions=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
"$build/bench/log_bench" "${repetitions[@]}"
"$build/bench/codec_bench" "${repetitions[@]}"
"$build/bench/cache_bench" "${repetitions[@]}"
"$build/bench/wait_bench" "${repetitions[@]}"
echo
# The public list beside the tree, when it is there.
real_list=../shared/blocklists/adservers.txt
[ -f "$real_list" ] || real_list=-
"$build/bench/filter_bench" "$real_list" "$list" "$build/bench/synthetic_others.txt"
echo
echo "Build of a relay with the million names, after the list changed: ${build_times[*]}"
bench/load/package_size.sh "$build" "$list"
unshare -rn bench/load/netns.sh "$build"
