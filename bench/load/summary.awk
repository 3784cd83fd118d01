# Reads "<target> <in flight> <qps> <mean µs> <loss %>" lines, one per run,
# and prints the medians of each target and load with the relay's ratios:
# first with every server forwarding every name, then with dnsmasq answering
# the disallowed names itself; last, what CNAME inspection costs. Variables:
# seconds, cores, load.

# The rows of `list` (target names) at both loads, then the relay's ratio to
# each row but its own.
function table(list,    targets, n, s, t, shape, key) {
    n = split(list, targets, " ")
    printf "%-24s %9s %12s %15s %8s\n", "server", "in flight", "queries/s", "mean latency", "loss"
    for (s = 1; s <= 2; s++) {
        shape = s == 1 ? 1 : 64
        for (t = 1; t <= n; t++) {
            key = targets[t] SUBSEP shape
            printf "%-24s %9d %12.0f %12.1f µs %7.2f%%\n", name[targets[t]], shape, \
                median(qps[key]), median(lat[key]), median(loss[key])
        }
    }
    printf "\n%-32s %12s %12s\n", "ratio of queries/s", "1 in flight", "64 in flight"
    for (t = 2; t <= n; t++) {
        printf "%-32s %12.2f %12.2f\n", "relay / " name[targets[t]], \
            ratio(targets[t], 1), ratio(targets[t], 64)
    }
}

function ratio(target, shape) {
    return median(qps["relay" SUBSEP shape]) / median(qps[target SUBSEP shape])
}

{
    key = $1 SUBSEP $2
    qps[key] = qps[key] " " $3
    lat[key] = lat[key] " " $4
    loss[key] = loss[key] " " $5
    runs[key]++
}

END {
    name["relay"] = "relay"
    name["cnames"] = "relay, CNAME inspection"
    name["floor"] = "bare forwarder"
    name["dnsmasq_log"] = "dnsmasq --log-queries"
    name["dnsmasq"] = "dnsmasq, no log"
    name["dnsmasq_block"] = "dnsmasq --address"
    name["direct"] = "upstream (nsd) direct"
    printf "\nLoad: medians of %d runs of %s s each; %s cores, load average %s\n", \
        runs["relay" SUBSEP 1], seconds, cores, load
    print "Every server forwards every name:"
    table("relay floor dnsmasq_log dnsmasq direct")
    print "\nBlocking: dnsmasq answers the disallowed names itself (--address), the relay" \
        " forwards them and rewrites the addresses (no logs for dnsmasq):"
    table("relay dnsmasq_block")
    printf "\nCNAME inspection: the relay built with it over the relay without, queries/s:" \
        " %.2f with 1 in flight, %.2f with 64\n", 1 / ratio("cnames", 1), 1 / ratio("cnames", 64)
}
