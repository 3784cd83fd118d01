#!/usr/bin/env bash
# A TCP client beside a flood of connections that each send one byte and then
# nothing (bench/load/tcp_flood, FLOOD_RATE a second, 19000 by default), run
# by bench/load/netns.sh: the client with a connection per query and with 100
# queries on a connection, each query with an ID of its own, alone and under
# the flood; the share of its queries answered within 1 s.
# BENCH_SECONDS (10) and BENCH_REPS (3) set the length.
set -euo pipefail
source "$BENCH_DIR/servers.sh"
trap 'if [ -n "$SERVER_PID" ]; then stop_server; fi' EXIT

seconds=${BENCH_SECONDS:-10}
reps=${BENCH_REPS:-3}
rate=${FLOOD_RATE:-19000}
results="$BENCH_TMP/flood.txt"
: >"$results"

# Appends "<row> <qps> <answered %>" from the client's line.
client() {
    "$BENCH_BUILD/bench/tcp_client" 127.0.0.1 5555 "$QUERIES" 5000000 "$seconds" "$2" 1000 |
        awk -v row="$1" '{ printf "%s %s %.3f\n", row, $10, 100 * $4 / $2 }' >>"$results"
}

flooded() {
    "$BENCH_BUILD/bench/tcp_flood" 127.0.0.1 5555 "$rate" $((seconds + 2)) >>"$BENCH_TMP/flood_tool.txt" &
    local flood=$!
    sleep 1
    client "$@"
    wait "$flood"
}

: >"$BENCH_TMP/flood_tool.txt"
for rep in $(seq "$reps"); do
    echo "tcp flood: round $rep of $reps" >&2
    start_relay
    client alone_1 1
    flooded flood_1 1
    client alone_100 100
    flooded flood_100 100
    stop_server
done

echo
echo "A TCP client beside $rate one-byte connections a second: medians of $reps runs of" \
    "$seconds s each; $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
awk -f "$BENCH_DIR/median.awk" -f "$BENCH_DIR/flood_summary.awk" "$results"
echo "The flood, run by run:"
sed 's/^/  /' "$BENCH_TMP/flood_tool.txt"
