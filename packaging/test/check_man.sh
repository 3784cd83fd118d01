#!/usr/bin/env bash
# The installed manual page as Debian's tools read it: man renders it without
# a warning, mandoc's lint finds nothing, apropos gets its name line, and it
# shows the settings the relay was built with.
#   check_man.sh <tavrin_dns.8.gz> <upstream the relay was built with>
source "$(dirname "$0")/common.sh"
page=$1 upstream=$2

warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns about $page: $warnings"
mandoc -T lint -W warning "$page" || fail "mandoc finds faults in $page"
name_line=$(lexgrog "$page")
grep -q ': "tavrin_dns - filtering DNS relay"$' <<<"$name_line" ||
    fail "no name line for apropos in $page: $name_line"
rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
grep -Eq "upstream resolver, asked on UDP port 53\. +Here: $upstream\." <<<"$rendered" ||
    fail "$page does not show the upstream $upstream"
echo "ok: $page"
