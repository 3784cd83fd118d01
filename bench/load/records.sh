# Sourced by the scripts whose summaries read one line per run from
# $results: "<kind> <row> <server> <qps> <mean µs> <p99 µs> <lost %>
# <SERVFAIL %> <other errors %> <queries>".

# That line from one dns_flood line.
record() {
    awk -v key="$1 $2 $3" '{
        for (i = 1; i < NF; i += 2) v[$i] = $(i + 1)
        printf "%s %s %s %s %.3f %.3f %.3f %s\n", key, v["qps"], v["mean_us"], v["p99_us"],
            100 * v["lost"] / v["queries"], 100 * v["servfail"] / v["queries"],
            100 * v["errors"] / v["queries"], v["queries"]
    }' >>"$results"
}

# That line from one dns_client line, which tells neither p99 nor errors.
record_client() {
    awk -v key="$1 $2 $3" '{ print key, $10, $12, 0, 100 * $6 / $2, 0, 0, $2 }' >>"$results"
}
