# Sourced inside the benchmark's network namespace. Starts and stops the
# upstream and the servers under test, each a child of this shell with its
# files in $BENCH_TMP. Needs BENCH_DIR (this directory), BENCH_BUILD (the
# build directory) and BENCH_TMP.

QUERIES="$BENCH_DIR/upstream/queries.txt"
SERVER_PID=""
PROXY_PID=""
# nsd's process by the address it serves.
declare -A UPSTREAM_PIDS=()

# Waits, at most 5 s, until the server on <address> (127.0.0.1) port <port>
# answers a query.
wait_ready() {
    local port=$1 address=${2:-127.0.0.1} try
    for try in $(seq 50); do
        if "$BENCH_BUILD/bench/dns_client" "$address" "$port" "$QUERIES" 1 1 100 >/dev/null; then
            return 0
        fi
        sleep 0.1
    done
    echo "error: nothing answers on $address port $port" >&2
    return 1
}

# nsd on <address> (127.0.0.1) port 53 serving upstream/example.zone, rate
# limiting off.
start_upstream() {
    local address=${1:-127.0.0.1}
    local dir="$BENCH_TMP/nsd-$address"
    mkdir -p "$dir"
    cat >"$dir/nsd.conf" <<CONF
server:
    ip-address: $address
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
    UPSTREAM_PIDS[$address]=$!
    wait_ready 53 "$address"
}

# Stops the nsd on <address> (127.0.0.1), when one runs there.
stop_upstream() {
    local address=${1:-127.0.0.1}
    local pid=${UPSTREAM_PIDS[$address]:-}
    if [ -n "$pid" ]; then
        kill "$pid" && wait "$pid" || true
    fi
    unset "UPSTREAM_PIDS[$address]"
}

# The link to a far upstream: bench/load/delay_proxy on 127.0.0.1:53, where
# the servers under test ask, in front of nsd on 127.0.0.3:53, holding every
# reply <delay ms> and dropping <loss %> of the queries; further options go
# to the proxy. Its counts at the stop go to $BENCH_TMP/proxy.txt.
start_proxy() {
    "$BENCH_BUILD/bench/delay_proxy" 127.0.0.1:53 127.0.0.3:53 "$@" >"$BENCH_TMP/proxy.txt" &
    PROXY_PID=$!
    wait_ready 53
}

stop_proxy() {
    kill "$PROXY_PID" && wait "$PROXY_PID" || true
    PROXY_PID=""
}

# Whatever a part behind the link left running, for its trap on EXIT.
stop_link() {
    if [ -n "$SERVER_PID" ]; then stop_server; fi
    if [ -n "$PROXY_PID" ]; then stop_proxy; fi
    stop_upstream
    stop_upstream 127.0.0.3
}

# Starts <command...> in the background as the server under test on port
# 5555, its standard output in $BENCH_TMP/server.log.
start_server() {
    "$@" >"$BENCH_TMP/server.log" &
    SERVER_PID=$!
    wait_ready 5555
}

# The relay under test; its log lines go to the file, as they would under a
# service manager.
start_relay() {
    start_server "$BENCH_BUILD/src/tavrin_dns_loopback"
}

# The relay built with CNAME inspection, upstream on 127.0.0.1 as well.
start_cnames_relay() {
    start_server "$BENCH_BUILD/bench/tavrin_dns_cnames"
}

# The relay built with 1024 queries in flight, upstream on 127.0.0.1 as well.
start_in_flight_relay() {
    start_server "$BENCH_BUILD/bench/tavrin_dns_in_flight"
}

# The same with an answer cache of <entries> (10000 or 100000).
start_cache_relay() {
    start_server "$BENCH_BUILD/bench/tavrin_dns_cache_$1"
}

# The floor: one blocking exchange per query on a fresh socket, no logs.
start_floor() {
    start_server "$BENCH_BUILD/bench/bare_forwarder"
}

# dnsmasq forwarding every name to the same upstream without a cache, as the
# relay does. Options: "log" logs every query to a file as well; "block"
# answers the relay's disallowed domains itself with the relay's replacement
# address; "cache=<n>" keeps <n> names instead (150 is its default). No
# user or group change: the namespace's user mapping forbids setgroups.
start_dnsmasq() {
    local args=(--keep-in-foreground --no-resolv --no-hosts --pid-file= --user= --group=
        --server=127.0.0.1 --port=5555 --log-facility="$BENCH_TMP/dnsmasq.log")
    local option cache=0
    for option in "$@"; do
        case $option in
            log) args+=(--log-queries) ;;
            # Once: dnsmasq refuses the option twice.
            cache=*) cache=${option#cache=} ;;
            block)
                args+=(--address=/blocked.example/127.1.2.3 --address=/ads.test/127.1.2.3
                    --address=/tracking.invalid/127.1.2.3)
                ;;
        esac
    done
    start_server dnsmasq "${args[@]}" --cache-size="$cache"
}

# Unbound as a forwarder to the same upstream, with its cache, on one thread
# as the relay and dnsmasq run; no validation (the zone is unsigned), no
# user change, chroot or daemon.
start_unbound() {
    local conf="$BENCH_TMP/unbound.conf"
    cat >"$conf" <<CONF
server:
    interface: 127.0.0.1
    port: 5555
    num-threads: 1
    username: ""
    chroot: ""
    directory: "$BENCH_TMP"
    pidfile: ""
    do-daemonize: no
    use-syslog: no
    logfile: "$BENCH_TMP/unbound.log"
    verbosity: 0
    access-control: 127.0.0.0/8 allow
    do-not-query-localhost: no
    module-config: "iterator"
remote-control:
    control-enable: no
forward-zone:
    name: "."
    forward-addr: 127.0.0.1@53
CONF
    start_server unbound -c "$conf"
}

# The resident size of the server under test, in kB.
server_rss() {
    awk '/^VmRSS:/ { print $2 }' "/proc/$SERVER_PID/status"
}

# With <file>, the server's standard output (the relay's log, its stop line
# last) is kept there.
stop_server() {
    kill "$SERVER_PID" && wait "$SERVER_PID" || true
    SERVER_PID=""
    if [ -n "${1:-}" ]; then
        mv "$BENCH_TMP/server.log" "$1"
    fi
    rm -f "$BENCH_TMP/server.log" "$BENCH_TMP/dnsmasq.log" "$BENCH_TMP/unbound.log"
}
