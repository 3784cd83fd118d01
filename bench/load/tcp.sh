#!/usr/bin/env bash
# DNS over TCP, run by bench/load/netns.sh:
# - one query in flight over TCP to the relay and to dnsmasq forwarding the
#   same upstream, with a fresh connection per query (as dig +tcp asks) and
#   with 100 queries on each connection;
# - a name whose answer passes 512 bytes, asked by dig +noedns (which asks
#   again over TCP when the answer comes truncated), beside a small name
#   asked by dig over UDP: time per dig run;
# - UDP queries one at a time, alone and with 64 idle and 10 slow TCP
#   connections (one byte a second) held open on the relay.
# BENCH_SECONDS (10) and BENCH_REPS (3) set the length.
set -euo pipefail
source "$BENCH_DIR/servers.sh"
trap 'if [ -n "$SERVER_PID" ]; then stop_server; fi' EXIT

seconds=${BENCH_SECONDS:-10}
reps=${BENCH_REPS:-3}
max_queries=5000000
digs=50
results="$BENCH_TMP/tcp.txt"
: >"$results"

# Appends "<row> <qps> <mean µs> <loss %>" from one client's line.
record() {
    awk -v row="$1" '{ printf "%s %s %s %.3f\n", row, $10, $12, 100 * $6 / $2 }' >>"$results"
}

over_tcp() {
    "$BENCH_BUILD/bench/tcp_client" 127.0.0.1 5555 "$QUERIES" "$max_queries" "$seconds" "$2" 1000 |
        record "$1_tcp_$2"
}

over_udp() {
    "$BENCH_BUILD/bench/dns_client" 127.0.0.1 5555 "$QUERIES" "$max_queries" "$seconds" 1000 |
        record "$1"
}

# Milliseconds per run of dig with <options...>, over $digs runs.
per_dig() {
    local start end i
    start=$(date +%s%N)
    for i in $(seq "$digs"); do
        dig @127.0.0.1 -p 5555 +norecurse +tries=1 +time=2 "$@" >/dev/null
    done
    end=$(date +%s%N)
    awk -v ns=$((end - start)) -v n="$digs" 'BEGIN { printf "%.2f", ns / n / 1e6 }'
}

for rep in $(seq "$reps"); do
    echo "tcp: round $rep of $reps" >&2
    start_relay
    over_tcp relay 1
    over_tcp relay 100
    over_udp udp_alone
    "$BENCH_BUILD/bench/tcp_holder" 127.0.0.1 5555 64 10 $((seconds + 2)) >"$BENCH_TMP/holder.txt" &
    holder=$!
    sleep 1
    over_udp udp_held
    wait "$holder"
    echo "dig_large $(per_dig +noedns many.example A) 0 0" >>"$results"
    echo "dig_small $(per_dig one.example A) 0 0" >>"$results"
    stop_server
    start_dnsmasq
    over_tcp dnsmasq 1
    over_tcp dnsmasq 100
    stop_server
done

start_relay
answers=$(dig @127.0.0.1 -p 5555 +norecurse +noedns +noall +answer many.example A | grep -c .)
stop_server

echo
echo "DNS over TCP: medians of $reps runs of $seconds s each; $(nproc) cores," \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v answers="$answers" -v digs="$digs" -f "$BENCH_DIR/median.awk" -f "$BENCH_DIR/tcp_summary.awk" \
    "$results"
echo "Held connections: $(cat "$BENCH_TMP/holder.txt")"
