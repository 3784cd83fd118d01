#!/usr/bin/env bash
# System calls per served query: strace -f -c, attached to the running
# server, counts every call it makes while a client sends a fixed number of
# queries: to the relay (the default build), to the relay built with 1024
# in flight, one query at a time (dns_client) and 64 at a time (dns_flood),
# and to the bare forwarder. Start-up and the readiness probe fall outside
# the count. Run by bench/load/netns.sh.
set -euo pipefail
source "$BENCH_DIR/servers.sh"
trap 'if [ -n "$SERVER_PID" ]; then stop_server; fi' EXIT

queries=10000

# Both print the replies as their fourth field.
one_at_a_time() {
    "$BENCH_BUILD/bench/dns_client" 127.0.0.1 5555 "$QUERIES" "$queries" 120 1000
}
sixty_four() {
    "$BENCH_BUILD/bench/dns_flood" 127.0.0.1 5555 "$QUERIES" "$queries" 120 --in-flight 64
}

# Counts the calls of the server just started, under <client>, into
# $BENCH_TMP/<name>.calls, its first line the number of replies.
count_calls() {
    local name=$1 client=$2 tracer try
    strace -f -c -q -o "$BENCH_TMP/strace.txt" -p "$SERVER_PID" &
    tracer=$!
    for try in $(seq 100); do
        if grep -q '^TracerPid:[[:space:]]*[1-9]' "/proc/$SERVER_PID/status"; then
            break
        fi
        sleep 0.05
    done
    "$client" | awk '{ print $4 }' >"$BENCH_TMP/$name.calls"
    # strace writes its summary when it detaches, on SIGINT.
    kill -INT "$tracer"
    wait "$tracer" || true
    # "% time seconds usecs/call calls [errors] syscall" rows between the rules.
    awk '/^-+/ { rule++; next } rule == 1 { print $NF, $4 }' "$BENCH_TMP/strace.txt" |
        sort -k2,2nr >>"$BENCH_TMP/$name.calls"
    stop_server
}

echo "system calls: $queries queries to the relays and to the bare forwarder under strace" >&2
start_relay
count_calls relay one_at_a_time
start_in_flight_relay
count_calls in_flight_1 one_at_a_time
start_in_flight_relay
count_calls in_flight_64 sixty_four
start_floor
count_calls floor one_at_a_time

awk -v queries="$queries" '
    FNR == 1 { served[FILENAME] = $1; next }
    {
        calls[FILENAME, $1] = $2 / served[FILENAME]
        total[FILENAME] += $2 / served[FILENAME]
        if (!($1 in seen)) { seen[$1] = 1; names[++n] = $1 }
    }
    END {
        printf "\nSystem calls per served query (strace -f -c, %d queries)\n", queries
        printf "%-16s %14s %14s %14s %14s\n", "", "relay", "relay, 1024", "relay, 1024", \
            "bare"
        printf "%-16s %14s %14s %14s %14s\n", "call", "1 at a time", "1 at a time", \
            "64 at a time", "1 at a time"
        for (i = 1; i <= n; i++) {
            printf "%-16s", names[i]
            for (f = 1; f < ARGC; f++) {
                printf " %14.2f", calls[ARGV[f], names[i]]
            }
            printf "\n"
        }
        printf "%-16s", "total"
        for (f = 1; f < ARGC; f++) {
            printf " %14.2f", total[ARGV[f]]
        }
        printf "\n"
    }' "$BENCH_TMP/relay.calls" "$BENCH_TMP/in_flight_1.calls" "$BENCH_TMP/in_flight_64.calls" \
    "$BENCH_TMP/floor.calls"
