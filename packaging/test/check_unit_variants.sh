#!/usr/bin/env bash
# The unit and the resolver example follow the listening settings: a port
# below 1024 gets CAP_NET_BIND_SERVICE and nothing else, an address of one
# interface waits for the network (and a link-local one names it to the
# resolver), the clients served and the upstream are let through the address
# filter. Each variant is only configured; its unit names the executable of
# the package tree, so that systemd-analyze can check it.
#   check_unit_variants.sh <source dir> <work dir> <generator> <package tree prefix>
source "$(dirname "$0")/common.sh"
src=$1 work=$2 generator=$3 prefix=$4
here=$(dirname "$0")

# variant <name> <expected DNS= line> <unit lines, one regex a line> <regex no line matches>
#         <cmake options...>
variant() {
    local name=$1 dns=$2 lines=$3 absent=$4
    shift 4
    local tree=$work/variant-$name
    cmake -S "$src" -B "$tree" -G "$generator" -DTAVRIN_BUILD_TESTS=OFF "$@" >/dev/null
    sed "s|@TAVRIN_UNIT_SBINDIR@|$prefix/sbin|" "$tree/packaging/tavrin_dns.service.in" \
        > "$tree/tavrin_dns.service"
    while read -r line; do
        grep -Eqx "$line" "$tree/tavrin_dns.service" || fail "$name: no line '$line' in the unit"
    done <<<"$lines"
    ! grep -Eq "$absent" "$tree/tavrin_dns.service" || fail "$name: a line of the unit matches '$absent'"
    grep -qx "DNS=$dns" "$tree/packaging/resolved.conf" || fail "$name: the resolver example lacks DNS=$dns"
    echo "$name:"
    "$here/check_unit.sh" "$tree/tavrin_dns.service" "$prefix/share/man"
    echo "ok: $name"
}

variant port_53_on_one_address "192.0.2.1:53" \
    'CapabilityBoundingSet=CAP_NET_BIND_SERVICE
AmbientCapabilities=CAP_NET_BIND_SERVICE
PrivateUsers=no
After=network-online.target
IPAddressAllow=127\.0\.0\.0/8 .* 9\.9\.9\.9' \
    '^PrivateUsers=yes' \
    -DTAVRIN_LISTEN_ADDRESS=192.0.2.1 -DTAVRIN_LISTEN_PORT=53 -DTAVRIN_DNS_SERVER_IP=9.9.9.9

variant ipv6_loopback "\[::1\]:5353" \
    'CapabilityBoundingSet=
AmbientCapabilities=
PrivateUsers=yes
Before=nss-lookup.target' \
    'network-online|CAP_' \
    -DTAVRIN_LISTEN_ADDRESS=::1 -DTAVRIN_LISTEN_PORT=5353

variant link_local_for_given_clients "\[fe80::1\]:5555%eth0" \
    'After=network-online.target
IPAddressDeny=any
IPAddressAllow=fe80::/10 2001:db8::/32 1\.1\.1\.1' \
    '192\.168\.0\.0' \
    -DTAVRIN_LISTEN_ADDRESS=fe80::1%eth0 '-DTAVRIN_ALLOWED_CLIENTS=fe80::/10;2001:db8::/32'

variant any_client "127\.0\.0\.1:5555" \
    'IPAddressAllow=any' \
    '^IPAddressAllow=.*1\.1\.1\.1' \
    -DTAVRIN_ALLOWED_CLIENTS=any
