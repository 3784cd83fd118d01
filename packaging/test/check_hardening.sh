#!/usr/bin/env bash
# The installed relay is built as Debian hardens its packages: a
# position-independent executable, its relocations read-only (GNU_RELRO) and
# bound at start (BIND_NOW), stack-protected functions and fortified calls,
# which show as the glibc functions it imports.
#   check_hardening.sh <installed executable>
source "$(dirname "$0")/common.sh"
exe=$1

header=$(readelf --file-header "$exe")
grep -Eq '^ +Type: +DYN ' <<<"$header" || fail "$exe is not position-independent: $(grep Type: <<<"$header")"
readelf --program-headers --wide "$exe" | grep -qw GNU_RELRO || fail "$exe has no GNU_RELRO segment"
dynamic=$(readelf --dynamic "$exe")
grep -Eq '\(FLAGS\) +.*\bBIND_NOW\b|\(FLAGS_1\) +Flags:.*\bNOW\b' <<<"$dynamic" ||
    fail "$exe binds its symbols lazily (no BIND_NOW)"
imports=$(nm --dynamic --undefined-only "$exe" | awk '{ sub("@.*", "", $2); print $2 }')
grep -qx __stack_chk_fail <<<"$imports" || fail "$exe has no stack protector (no __stack_chk_fail)"
checked=$(grep -Ex '__[a-z0-9_]+_chk' <<<"$imports" | grep -vx __stack_chk_fail | tr '\n' ' ' || true)
[ -n "$checked" ] || fail "$exe calls no fortified function (no __*_chk)"
echo "fortified calls: $checked"
echo "ok: $exe"
