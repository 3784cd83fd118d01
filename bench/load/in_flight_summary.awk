# Reads the lines of bench/load/in_flight.sh, one per run:
#   load|hol|one <row> <server> <qps> <mean µs> <p99 µs> <lost %> <SERVFAIL %>
#       <other errors %> <queries>
#   proxy <row> <server> <queries the proxy took> <dropped>
# and prints the medians: the links table with the ratios of the relay built
# with 1024 in flight to the others, head of line, one query in flight.
# Variables: seconds, cores, load.

$1 == "proxy" {
    taken[$2, $3] += $4
    dropped[$2, $3] += $5
    next
}

{
    for (f = 4; f <= 9; f++) {
        value[$1, $2, $3, f] = value[$1, $2, $3, f] " " $f
    }
    runs[$1, $2, $3]++
    queries[$1, $2, $3] += $10
}

function m(kind, row, server, field) {
    return median(value[kind, row, server, field])
}

# The relay with 1024's measure over another server's; "-" over nothing.
function ratio(row, server, field,    below) {
    below = m("load", row, server, field)
    return below > 0 ? sprintf("%.2fx", m("load", row, "in_flight", field) / below) : "-"
}

# One line of the links table: <field> of every server, over <scale>.
function measure(row, heading, label, field, scale, format,    s) {
    printf "%-22s %-11s", heading, label
    for (s = 1; s <= 4; s++) {
        printf " " format, m("load", row, servers[s], field) / scale
    }
    printf " %9s %9s %9s\n", ratio(row, "relay", field), ratio(row, "dnsmasq", field), \
        ratio(row, "unbound", field)
}

END {
    split("relay in_flight dnsmasq unbound", servers, " ")
    name["relay"] = "relay, 1"
    name["in_flight"] = "relay, 1024"
    name["dnsmasq"] = "dnsmasq"
    name["unbound"] = "Unbound"
    split("5ms_64 20ms_8 20ms_64 20ms_loss_64 loopback_64", rows, " ")
    heading["5ms_64"] = "5 ms away, 64"
    heading["20ms_8"] = "20 ms away, 8"
    heading["20ms_64"] = "20 ms away, 64"
    heading["20ms_loss_64"] = "20 ms, 1% lost, 64"
    heading["loopback_64"] = "loopback nsd, 64"
    reps = runs["load", "5ms_64", "relay"]

    printf "\nMany queries in flight: medians of %d runs of %s s each, every name asked once" \
        " (dns_flood); %s cores, load average %s\n", reps, seconds, cores, load
    print "The relay with one query in flight (the default build) and built with 1024," \
        " dnsmasq --cache-size=0, Unbound with its cache; then the relay with 1024 over the" \
        " relay with 1, over dnsmasq and over Unbound. Queries/s, mean and p99 count the" \
        " answers (NOERROR, NXDOMAIN); errors: REFUSED and the like."
    printf "%-22s %-11s %11s %11s %11s %11s %9s %9s %9s\n", "upstream, in flight", "", \
        name["relay"], name["in_flight"], name["dnsmasq"], name["unbound"], "/ 1", \
        "/ dnsmasq", "/ Unbound"
    for (r = 1; r <= 5; r++) {
        measure(rows[r], heading[rows[r]], "queries/s", 4, 1, "%11.0f")
        measure(rows[r], "", "mean ms", 5, 1000, "%11.1f")
        measure(rows[r], "", "p99 ms", 6, 1000, "%11.1f")
        measure(rows[r], "", "lost %", 7, 1, "%11.2f")
        measure(rows[r], "", "SERVFAIL %", 8, 1, "%11.2f")
        measure(rows[r], "", "errors %", 9, 1, "%11.2f")
    }
    # Each server's resends show as more than one upstream query per client query.
    printf "At 1%% lost, upstream queries per client query (the proxy's counts):"
    for (s = 1; s <= 4; s++) {
        t = taken["20ms_loss_64", servers[s]]
        printf " %s %.3f%s", name[servers[s]], t / queries["load", "20ms_loss_64", servers[s]], \
            s < 4 ? ";" : "\n"
        all_taken += t
        all_dropped += dropped["20ms_loss_64", servers[s]]
    }
    printf "The proxy dropped %d of the %d queries it took there (%.2f%%).\n", all_dropped, \
        all_taken, 100 * all_dropped / all_taken

    printf "\nHead of line: one client keeps a query pending on a name the upstream (20 ms away)" \
        " never answers, another asks one name at a time (medians of %d runs of %s s)\n", \
        reps, seconds
    printf "%-14s %10s %10s %10s %10s %10s %10s\n", "server", "queries/s", "mean ms", \
        "p99 ms", "lost %", "SERVFAIL %", "errors %"
    for (s = 1; s <= 4; s++) {
        printf "%-14s %10.1f %10.1f %10.1f %10.2f %10.2f %10.2f\n", name[servers[s]], \
            m("hol", "-", servers[s], 4), m("hol", "-", servers[s], 5) / 1000, \
            m("hol", "-", servers[s], 6) / 1000, m("hol", "-", servers[s], 7), \
            m("hol", "-", servers[s], 8), m("hol", "-", servers[s], 9)
    }

    printf "\nOne query in flight on loopback nsd (dns_client, as the load table measures it;" \
        " its relay row is the same default build), medians of %d runs of %s s\n", reps, seconds
    printf "%-36s %10s %15s %8s\n", "", "queries/s", "mean latency", "ratio"
    printf "%-36s %10.0f %12.1f µs\n", "relay, default build (1 in flight)", \
        m("one", "-", "relay", 4), m("one", "-", "relay", 5)
    printf "%-36s %10.0f %12.1f µs %7.2fx\n", "relay built with 1024 in flight", \
        m("one", "-", "in_flight", 4), m("one", "-", "in_flight", 5), \
        m("one", "-", "in_flight", 4) / m("one", "-", "relay", 4)
}
