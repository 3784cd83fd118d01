#!/usr/bin/env bash
# The relay's resident size after start and after 10^6 more queries, sent by
# dnsperf with 64 in flight. Run by bench/load/netns.sh.
set -euo pipefail
source "$BENCH_DIR/servers.sh"
trap 'if [ -n "$SERVER_PID" ]; then stop_server; fi' EXIT

queries=1000000
lines=$(wc -l <"$QUERIES")

start_relay
echo "memory: sending $queries queries to the relay" >&2
after_start="$(server_rss) kB"
completed=$(dnsperf -s 127.0.0.1 -p 5555 -d "$QUERIES" -q 64 -n $(((queries + lines - 1) / lines)) \
    -l 600 | awk '/Queries completed:/ { print $3 }')
after_load="$(server_rss) kB"
stop_server

echo
echo "Relay memory (VmRSS): $after_start after start and one query," \
    "$after_load after $completed more replies"
