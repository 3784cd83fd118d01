#!/usr/bin/env bash
# What the unit forbids, the relay never does: the installed relay runs every
# test of installed_relay_test under strace (serving its query, telling a
# NOTIFY_SOCKET of the test's own that it is ready and stopping, exiting on a
# port that is taken), then every system call it made must pass the unit's
# SystemCallFilter= lines, every socket it opened be of a family that
# RestrictAddressFamilies= allows, and no file be opened for writing
# (ProtectSystem=strict). A call the filter refuses would fail with EPERM.
# strace -D keeps the relay the test's own child, so that the test's SIGTERM
# reaches the relay; the PID namespace ends whatever is left. Each run adds
# to the same log (-A).
#   check_syscalls.sh <installed_relay_test> <package tree prefix> <work dir>
source "$(dirname "$0")/common.sh"
runner=$1 prefix=$2 work=$3
unit=$prefix/lib/systemd/system/tavrin_dns.service
log=$work/strace.log

rm -f "$log"
unshare -r --pid --fork --kill-child \
    "$runner" "$(command -v strace)" -D -f -qq -A -o "$log" "$prefix/sbin/tavrin_dns"
grep -q 'iov_base="READY=1"' "$log" || fail "no run in $log tells a service manager it is ready"

# The names that systemd's syscall-filter sets and names stand for.
expand_filter() {
    systemd-analyze syscall-filter --no-pager 2>/dev/null | awk -v want="$*" '
        function expand(x,   n, parts, i) {
            if (x !~ /^@/) { print x; return }
            if (seen[x]++) return
            n = split(members[x], parts, " ")
            for (i = 1; i <= n; i++) expand(parts[i])
        }
        /^@/ { group = $1; next }
        /^ +[^ #]/ { members[group] = members[group] " " $1 }
        END { n = split(want, w, " "); for (i = 1; i <= n; i++) expand(w[i]) }' | sort -u
}

allow=$(sed -n 's/^SystemCallFilter=\([^~]\)/\1/p' "$unit")
deny=$(sed -n 's/^SystemCallFilter=~//p' "$unit")
[ -n "$allow" ] || fail "$unit has no system call allow list"
permitted=$(comm -23 <(expand_filter $allow) <(expand_filter $deny))
used=$(sed -nE 's/^[0-9]+ +([a-z_0-9]+)\(.*/\1/p' "$log" | sort -u)
[ -n "$used" ] || fail "no system calls in $log"
refused=$(comm -23 <(echo "$used") <(echo "$permitted"))
[ -z "$refused" ] || fail "the relay makes system calls the unit refuses: $refused"
echo "system calls ($(wc -l <<<"$used")), all permitted: $(tr '\n' ' ' <<<"$used")"

families=$(sed -n 's/^RestrictAddressFamilies=//p' "$unit")
opened=$(sed -nE 's/^[0-9]+ +socket\(([A-Z_0-9]+),.*/\1/p' "$log" | sort -u)
for family in $opened; do
    grep -qw -- "$family" <<<"$families" || fail "the relay opens an $family socket, which the unit refuses"
done
echo "socket families: $(tr '\n' ' ' <<<"$opened")"

# Its own standard output or error opened anew, non-blocking, is a pipe or a
# terminal, never a file on disk.
writes=$(grep -E '^[0-9]+ +open(at)?\(.*O_(WRONLY|RDWR|CREAT)' "$log" |
    grep -v '^[0-9]* *openat(AT_FDCWD, "/proc/self/fd/[12]", ' || true)
[ -z "$writes" ] || fail "the relay opens files for writing: $writes"
echo "ok: $unit"
