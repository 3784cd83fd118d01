#!/usr/bin/env bash
# The answer cache, run by bench/load/netns.sh while no other upstream holds
# 127.0.0.1:53:
# - a household's mix (dns_flood --mix 80:500: 80% of the queries drawn from
#   500 names, the rest asked once), 64 in flight, nsd 20 ms away through
#   delay_proxy: the relay built with 1024 in flight and 10^4 answers kept,
#   the same without a cache, dnsmasq with its default 150 names and with
#   10^4, Unbound with its cache: queries/s, mean, p99, the relay's hits;
# - one query in flight on loopback nsd, every query a hit (the 500 names
#   asked once first): the caching relay, dnsmasq with 10^4 without logs
#   and with --log-queries (the relay logs every query); the default build
#   (no cache) asking the load table's names beside them;
# - VmRSS at start and after 10^5 distinct names (the zone's wildcard):
#   the relay built with 10^5 answers, the one without a cache, dnsmasq
#   --cache-size=100000.
# BENCH_SECONDS (10) and BENCH_REPS (3) set the length.
set -euo pipefail
source "$BENCH_DIR/servers.sh"
source "$BENCH_DIR/records.sh"
trap stop_link EXIT

seconds=${BENCH_SECONDS:-10}
reps=${BENCH_REPS:-3}
max_queries=5000000
results="$BENCH_TMP/cache.txt"
: >"$results"
flood="$BENCH_BUILD/bench/dns_flood"
client="$BENCH_BUILD/bench/dns_client"
relay_log="$BENCH_TMP/relay.log"
# The 500 names the mix repeats; its unique names are u<n>.example.
names="$BENCH_TMP/names.txt"
seq 500 | awk '{ print "h" $1 ".example A" }' >"$names"

# A function and its arguments each, split where they are called.
declare -A start=([relay]=start_relay [in_flight]=start_in_flight_relay
    [cache]="start_cache_relay 10000" [cache_100k]="start_cache_relay 100000"
    [dnsmasq]="start_dnsmasq cache=150" [dnsmasq_10k]="start_dnsmasq cache=10000"
    [dnsmasq_10k_log]="start_dnsmasq cache=10000 log" [dnsmasq_100k]="start_dnsmasq cache=100000"
    [unbound]=start_unbound)

# Stops the relay with a cache, appending "cache <row> <server> <hits> <misses>
# <kept>" from its stop line.
stop_cache_relay() {
    stop_server "$relay_log"
    sed -n "s/.*; \([0-9]*\) hits, \([0-9]*\) misses, \([0-9]*\) answers kept.*/cache $1 $2 \1 \2 \3/p" \
        "$relay_log" >>"$results"
}

mixed() {
    local rep=$1 server
    for server in cache in_flight dnsmasq dnsmasq_10k unbound; do
        start_proxy 20 0 --seed "$rep"
        ${start[$server]}
        "$flood" 127.0.0.1 5555 "$names" "$max_queries" "$seconds" --in-flight 64 --mix 80:500 \
            --seed "$rep" | record load mix "$server"
        if [ "$server" = cache ]; then stop_cache_relay mix "$server"; else stop_server; fi
        stop_proxy
    done
}

# Closed loop, as the load table measures it: the hits after one round of
# the names, and the default build on the load table's names.
one_at_a_time() {
    local server
    start_upstream
    for server in cache dnsmasq_10k dnsmasq_10k_log; do
        ${start[$server]}
        "$client" 127.0.0.1 5555 "$names" 500 60 1000 >/dev/null
        "$client" 127.0.0.1 5555 "$names" "$max_queries" "$seconds" 1000 |
            record_client one hits "$server"
        if [ "$server" = cache ]; then stop_cache_relay hits "$server"; else stop_server; fi
    done
    start_relay
    "$client" 127.0.0.1 5555 "$QUERIES" "$max_queries" "$seconds" 1000 | record_client one - relay
    stop_server
    stop_upstream
}

start_upstream 127.0.0.3
for rep in $(seq "$reps"); do
    echo "cache: round $rep of $reps" >&2
    mixed "$rep"
    one_at_a_time
done

awk -v seconds="$seconds" -v cores="$(nproc)" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" \
    -f "$BENCH_DIR/median.awk" -f "$BENCH_DIR/cache_summary.awk" "$results"

echo "cache: memory with 100000 names" >&2
filled=100000
distinct="$BENCH_TMP/distinct.txt"
seq "$filled" | awk '{ print "m" $1 ".example A" }' >"$distinct"
declare -A label=([cache_100k]="relay, 100000 kept" [in_flight]="relay, no cache"
    [dnsmasq_100k]="dnsmasq --cache-size=100000")
printf '\nVmRSS at start and after %d distinct names asked once, 64 in flight, loopback nsd\n' \
    "$filled"
printf '%-28s %16s %16s %10s %14s\n' server "VmRSS at start" "VmRSS after" answers "answers kept"
start_upstream
for server in cache_100k in_flight dnsmasq_100k; do
    ${start[$server]}
    rss_start=$(server_rss)
    answers=$("$flood" 127.0.0.1 5555 "$distinct" "$filled" 60 --in-flight 64 |
        awk '{ for (i = 1; i < NF; i += 2) v[$i] = $(i + 1)
            print v["replies"] - v["servfail"] - v["errors"] }')
    rss_after=$(server_rss)
    kept=-
    case $server in
        cache_100k)
            stop_server "$relay_log"
            kept=$(sed -n 's/.*, \([0-9]*\) answers kept.*/\1/p' "$relay_log")
            ;;
        dnsmasq_100k)
            # Its cache statistics go to its log on SIGUSR1.
            kill -USR1 "$SERVER_PID"
            sleep 0.5
            dnsmasq_stats=$(grep -m1 'cache size [0-9]' "$BENCH_TMP/dnsmasq.log" | sed 's/^.*dnsmasq[^:]*: //')
            stop_server
            ;;
        *) stop_server ;;
    esac
    printf '%-28s %13d kB %13d kB %10d %14s\n' "${label[$server]}" "$rss_start" "$rss_after" \
        "$answers" "$kept"
done
stop_upstream
echo "dnsmasq's own count: $dnsmasq_stats"
