#!/usr/bin/env bash
# Two packages of other settings, the second built after the first: its
# version orders after the first's, so that installing it replaces the
# relay, and each one's control file, copyright, manual page and socket unit
# tell the settings it holds. Both are unpacked in turn into a dpkg root of
# the test's own, whose status then shows the second.
#   check_upgrade.sh <first package> <second package> <list of the second>
source "$(dirname "$0")/common.sh"
first=$1 second=$2 list=$3

version() { dpkg-deb --field "$1" Version; }
v1=$(version "$first") v2=$(version "$second")
for v in "$v1" "$v2"; do
    [[ $v =~ ^[0-9]+\.[0-9]+\.[0-9]+\+[0-9]{14}\.[0-9a-f]{12}$ ]] ||
        fail "version $v is not <upstream>+<build time>.<digest>"
done
dpkg --compare-versions "$v2" gt "$v1" || fail "$v2 does not order after $v1"
[ "${v1##*.}" != "${v2##*.}" ] || fail "builds of other settings share the digest ${v1##*.}"
echo "versions: $v1, then $v2"

# expect <package> <what> <text> <fixed strings it holds, one a line> <regex none of its lines
#        matches, or nothing>
# The strings are looked for with the text's lines joined, since its wrapping follows the settings.
expect() {
    local deb=$1 what=$2 text=$3 lines=$4 absent=$5 line joined
    joined=$(tr -s ' \n' '  ' <<<"$text")
    while read -r line; do
        grep -qF -- "$line" <<<"$joined" || fail "$deb: its $what lacks '$line': $text"
    done <<<"$lines"
    [ -z "$absent" ] || ! grep -Eq -- "$absent" <<<"$text" || fail "$deb: a line of its $what matches '$absent': $text"
}
member() { dpkg-deb --fsys-tarfile "$1" | tar -xO "./usr/$2"; }

description=$(dpkg-deb --field "$first" Description)
echo "$description"
expect "$first" description "$description" 'over UDP and TCP to one
in which the IPv4 addresses of
names holding a disallowed entry anywhere are replaced
upstream: 127.0.0.1, port 53
listening on: [::]:5555, over UDP and TCP
rule: substring
disallowed names: forwarded, their addresses replaced
lists: none
entries: 3 distinct' 'IPv6'

description=$(dpkg-deb --field "$second" Description)
echo "$description"
entries=$((3 + 3))
expect "$second" description "$description" "over UDP to one
names equal to a disallowed entry or under one, which it answers itself
with the replacement IPv4 and IPv6 addresses
listening on: [::]:5555, over UDP
rule: label
disallowed names: answered at once with the replacement addresses
list: $list
entries: $entries distinct" 'TCP|lists: none'

expect "$second" copyright "$(member "$second" share/doc/tavrin-dns/copyright)" "built with: $list.
License: LICENSE.hosts
 Copyright (c) 2026 the list makers
 .
 This notice shall be included." ''
expect "$first" copyright "$(member "$first" share/doc/tavrin-dns/copyright)" 'License: Expat' \
    'Comment:|License: LICENSE'
page=$(member "$second" share/man/man8/tavrin_dns.8.gz | gzip -d | MANWIDTH=200 man -l - 2>/dev/null)
expect "$second" "manual page" "$page" 'When the queried name equals one of its disallowed entries or ends with a dot and one
the relay answers at once, without asking the upstream: a query of type A gets one A record' \
    'carries a replacement address'
expect "$second" "socket unit" "$(member "$second" lib/systemd/system/tavrin_dns.socket)" \
    'ListenDatagram=[::]:5555' '^ListenStream'

# Unpacked without the maintainer scripts' configure step (check_maintainer_scripts.sh runs those):
# the old package's prerm and postrm run, and touch nothing outside the root.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
for deb in "$first" "$second"; do
    dpkg --root="$root" --force-depends --force-script-chrootless --unpack "$deb" >/dev/null ||
        fail "dpkg cannot unpack $deb over what was there"
done
status=$(dpkg-query --admindir="$root/var/lib/dpkg" --status tavrin-dns)
expect "$second" "status in the dpkg root" "$status" "Version: $v2
rule: label
entries: $entries distinct" ''
[ -f "$root/usr/lib/systemd/system/tavrin_dns.socket" ] || fail "no socket unit in the dpkg root"
echo "ok: $v2 over $v1"
