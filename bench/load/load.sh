#!/usr/bin/env bash
# The relay, the relay built with CNAME inspection, the bare forwarder, dnsmasq with and without query logs, dnsmasq
# answering the disallowed names itself, and the upstream itself, one after
# the other, each under two loads: one query in flight (dns_client) and 64 in
# flight (dnsperf). Prints the medians over the repetitions.
# Run by bench/load/netns.sh; BENCH_SECONDS (10) and BENCH_REPS (3) set the length.
set -euo pipefail
source "$BENCH_DIR/servers.sh"
trap 'if [ -n "$SERVER_PID" ]; then stop_server; fi' EXIT

seconds=${BENCH_SECONDS:-10}
reps=${BENCH_REPS:-3}
# A bound on each run's count as well as its time.
max_queries=5000000
results="$BENCH_TMP/load.txt"
: >"$results"

# Appends "<target> <in flight> <qps> <mean µs> <loss %>" for one run.
closed_loop() {
    "$BENCH_BUILD/bench/dns_client" 127.0.0.1 "$2" "$QUERIES" "$max_queries" "$seconds" 1000 |
        awk -v t="$1" '{ printf "%s 1 %s %s %.3f\n", t, $10, $12, 100 * $6 / $2 }' >>"$results"
}

sixty_four() {
    local lines
    lines=$(wc -l <"$QUERIES")
    dnsperf -s 127.0.0.1 -p "$2" -d "$QUERIES" -q 64 -l "$seconds" -n $((max_queries / lines)) |
        awk -v t="$1" '
            /Queries lost:/ { gsub(/[()%]/, "", $4); loss = $4 }
            /Queries per second:/ { qps = $4 }
            /Average Latency/ { lat = $4 * 1e6 }
            END { printf "%s 64 %s %.1f %s\n", t, qps, lat, loss }' >>"$results"
}

measure() {
    closed_loop "$1" "$2"
    sixty_four "$1" "$2"
}

for rep in $(seq "$reps"); do
    echo "load: round $rep of $reps" >&2
    start_relay
    measure relay 5555
    stop_server
    start_cnames_relay
    measure cnames 5555
    stop_server
    start_floor
    measure floor 5555
    stop_server
    start_dnsmasq log
    measure dnsmasq_log 5555
    stop_server
    start_dnsmasq
    measure dnsmasq 5555
    stop_server
    start_dnsmasq block
    measure dnsmasq_block 5555
    stop_server
    measure direct 53
done

awk -v seconds="$seconds" -v cores="$(nproc)" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" \
    -f "$BENCH_DIR/median.awk" -f "$BENCH_DIR/summary.awk" "$results"
