#!/usr/bin/env bash
# The Debian package made by `cpack -G DEB`: its fields (a version of the project's,
# dependencies found by dpkg-shlibdeps, libsystemd's among them, the NSS module
# that names the unit's dynamic user, the maintainer scripts) and its files:
# exactly the installed ones under /usr, owned by root, nothing of vorn, and a
# unit that starts /usr/sbin/tavrin_dns.
#   check_deb.sh <package> <upstream version> <expected files>
source "$(dirname "$0")/common.sh"
deb=$1 version=$2 expected=$3
[ -f "$deb" ] || fail "no package $deb"

info=$(dpkg-deb --info "$deb")
echo "$info"
for field in "Package: tavrin-dns" "Version: $version+" "Depends: .*libc6 (>= " \
    "Depends: .*libsystemd0\b" "Recommends: libnss-systemd" "Section: net"; do
    grep -q "^ $field" <<<"$info" || fail "$deb lacks the field '$field'"
done
control=$(mktemp -d)
trap 'rm -rf "$control"' EXIT
dpkg-deb --control "$deb" "$control"
for script in postinst prerm postrm; do
    [ -x "$control/$script" ] || fail "$deb has no executable $script"
    sh -n "$control/$script" || fail "$script in $deb is not a valid shell script"
done

contents=$(dpkg-deb --contents "$deb")
echo "$contents"
awk '$1 ~ /^-/ { sub("^\\./usr/", "", $6); print $1, $6 }' <<<"$contents" | same_files "$expected" "$deb"
others=$(awk '$2 != "root/root"' <<<"$contents")
[ -z "$others" ] || fail "entries of $deb not owned by root: $others"

unit=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/systemd/system/tavrin_dns.service)
grep -qx 'ExecStart=/usr/sbin/tavrin_dns' <<<"$unit" || fail "the unit in $deb does not start /usr/sbin/tavrin_dns"
echo "ok: $deb"
