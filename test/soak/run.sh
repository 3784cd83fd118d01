#!/usr/bin/env bash
# Soak and fault test of the relay; far too long for CI. Inside a network
# namespace of its own (loopback only), a plain build of the relay serves
# <datagrams> client datagrams (valid queries, datagrams shorter than a
# header, garbage), <window> in flight, in front of a fake upstream that
# faults on one query in ten. Every reply is judged against what the upstream
# sent; the relay's VmRSS is sampled at the start, middle and end.
#   test/soak/run.sh [datagrams] [window] [seed]   (1000000, 16, 3)
#
# Drops, replies with a wrong ID, one-byte replies and replies later than the
# relay's 2 s deadline each hold up the single-threaded relay for the whole
# deadline, so they are kept to about 25 in a million queries (under a
# minute); a further 50 in a million come 200 ms late.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ "${1:-}" = --inside ]; then
    shift
    count=$1 window=$2 seed=$3 work=$4
    limit=$((count / 1000 + 600))
    ip link set lo up
    build-soak/test/soak/soak_upstream 3 "$limit" > "$work/upstream.txt" &
    upstream=$!
    build-soak/src/tavrin_dns_loopback > "$work/relay.log" 2> "$work/relay.err" &
    relay=$!
    status=0
    build-soak/test/soak/soak_client "$count" "$window" "$relay" "$limit" "$seed" || status=$?
    kill "$relay" 2> /dev/null || true
    wait "$relay" 2> /dev/null || true
    wait "$upstream" || status=1
    cat "$work/upstream.txt"
    echo "relay log: $(wc -l < "$work/relay.log") lines, $(du -h "$work/relay.log" | cut -f1)"
    if [ -s "$work/relay.err" ]; then
        echo "relay standard error:"
        head -n 20 "$work/relay.err"
    fi
    exit "$status"
fi

source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" libgtest-dev libgmock-dev iproute2 util-linux

count=${1:-1000000} window=${2:-16} seed=${3:-3}
# A plain build: the relay as it ships, the soak's programs beside the tests.
cmake -S . -B build-soak -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build-soak --target tavrin_dns_loopback soak_upstream soak_client

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unshare -rn "$0" --inside "$count" "$window" "$seed" "$work"
