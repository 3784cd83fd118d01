#!/usr/bin/env bash
# Runs inside a fresh network namespace (bench/run.sh starts it with
# unshare -rn): brings up loopback, starts the upstream, then the system call
# count, the load runs, the TCP runs and the memory run against it.
#   bench/load/netns.sh <build dir>
set -euo pipefail
export BENCH_DIR
BENCH_DIR="$(cd "$(dirname "$0")" && pwd)"
export BENCH_BUILD
BENCH_BUILD="$(cd "$1" && pwd)"
export BENCH_TMP
BENCH_TMP="$(mktemp -d)"

source "$BENCH_DIR/servers.sh"
cleanup() {
    stop_upstream
    rm -rf "$BENCH_TMP"
}
trap cleanup EXIT

ip link set lo up
start_upstream
"$BENCH_DIR/syscalls.sh"
"$BENCH_DIR/load.sh"
"$BENCH_DIR/tcp.sh"
"$BENCH_DIR/tcp_flood.sh"
"$BENCH_DIR/memory.sh"
"$BENCH_DIR/blocklists.sh"
