#!/usr/bin/env bash
# System calls per served query: strace -f -c, attached to the running relay
# and then to the bare forwarder, counts every call each makes while
# dns_client sends a fixed number of queries one at a time. Start-up and the
# readiness probe fall outside the count. Run by bench/load/netns.sh.
set -euo pipefail
source "$BENCH_DIR/servers.sh"
trap 'if [ -n "$SERVER_PID" ]; then stop_server; fi' EXIT

queries=10000

# Counts the calls of the server just started into $BENCH_TMP/<name>.calls,
# its first line the number of replies.
count_calls() {
    local name=$1 tracer try
    strace -f -c -q -o "$BENCH_TMP/strace.txt" -p "$SERVER_PID" &
    tracer=$!
    for try in $(seq 100); do
        if grep -q '^TracerPid:[[:space:]]*[1-9]' "/proc/$SERVER_PID/status"; then
            break
        fi
        sleep 0.05
    done
    "$BENCH_BUILD/bench/dns_client" 127.0.0.1 5555 "$QUERIES" "$queries" 120 1000 |
        awk '{ print $4 }' >"$BENCH_TMP/$name.calls"
    # strace writes its summary when it detaches, on SIGINT.
    kill -INT "$tracer"
    wait "$tracer" || true
    # "% time seconds usecs/call calls [errors] syscall" rows between the rules.
    awk '/^-+/ { rule++; next } rule == 1 { print $NF, $4 }' "$BENCH_TMP/strace.txt" |
        sort -k2,2nr >>"$BENCH_TMP/$name.calls"
    stop_server
}

echo "system calls: $queries queries to the relay and to the bare forwarder under strace" >&2
start_relay
count_calls relay
start_floor
count_calls floor

awk '
    FNR == 1 { served[FILENAME] = $1; next }
    {
        calls[FILENAME, $1] = $2 / served[FILENAME]
        total[FILENAME] += $2 / served[FILENAME]
        if (!($1 in seen)) { seen[$1] = 1; names[++n] = $1 }
    }
    END {
        printf "\nSystem calls per served query (strace -f -c, %d queries one at a time)\n", \
            served[ARGV[1]]
        printf "%-16s %8s %15s\n", "call", "relay", "bare forwarder"
        for (i = 1; i <= n; i++) {
            printf "%-16s %8.2f %15.2f\n", names[i], calls[ARGV[1], names[i]], \
                calls[ARGV[2], names[i]]
        }
        printf "%-16s %8.2f %15.2f\n", "total", total[ARGV[1]], total[ARGV[2]]
    }' "$BENCH_TMP/relay.calls" "$BENCH_TMP/floor.calls"
