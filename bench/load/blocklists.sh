#!/usr/bin/env bash
# The relay with a million listed names (bench/load/synthetic_list) beside the
# default build and beside dnsmasq holding the same names as
# address=/name/127.1.2.3 lines: the time from exec to the first answer, one
# query in flight, names answered locally, and the resident size after 10^5
# queries drawn from the list and from other names. Run by bench/load/netns.sh;
# BENCH_SECONDS (10) and BENCH_REPS (3) set the length of the load runs.
set -euo pipefail
source "$BENCH_DIR/servers.sh"
trap 'if [ -n "$SERVER_PID" ]; then stop_server; fi' EXIT

seconds=${BENCH_SECONDS:-10}
reps=${BENCH_REPS:-3}
list="$BENCH_BUILD/bench/synthetic_1m.txt"
others="$BENCH_BUILD/bench/synthetic_others.txt"
relay() { echo "$BENCH_BUILD/$1"; }
default=$(relay src/tavrin_dns_loopback)
substring=$(relay bench/tavrin_dns_1m_substring)
label=$(relay bench/tavrin_dns_1m_label)
local_answers=$(relay bench/tavrin_dns_1m_local)

# Query files: every tenth listed name; those and as many other names, mixed.
listed_queries="$BENCH_TMP/listed.txt"
mixed_queries="$BENCH_TMP/mixed.txt"
awk '/^0\.0\.0\.0 / && ++n % 10 == 0 { print $2 " A" }' "$list" >"$listed_queries"
awk 'NR == FNR { if ($2 != "A") next; listed[++n] = $1; next }
     /^0\.0\.0\.0 / && taken < 50000 { print listed[++taken] " A"; print $2 " A" }' \
    "$listed_queries" "$others" >"$mixed_queries"
dnsmasq_conf="$BENCH_TMP/dnsmasq-1m.conf"
awk '/^0\.0\.0\.0 / { print "address=/" $2 "/127.1.2.3" }' "$list" >"$dnsmasq_conf"
dnsmasq_list=(dnsmasq --keep-in-foreground --no-resolv --no-hosts --pid-file= --user= --group=
    --server=127.0.0.1 --cache-size=0 --port=5555 --log-facility="$BENCH_TMP/dnsmasq.log"
    --conf-file="$dnsmasq_conf")

median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }
size_mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.1f MB", b / 1e6 }'; }

echo
echo "Block lists: $(grep -c '^0\.0\.0\.0 ' "$list") synthetic names in $(size_mb "$list")" \
    "(bench/load/synthetic_list); relay binaries: default $(size_mb "$default")," \
    "label rule $(size_mb "$label"), substring rule $(size_mb "$substring")"

echo "block lists: start times" >&2
start_time() {
    local i
    for i in $(seq "$reps"); do
        "$BENCH_BUILD/bench/first_answer" 5555 one.example "$@"
    done | median
}
printf '\n%-46s %s\n' "From exec to the first answer (median of $reps)" "seconds"
printf '%-46s %s\n' "relay, 3 entries" "$(start_time "$default")"
printf '%-46s %s\n' "relay, 1,000,003 entries, label rule" "$(start_time "$label")"
printf '%-46s %s\n' "relay, 1,000,003 entries, substring rule" "$(start_time "$substring")"
printf '%-46s %s\n' "dnsmasq, 1,000,000 address= lines" "$(start_time "${dnsmasq_list[@]}")"

# The servers under test, by name.
declare -A command=([default]="$default" [label]="$label" [substring]="$substring"
    [local]="$local_answers")
server_command() {
    if [ "$1" = dnsmasq ]; then
        echo "${dnsmasq_list[@]}"
    else
        echo "${command[$1]}"
    fi
}
# One query in flight, <query file> sent to each named server in turn, round
# after round, so that a change in the machine's load falls on all of them;
# sets qps[name] to the median queries/s.
declare -A qps
one_in_flight() {
    local queries=$1 rep name runs="$BENCH_TMP/runs.txt"
    shift
    : >"$runs"
    for rep in $(seq "$reps"); do
        for name in "$@"; do
            start_server $(server_command "$name")
            "$BENCH_BUILD/bench/dns_client" 127.0.0.1 5555 "$queries" 5000000 "$seconds" 1000 |
                awk -v n="$name" '{ print n, $10 }' >>"$runs"
            stop_server
        done
    done
    for name in "$@"; do
        qps[$name]=$(awk -v n="$name" '$1 == n { print $2 }' "$runs" | median)
    done
}
echo "block lists: one query in flight" >&2
one_in_flight "$QUERIES" default label substring
printf '\n%-56s %10s %8s\n' "One query in flight, names not listed" "queries/s" "ratio"
printf '%-56s %10.0f\n' "relay, 3 entries" "${qps[default]}"
printf '%-56s %10.0f %8s\n' "relay, 1,000,003 entries, label rule" "${qps[label]}" \
    "$(ratio "${qps[label]}" "${qps[default]}")"
printf '%-56s %10.0f %8s\n' "relay, 1,000,003 entries, substring rule" "${qps[substring]}" \
    "$(ratio "${qps[substring]}" "${qps[default]}")"

echo "block lists: listed names answered locally" >&2
one_in_flight "$listed_queries" local dnsmasq label
printf '\n%-56s %10s %8s\n' "One query in flight, listed names" "queries/s" "relay's"
printf '%-56s %10.0f\n' "relay answering them (TAVRIN_BLOCK_ADS), label rule" "${qps[local]}"
printf '%-56s %10.0f %8s\n' "dnsmasq answering them (address=)" "${qps[dnsmasq]}" \
    "$(ratio "${qps[local]}" "${qps[dnsmasq]}")"
printf '%-56s %10.0f %8s\n' "relay forwarding them, rewriting the replies" "${qps[label]}" \
    "$(ratio "${qps[local]}" "${qps[label]}")"

echo "block lists: memory" >&2
# VmRSS in kB after start and after the mixed queries, 64 in flight.
rss_after() {
    local before after
    start_server "$@"
    before=$(awk '/^VmRSS:/ { print $2 }' "/proc/$SERVER_PID/status")
    dnsperf -s 127.0.0.1 -p 5555 -d "$mixed_queries" -q 64 -n 1 -l 600 >/dev/null
    after=$(awk '/^VmRSS:/ { print $2 }' "/proc/$SERVER_PID/status")
    stop_server
    echo "$before $after"
}
read -r dm_start dm_after < <(rss_after "${dnsmasq_list[@]}")
read -r l_start l_after < <(rss_after "$label")
read -r s_start s_after < <(rss_after "$substring")
read -r d_start d_after < <(rss_after "$default")
printf '\n%-46s %12s %16s %10s\n' "VmRSS, $(wc -l <"$mixed_queries") queries, half listed" \
    "after start" "after the queries" "dnsmasq's"
printf '%-46s %9d kB %13d kB\n' "dnsmasq, 1,000,000 address= lines" "$dm_start" "$dm_after"
printf '%-46s %9d kB %13d kB %10s\n' "relay, 1,000,003 entries, label rule" "$l_start" "$l_after" \
    "$(ratio "$l_after" "$dm_after")"
printf '%-46s %9d kB %13d kB %10s\n' "relay, 1,000,003 entries, substring rule" "$s_start" \
    "$s_after" "$(ratio "$s_after" "$dm_after")"
printf '%-46s %9d kB %13d kB %10s\n' "relay, 3 entries" "$d_start" "$d_after" \
    "$(ratio "$d_after" "$dm_after")"
