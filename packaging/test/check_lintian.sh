#!/usr/bin/env bash
# Debian's package checker finds no error and no warning in the package. Its
# whole report is printed, the informational and pedantic notes included.
#   check_lintian.sh <package>
source "$(dirname "$0")/common.sh"
deb=$1
[ -f "$deb" ] || fail "no package $deb"

report=$(lintian --display-info --pedantic --fail-on none "$deb" 2>&1)
echo "$report"
! grep -Eq '^[EW]: ' <<<"$report" || fail "lintian reports errors or warnings in $deb"
echo "ok: $deb"
