#!/usr/bin/env bash
# The service unit as systemd reads it, with no systemd running: a clean
# `systemd-analyze verify` (which also looks for the executable and the manual
# page the unit names; it reports bad lines but still succeeds, hence the
# check of its output) and an exposure score of 2.0 or lower.
#   check_unit.sh <unit file> <manual page directory>
source "$(dirname "$0")/common.sh"
unit=$1 mandir=$2

complaints=$(MANPATH=$mandir systemd-analyze verify "$unit" 2>&1) ||
    fail "systemd-analyze verify refuses $unit: $complaints"
[ -z "$complaints" ] || fail "systemd-analyze verify complains about $unit: $complaints"

# The threshold counts tenths: 20 is an exposure of 2.0.
status=0
report=$(systemd-analyze security --offline=yes --threshold=20 --no-pager "$unit") || status=$?
grep 'Overall exposure level' <<<"$report" || fail "no exposure level in: $report"
[ "$status" -eq 0 ] || { echo "$report"; fail "$unit is exposed above 2.0"; }
