#!/usr/bin/env bash
# What `cmake --install --component tavrin_dns` put under the prefix given on
# its command line, and under DESTDIR with the configured prefix /usr/local:
# the expected files with their modes, and a unit naming the executable where
# it is installed, never under DESTDIR.
#   check_layout.sh <work dir> <expected files>
source "$(dirname "$0")/common.sh"
work=$1 expected=$2

check_tree() {
    local root=$1 prefix=$2
    (cd "$root" && find . -type f -printf '%M %P\n') | same_files "$expected" "$root"
    grep -qx "ExecStart=$prefix/sbin/tavrin_dns" "$root/lib/systemd/system/tavrin_dns.service" ||
        fail "the unit under $root does not start $prefix/sbin/tavrin_dns"
    echo "ok: $root"
}

check_tree "$work/prefix" "$work/prefix"
check_tree "$work/destdir/usr/local" /usr/local
