#!/usr/bin/env bash
# Runs inside a fresh network namespace (bench/run.sh starts it with
# unshare -rn): brings up loopback, then the parts named, in order (by
# default the system call count, the load runs, the TCP runs, the TCP
# flood, the memory run, the block lists, many queries in flight and the
# answer cache), each a script of this directory. All but in_flight and cache
# ask the upstream that it starts on 127.0.0.1:53; those two put a link of
# their own there.
#   bench/load/netns.sh <build dir> [part...]
set -euo pipefail
export BENCH_DIR
BENCH_DIR="$(cd "$(dirname "$0")" && pwd)"
export BENCH_BUILD
BENCH_BUILD="$(cd "$1" && pwd)"
export BENCH_TMP
BENCH_TMP="$(mktemp -d)"
shift
parts=("$@")
if [ ${#parts[@]} -eq 0 ]; then
    parts=(syscalls load tcp tcp_flood memory blocklists in_flight cache)
fi

source "$BENCH_DIR/servers.sh"
cleanup() {
    stop_upstream
    rm -rf "$BENCH_TMP"
}
trap cleanup EXIT

ip link set lo up
for part in "${parts[@]}"; do
    if [ "$part" = in_flight ] || [ "$part" = cache ]; then
        stop_upstream
    elif [ -z "${UPSTREAM_PIDS[127.0.0.1]:-}" ]; then
        start_upstream
    fi
    "$BENCH_DIR/$part.sh"
done
