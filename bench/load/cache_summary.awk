# Reads the lines of bench/load/cache.sh, one per run:
#   load|one <row> <server> <qps> <mean µs> <p99 µs> <lost %> <SERVFAIL %>
#       <other errors %> <queries>
#   cache <row> <server> <hits> <misses> <answers kept>   (the relay's stop line)
# and prints the medians: the mixed load with the ratios of the caching relay
# to the others, then one query in flight. Variables: seconds, cores, load.

$1 == "cache" {
    hits[$2] += $4
    misses[$2] += $5
    next
}

{
    for (f = 4; f <= 9; f++) {
        value[$1, $2, $3, f] = value[$1, $2, $3, f] " " $f
    }
    runs[$1, $2, $3]++
}

function m(kind, row, server, field) {
    return median(value[kind, row, server, field])
}

# The caching relay's measure over another server's; "-" over nothing.
function ratio(server, field,    below) {
    below = m("load", "mix", server, field)
    return below > 0 ? sprintf("%.2fx", m("load", "mix", "cache", field) / below) : "-"
}

function measure(label, field, scale, format,    s) {
    printf "%-11s", label
    for (s = 1; s <= 5; s++) {
        printf " " format, m("load", "mix", servers[s], field) / scale
    }
    for (s = 2; s <= 5; s++) {
        printf " %14s", ratio(servers[s], field)
    }
    printf "\n"
}

# One row of the closed loop, with the caching relay's hits over it.
function one(label, row, server,    qps) {
    qps = m("one", row, server, 4)
    printf "%-40s %10.0f %12.1f µs", label, qps, m("one", row, server, 5)
    if (server != "cache") {
        printf " %13.2fx", m("one", "hits", "cache", 4) / qps
    }
    printf "\n"
}

function share(row) {
    return hits[row] + misses[row] > 0 ? 100 * hits[row] / (hits[row] + misses[row]) : 0
}

END {
    split("cache in_flight dnsmasq dnsmasq_10k unbound", servers, " ")
    name["cache"] = "relay, cache"
    name["in_flight"] = "relay"
    name["dnsmasq"] = "dnsmasq 150"
    name["dnsmasq_10k"] = "dnsmasq 10^4"
    name["unbound"] = "Unbound"
    reps = runs["load", "mix", "cache"]

    printf "\nThe answer cache: medians of %d runs of %s s each; %s cores, load average %s\n", \
        reps, seconds, cores, load
    print "80% of the queries drawn from 500 names, 20% asked once (dns_flood --mix 80:500)," \
        " 64 in flight, nsd 20 ms away: the relay built with 1024 in flight and 10^4 answers" \
        " kept, the same without a cache, dnsmasq with its default cache of 150 names and with" \
        " 10^4, Unbound with its cache; then the caching relay over each of the others." \
        " Queries/s, mean and p99 count the answers (NOERROR, NXDOMAIN); errors: REFUSED and" \
        " the like."
    printf "%-11s", ""
    for (s = 1; s <= 5; s++) {
        printf " %12s", name[servers[s]]
    }
    for (s = 2; s <= 5; s++) {
        printf " %14s", "/ " name[servers[s]]
    }
    printf "\n"
    measure("queries/s", 4, 1, "%12.0f")
    measure("mean ms", 5, 1000, "%12.2f")
    measure("p99 ms", 6, 1000, "%12.2f")
    measure("lost %", 7, 1, "%12.2f")
    measure("SERVFAIL %", 8, 1, "%12.2f")
    measure("errors %", 9, 1, "%12.2f")
    printf "The caching relay's hits over all runs: %.1f%% of %d questions (its stop line).\n", \
        share("mix"), hits["mix"] + misses["mix"]

    printf "\nOne query in flight on loopback nsd (dns_client), medians of %d runs of %s s: every" \
        " query a hit after one round of the 500 names; the default build asks the load" \
        " table's names, all forwarded\n", reps, seconds
    printf "%-40s %10s %15s %14s\n", "", "queries/s", "mean latency", "relay, cache /"
    one("relay, 10^4 kept, hits", "hits", "cache")
    one("dnsmasq --cache-size=10000, hits", "hits", "dnsmasq_10k")
    one("dnsmasq, the same with --log-queries", "hits", "dnsmasq_10k_log")
    one("relay, default build (no cache)", "-", "relay")
    printf "The caching relay's stop line: %.1f%% of its %d questions hits, the round that" \
        " fills it and the readiness probe among the misses.\n", share("hits"), \
        hits["hits"] + misses["hits"]
}
