#!/usr/bin/env bash
# Many queries in flight, run by bench/load/netns.sh while no other upstream
# holds 127.0.0.1:53: the relay with one query in flight (the default build),
# the relay built with 1024, dnsmasq without a cache and Unbound with its
# own, each asking names it never asked before (dns_flood --mix 0:0):
# - through a link to nsd on 127.0.0.3 (delay_proxy on 127.0.0.1:53, where
#   every one of them asks) 5 ms away with 64 in flight, 20 ms away with 8
#   and 64, 20 ms away with 1% of the queries lost, and on loopback nsd
#   itself: queries/s, mean and p99 latency, lost and SERVFAIL shares;
# - head of line: while one client keeps a query pending on a name the
#   upstream never answers, another's queries one at a time, 20 ms away;
# - one query in flight on loopback (dns_client, as bench/load/load.sh), the
#   default build and the one with 1024;
# - VmRSS and descriptors while clients keep 1024 queries pending on names
#   never answered.
# BENCH_SECONDS (10) and BENCH_REPS (3) set the length.
set -euo pipefail
source "$BENCH_DIR/servers.sh"
source "$BENCH_DIR/records.sh"
trap stop_link EXIT

seconds=${BENCH_SECONDS:-10}
reps=${BENCH_REPS:-3}
max_queries=5000000
results="$BENCH_TMP/in_flight.txt"
: >"$results"
flood="$BENCH_BUILD/bench/dns_flood"
never="$BENCH_TMP/never.txt"
echo "never.example A" >"$never"

servers=(relay in_flight dnsmasq unbound)
declare -A start=([relay]=start_relay [in_flight]=start_in_flight_relay [dnsmasq]=start_dnsmasq
    [unbound]=start_unbound)
# "<row> <in flight> <delay ms> <loss %>"; no delay: loopback nsd, no proxy.
links=("5ms_64 64 5 0" "20ms_8 8 20 0" "20ms_64 64 20 0" "20ms_loss_64 64 20 1" "loopback_64 64 - 0")

# The proxy's counts for <row> <server>: queries it took and dropped.
record_proxy() {
    awk -v key="proxy $1 $2" '{ print key, $2, $4 }' "$BENCH_TMP/proxy.txt" >>"$results"
}

# Each server under each link, with the same drops for every server in a round.
under_links() {
    local rep=$1 link row in_flight delay loss server
    for link in "${links[@]}"; do
        read -r row in_flight delay loss <<<"$link"
        if [ "$delay" = - ]; then
            start_upstream
        fi
        for server in "${servers[@]}"; do
            if [ "$delay" != - ]; then
                start_proxy "$delay" "$loss" --seed "$rep"
            fi
            "${start[$server]}"
            "$flood" 127.0.0.1 5555 "$QUERIES" "$max_queries" "$seconds" \
                --in-flight "$in_flight" --mix 0:0 --seed "$rep" | record load "$row" "$server"
            stop_server
            if [ "$delay" != - ]; then
                stop_proxy
                record_proxy "$row" "$server"
            fi
        done
        if [ "$delay" = - ]; then
            stop_upstream
        fi
    done
}

# One client keeps a query for the name never answered pending (sending the
# next when the server gives up on it); the other asks one name at a time.
head_of_line() {
    local rep=$1 server pending
    start_proxy 20 0 --never never.example
    for server in "${servers[@]}"; do
        "${start[$server]}"
        "$flood" 127.0.0.1 5555 "$never" "$max_queries" $((seconds + 1)) --in-flight 1 \
            >/dev/null || true &
        pending=$!
        sleep 0.5
        "$flood" 127.0.0.1 5555 "$QUERIES" "$max_queries" "$seconds" --in-flight 1 --mix 0:0 \
            --seed "$rep" | record hol - "$server"
        wait "$pending"
        stop_server
    done
    stop_proxy
}

# One query in flight on loopback, closed loop, as the load table measures it.
one_at_a_time() {
    local server
    start_upstream
    for server in relay in_flight; do
        "${start[$server]}"
        "$BENCH_BUILD/bench/dns_client" 127.0.0.1 5555 "$QUERIES" "$max_queries" "$seconds" 1000 |
            record_client one - "$server"
        stop_server
    done
    stop_upstream
}

start_upstream 127.0.0.3
for rep in $(seq "$reps"); do
    echo "in flight: round $rep of $reps" >&2
    under_links "$rep"
    head_of_line "$rep"
    one_at_a_time
done

awk -v seconds="$seconds" -v cores="$(nproc)" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" \
    -f "$BENCH_DIR/median.awk" -f "$BENCH_DIR/in_flight_summary.awk" "$results"

echo "in flight: memory with 1024 pending" >&2
# "<VmRSS kB> <descriptors>" of the server under test.
footprint() {
    echo "$(server_rss) $(ls "/proc/$SERVER_PID/fd" | wc -l)"
}
# 1024 names below the one never answered, none asked twice (a server may
# ask once for a name pending many times), 128 a client: a burst of 1024 at
# once would overflow the server's socket buffer before it takes them.
clients=8
for i in $(seq 0 $((clients - 1))); do
    seq $((i * 128)) $((i * 128 + 127)) | awk '{ print "n" $1 ".never.example A" }' \
        >"$BENCH_TMP/never_$i.txt"
done
# Each sends its 128 in turn, 50 ms after the one before, within 1 s.
keep_pending() {
    local i
    for i in $(seq 0 $((clients - 1))); do
        "$flood" 127.0.0.1 5555 "$BENCH_TMP/never_$i.txt" 128 1 --in-flight 128 >/dev/null || true &
        sleep 0.05
    done
    wait
}
declare -A label=([relay]="relay, 1 in flight" [in_flight]="relay, 1024 in flight"
    [dnsmasq]="dnsmasq --cache-size=0" [unbound]="Unbound")
printf '\nClients keep 1024 queries pending on names never answered (20 ms away): 1 s after the first\n'
printf '%-24s %16s %20s %14s\n' "server" "VmRSS at start" "VmRSS, 1024 pending" "descriptors"
start_proxy 20 0 --never never.example
for server in "${servers[@]}"; do
    "${start[$server]}"
    read -r rss_start _ < <(footprint)
    keep_pending &
    pending=$!
    sleep 1
    read -r rss_pending descriptors < <(footprint)
    wait "$pending"
    stop_server
    printf '%-24s %13d kB %17d kB %14d\n' "${label[$server]}" "$rss_start" "$rss_pending" \
        "$descriptors"
done
stop_proxy
