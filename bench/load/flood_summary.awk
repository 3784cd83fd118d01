# Reads "<row> <qps> <answered %>" lines from bench/load/tcp_flood.sh, one per
# run, and prints their medians.

{
    qps[$1] = qps[$1] " " $2
    answered[$1] = answered[$1] " " $3
}

function row(key, label) {
    printf "%-48s %10.0f %10.2f%%\n", label, median(qps[key]), median(answered[key])
}

END {
    printf "%-48s %10s %11s\n", "relay, TCP, an ID for each query", "queries/s", "answered"
    row("alone_1", "a connection per query, alone")
    row("flood_1", "a connection per query, under the flood")
    row("alone_100", "100 queries a connection, alone")
    row("flood_100", "100 queries a connection, under the flood")
}
