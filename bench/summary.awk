# Reads "<target> <in flight> <qps> <mean µs> <loss %>" lines, one per run,
# and prints the medians of each target and load, then the relay's ratios.
# Variables: seconds, cores, load.

function median(list,    v, n, i, j, t) {
    n = split(list, v, " ")
    for (i = 2; i <= n; i++) {
        for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) {
            t = v[j]; v[j] = v[j - 1]; v[j - 1] = t
        }
    }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
}

{
    key = $1 SUBSEP $2
    qps[key] = qps[key] " " $3
    lat[key] = lat[key] " " $4
    loss[key] = loss[key] " " $5
    runs[key]++
}

END {
    split("relay dnsmasq_log dnsmasq direct", targets, " ")
    name["relay"] = "relay"
    name["dnsmasq_log"] = "dnsmasq --log-queries"
    name["dnsmasq"] = "dnsmasq, no log"
    name["direct"] = "upstream direct"
    printf "\nLoad: medians of %d runs of %s s each; %s cores, load average %s\n", \
        runs["relay" SUBSEP 1], seconds, cores, load
    printf "%-22s %9s %12s %15s %8s\n", "server", "in flight", "queries/s", "mean latency", "loss"
    for (s = 1; s <= 2; s++) {
        shape = s == 1 ? 1 : 64
        for (t = 1; t <= 4; t++) {
            key = targets[t] SUBSEP shape
            m[key] = median(qps[key])
            printf "%-22s %9d %12.0f %12.1f µs %7.2f%%\n", name[targets[t]], shape, m[key], \
                median(lat[key]), median(loss[key])
        }
    }
    printf "\n%-30s %12s %12s\n", "ratio of queries/s", "1 in flight", "64 in flight"
    for (t = 2; t <= 4; t++) {
        printf "%-30s %12.2f %12.2f\n", "relay / " name[targets[t]], \
            m["relay" SUBSEP 1] / m[targets[t] SUBSEP 1], m["relay" SUBSEP 64] / m[targets[t] SUBSEP 64]
    }
}
