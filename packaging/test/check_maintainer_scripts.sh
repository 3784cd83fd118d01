#!/usr/bin/env bash
# The package's maintainer scripts, run as dpkg runs them, with and without a
# running systemd: installing neither enables nor starts the service, an
# upgrade restarts it unless policy-rc.d forbids it and fails when it does not
# come back, removing it stops it, purging it forgets that it was enabled.
# They run in a mount namespace of their own, where /etc/systemd/system,
# /var/lib/systemd, /usr/lib/systemd/system, /usr/sbin (for policy-rc.d) and
# /run are empty file systems, and systemctl is a stand-in that logs its calls.
#   check_maintainer_scripts.sh <package>
source "$(dirname "$0")/common.sh"
if [ "${1:-}" != --sandboxed ]; then
    exec unshare -rm "$0" --sandboxed "$(readlink /proc/self/ns/mnt)" "$@"
fi
# Nothing below may touch the machine's own files.
[ "$(readlink /proc/self/ns/mnt)" != "$2" ] || fail "not in a mount namespace of its own"
deb=$3
version=$(dpkg-deb --field "$deb" Version)
unit=tavrin_dns.service
wants=/etc/systemd/system/multi-user.target.wants/$unit
state=/var/lib/systemd/deb-systemd-helper-enabled/$unit.dsh-also

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb --control "$deb" "$work/control"
socket=tavrin_dns.socket
for file in "$unit" "$socket"; do
    dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/lib/systemd/system/$file" >"$work/$file"
done
mkdir "$work/bin"
cat >"$work/bin/systemctl" <<'STANDIN'
#!/bin/sh
echo "$*" >>"$CALLS"
[ "$1" != "$FAILING" ]
STANDIN
chmod +x "$work/bin/systemctl"
export CALLS=$work/calls PATH=$work/bin:$PATH DPKG_MAINTSCRIPT_PACKAGE=tavrin-dns
unset DPKG_ROOT

sandbox=(/etc/systemd/system /var/lib/systemd /usr/lib/systemd/system /usr/sbin /run)
for path in "${sandbox[@]}"; do
    mount -t tmpfs tmpfs "$path"
done

# scenario <name> <systemd running: yes|no> <policy-rc.d status, or -> <systemctl action that
#          fails, or -> <enabled after install: yes|no> <expected calls naming the unit, one a line>
#          <expected status of the last step: 0, or 1 for any failure>
#          <at the end: enabled, disabled, or forgotten (no link and no state file)> <steps...>
# Each starts from a fresh install (postinst configure), then runs its steps: "<script> <args>",
# or "unpack" for dpkg removing the package's files. Every step but the last must succeed.
scenario() {
    local name=$1 systemd=$2 policy=$3 failing=$4 enabled=$5 calls=$6 status=$7 end=$8
    shift 8
    for path in "${sandbox[@]}"; do
        find "$path" -mindepth 1 -delete
    done
    cp "$work/$unit" "$work/$socket" /usr/lib/systemd/system/
    [ "$systemd" = no ] || mkdir -p /run/systemd/system
    if [ "$policy" != - ]; then
        printf '#!/bin/sh\nexit %s\n' "$policy" >/usr/sbin/policy-rc.d
        chmod +x /usr/sbin/policy-rc.d
    fi
    : >"$CALLS"
    export FAILING=$failing

    DPKG_MAINTSCRIPT_NAME=postinst "$work/control/postinst" configure ||
        fail "$name: postinst configure of a fresh install failed"
    if [ "$enabled" = yes ]; then
        mkdir -p "$(dirname "$wants")"
        ln -s "/usr/lib/systemd/system/$unit" "$wants"
    fi
    local step script last=0
    for step in "$@"; do
        [ "$last" -eq 0 ] || fail "$name: a step before the last failed with status $last"
        if [ "$step" = unpack ]; then
            rm "/usr/lib/systemd/system/$unit" "/usr/lib/systemd/system/$socket"
            continue
        fi
        script=${step%% *}
        # shellcheck disable=SC2086 # the step's arguments
        DPKG_MAINTSCRIPT_NAME=$script "$work/control/$script" ${step#"$script"} || last=$?
    done

    local made
    made=$(grep -F tavrin_dns. "$CALLS" || true)
    [ "$made" = "$calls" ] || fail "$name: systemctl calls '$made', expected '$calls'"
    if [ "$status" = 0 ]; then
        [ "$last" -eq 0 ] || fail "$name: the last step failed with status $last"
    else
        [ "$last" -ne 0 ] || fail "$name: the last step succeeded, expected a failure"
    fi
    case $end in
    enabled) [ -L "$wants" ] || fail "$name: the service is no longer enabled" ;;
    *) [ ! -L "$wants" ] || fail "$name: the service is enabled" ;;
    esac
    [ "$end" != forgotten ] || [ ! -e "$state" ] || fail "$name: purging left the state file $state"
    echo "ok: $name"
}

old=0.0.1
upgrade=("prerm upgrade $version" "postinst configure $old")
scenario install yes - - no "" 0 disabled
scenario "upgrade of an enabled service" yes - - yes "try-restart $unit" 0 enabled "${upgrade[@]}"
scenario "upgrade under a policy-rc.d that forbids it" yes 101 - yes "" 0 enabled "${upgrade[@]}"
scenario "upgrade whose restart fails" yes - try-restart yes "try-restart $unit" 1 enabled \
    "${upgrade[@]}"
scenario remove yes - - yes "stop $socket $unit" 0 enabled "prerm remove" unpack "postrm remove"
scenario purge yes - - yes "stop $socket $unit" 0 forgotten "prerm remove" unpack "postrm remove" \
    "postrm purge"
scenario "without systemd" no - - yes "" 0 forgotten "${upgrade[@]}" "prerm remove" unpack \
    "postrm remove" "postrm purge"
