#!/usr/bin/env bash
# The service unit as systemd reads it, with no systemd running: a clean
# `systemd-analyze verify` (which also looks for the executable and the manual
# page the unit names; it reports bad lines but still succeeds, hence the
# check of its output), of the service and of the socket unit beside it, an
# exposure score of the service no higher than the threshold (in tenths, 20 by
# default: 2.0), a start that waits for the relay's word, restarts that never
# give up, and room for every descriptor the relay can hold.
#   check_unit.sh <unit file> <manual page directory> [<exposure threshold>]
source "$(dirname "$0")/common.sh"
unit=$1 mandir=$2 threshold=${3:-20}
socket=${unit%.service}.socket
[ -f "$socket" ] || fail "no socket unit $socket beside $unit"

complaints=$(MANPATH=$mandir systemd-analyze verify "$socket" "$unit" 2>&1) ||
    fail "systemd-analyze verify refuses $unit or $socket: $complaints"
[ -z "$complaints" ] || fail "systemd-analyze verify complains about $unit or $socket: $complaints"

status=0
report=$(systemd-analyze security --offline=yes --threshold="$threshold" --no-pager "$unit") ||
    status=$?
grep 'Overall exposure level' <<<"$report" || fail "no exposure level in: $report"
[ "$status" -eq 0 ] || { echo "$report"; fail "$unit is exposed above $threshold tenths"; }

# The last value given to <key> in [<section>], as systemd reads it.
setting() {
    awk -v section="[$1]" -v key="$2" '
        /^\[/ { current = $0; next }
        current == section && index($0, key "=") == 1 { value = substr($0, length(key) + 2) }
        END { print value }' "$unit"
}
# A time span in whole seconds, as systemd parses it.
seconds() {
    local us
    us=$(systemd-analyze timespan "$1" | awk '$1 == "us:" || $1 == "μs:" { print $2 }')
    [ -n "$us" ] || fail "$unit: '$1' is not a time span"
    echo $((us / 1000000))
}

for expected in Service:Type=notify Service:NotifyAccess=main Service:Restart=on-failure; do
    section=${expected%%:*} assignment=${expected#*:}
    value=$(setting "$section" "${assignment%%=*}")
    [ "$value" = "${assignment#*=}" ] || fail "$unit: [$section] ${assignment%%=*}=$value, expected $assignment"
done
# Five failed starts within the start limit's interval would stop the restarts for good.
interval=$(setting Unit StartLimitIntervalSec)
[ -n "$interval" ] || fail "$unit: no StartLimitIntervalSec= in [Unit]: the start limit would end the restarts"
interval=$(seconds "$interval")
[ "$interval" -eq 0 ] ||
    fail "$unit: a start limit interval of ${interval}s, expected 0: the limit would end the restarts"
# Back within 10 seconds of its port being freed, the start itself included, without trying
# more than once every 2 seconds.
restart=$(seconds "$(setting Service RestartSec)")
[ "$restart" -ge 2 ] && [ "$restart" -le 8 ] ||
    fail "$unit: RestartSec= of ${restart}s, expected 2 to 8 seconds"
echo "restarts every ${restart}s, without a start limit"
# 128 connections and the one accepted before the oldest is closed, an
# upstream socket, and the relay's own descriptors.
nofile=$(setting Service LimitNOFILE)
[ -n "$nofile" ] && [ "$nofile" -ge 143 ] ||
    fail "$unit: LimitNOFILE=$nofile, below the 143 descriptors the relay can hold"
echo "descriptors up to $nofile"
