# Sourced inside the benchmark's network namespace. Starts and stops the
# upstream and the servers under test, each a child of this shell with its
# files in $BENCH_TMP. Needs BENCH_DIR (this directory), BENCH_BUILD (the
# build directory) and BENCH_TMP.

QUERIES="$BENCH_DIR/upstream/queries.txt"
SERVER_PID=""

# Waits, at most 5 s, until the server on 127.0.0.1:<port> answers a query.
wait_ready() {
    local port=$1 try
    for try in $(seq 50); do
        if "$BENCH_BUILD/bench/dns_client" 127.0.0.1 "$port" "$QUERIES" 1 1 100 >/dev/null; then
            return 0
        fi
        sleep 0.1
    done
    echo "error: nothing answers on port $port" >&2
    return 1
}

# nsd on 127.0.0.1:53 serving upstream/example.zone, rate limiting off.
start_upstream() {
    local dir="$BENCH_TMP/nsd"
    mkdir -p "$dir"
    cat >"$dir/nsd.conf" <<CONF
server:
    ip-address: 127.0.0.1
    port: 53
    username: ""
    chroot: ""
    database: ""
    zonesdir: "$dir"
    zonelistfile: "$dir/zone.list"
    xfrdfile: "$dir/xfrd.state"
    xfrdir: "$dir"
    pidfile: "$dir/nsd.pid"
    logfile: "$dir/nsd.log"
    verbosity: 0
    rrl-ratelimit: 0
remote-control:
    control-enable: no
zone:
    name: example.
    zonefile: "$BENCH_DIR/upstream/example.zone"
CONF
    nsd -d -c "$dir/nsd.conf" &
    UPSTREAM_PID=$!
    wait_ready 53
}

stop_upstream() {
    kill "$UPSTREAM_PID" && wait "$UPSTREAM_PID" || true
}

# The relay under test on port 5555, its log lines in $BENCH_TMP/relay.log.
start_relay() {
    "$BENCH_BUILD/src/tavrin_dns_loopback" >"$BENCH_TMP/relay.log" &
    SERVER_PID=$!
    wait_ready 5555
}

# dnsmasq forwarding to the same upstream without a cache, answering the
# relay's disallowed domains with the relay's replacement address. With
# "log", every query is logged to a file as well. No user or group change:
# the namespace's user mapping forbids setgroups.
start_dnsmasq() {
    local args=(--keep-in-foreground --no-resolv --no-hosts --pid-file= --user= --group=
        --server=127.0.0.1 --cache-size=0 --port=5555
        --address=/blocked.example/127.1.2.3 --address=/ads.test/127.1.2.3
        --address=/tracking.invalid/127.1.2.3
        --log-facility="$BENCH_TMP/dnsmasq.log")
    if [ "${1:-}" = log ]; then
        args+=(--log-queries)
    fi
    dnsmasq "${args[@]}" &
    SERVER_PID=$!
    wait_ready 5555
}

stop_server() {
    kill "$SERVER_PID" && wait "$SERVER_PID" || true
    SERVER_PID=""
    rm -f "$BENCH_TMP/relay.log" "$BENCH_TMP/dnsmasq.log"
}
