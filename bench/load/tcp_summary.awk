# Reads "<row> <qps> <mean µs> <loss %>" lines from bench/load/tcp.sh, one per run
# (for dig rows: "<row> <ms per run> 0 0"), and prints their medians and the
# ratios the goals name. Variables: answers (of the large name), digs.

{
    qps[$1] = qps[$1] " " $2
    lat[$1] = lat[$1] " " $3
    loss[$1] = loss[$1] " " $4
}

function row(key, label) {
    printf "%-44s %12.0f %12.1f µs %7.2f%%\n", label, median(qps[key]), median(lat[key]), \
        median(loss[key])
}

function ratio(a, b) {
    return median(qps[a]) / median(qps[b])
}

END {
    printf "%-44s %12s %15s %8s\n", "one query in flight", "queries/s", "mean latency", "loss"
    row("relay_tcp_1", "relay, TCP, a connection per query")
    row("dnsmasq_tcp_1", "dnsmasq, TCP, a connection per query")
    row("relay_tcp_100", "relay, TCP, 100 queries a connection")
    row("dnsmasq_tcp_100", "dnsmasq, TCP, 100 queries a connection")
    row("udp_alone", "relay, UDP")
    row("udp_held", "relay, UDP, 64 idle + 10 slow TCP held")
    printf "\n%-44s %12.2f\n", "relay / dnsmasq, a connection per query", \
        ratio("relay_tcp_1", "dnsmasq_tcp_1")
    printf "%-44s %12.2f\n", "relay / dnsmasq, 100 queries a connection", \
        ratio("relay_tcp_100", "dnsmasq_tcp_100")
    printf "%-44s %12.2f\n", "UDP with connections held / without", ratio("udp_held", "udp_alone")
    printf "\ndig through the relay, ms per run (median of the rounds' means of %d runs):\n", digs
    printf "  %-60s %8.2f\n", "many.example, +noedns: truncated over UDP, asked again over TCP", \
        median(qps["dig_large"])
    printf "  %-60s %8.2f\n", "one.example over UDP", median(qps["dig_small"])
    printf "  many.example came with %d addresses over the TCP retry (of 40)\n", answers
}
