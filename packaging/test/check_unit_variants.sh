#!/usr/bin/env bash
# The units and the resolver example follow the listening settings: a port
# below 1024 is bound by the socket unit, which the service requires, so that
# it needs no capability and keeps an exposure of 1.0; an address of one
# interface waits for the network, or is bound before it has it (and a
# link-local one names its interface to the socket unit and the resolver);
# the socket unit serves TCP only when the relay does; the clients served and
# the upstream are let through the address filter. Each variant is only configured; its unit names the executable of
# the package tree, so that systemd-analyze can check it.
#   check_unit_variants.sh <source dir> <work dir> <generator> <package tree prefix>
source "$(dirname "$0")/common.sh"
src=$1 work=$2 generator=$3 prefix=$4
here=$(dirname "$0")

# variant <name> <expected DNS= line> <service lines, one regex a line> <regex no line of either
#         unit matches>
#         <socket unit lines, one regex a line> <exposure threshold> <cmake options...>
variant() {
    local name=$1 dns=$2 lines=$3 absent=$4 socket_lines=$5 threshold=$6
    shift 6
    local tree=$work/variant-$name
    cmake -S "$src" -B "$tree" -G "$generator" -DTAVRIN_BUILD_TESTS=OFF "$@" >/dev/null
    sed "s|@TAVRIN_UNIT_SBINDIR@|$prefix/sbin|" "$tree/packaging/tavrin_dns.service.in" \
        > "$tree/tavrin_dns.service"
    cp "$tree/packaging/tavrin_dns.socket" "$tree/tavrin_dns.socket"
    local file expected line
    for file in service socket; do
        [ "$file" = service ] && expected=$lines || expected=$socket_lines
        while read -r line; do
            grep -Eqx "$line" "$tree/tavrin_dns.$file" || fail "$name: no line '$line' in the $file unit"
        done <<<"$expected"
        ! grep -Eq "$absent" "$tree/tavrin_dns.$file" ||
            fail "$name: a line of the $file unit matches '$absent'"
    done
    grep -qx "DNS=$dns" "$tree/packaging/resolved.conf" || fail "$name: the resolver example lacks DNS=$dns"
    echo "$name:"
    "$here/check_unit.sh" "$tree/tavrin_dns.service" "$prefix/share/man" "$threshold"
    echo "ok: $name"
}

variant port_53_on_one_address "192.0.2.1:53" \
    'CapabilityBoundingSet=
AmbientCapabilities=
PrivateUsers=yes
Requires=tavrin_dns.socket
After=tavrin_dns.socket
Also=tavrin_dns.socket
After=network-online.target
IPAddressAllow=127\.0\.0\.0/8 .* 9\.9\.9\.9' \
    'CAP_|^PrivateUsers=no' \
    'ListenDatagram=192\.0\.2\.1:53
ListenStream=192\.0\.2\.1:53
FreeBind=yes' 10 \
    -DTAVRIN_LISTEN_ADDRESS=192.0.2.1 -DTAVRIN_LISTEN_PORT=53 -DTAVRIN_DNS_SERVER_IP=9.9.9.9

variant ipv6_loopback "\[::1\]:5353" \
    'CapabilityBoundingSet=
AmbientCapabilities=
PrivateUsers=yes
Before=nss-lookup.target' \
    'network-online|CAP_|^(Requires|Also)=tavrin_dns\.socket' \
    'ListenDatagram=\[::1\]:5353
ListenStream=\[::1\]:5353' 10 \
    -DTAVRIN_LISTEN_ADDRESS=::1 -DTAVRIN_LISTEN_PORT=5353

variant link_local_for_given_clients "\[fe80::1\]:5555%eth0" \
    'After=network-online.target
IPAddressDeny=any
IPAddressAllow=fe80::/10 2001:db8::/32 1\.1\.1\.1' \
    '192\.168\.0\.0' \
    'ListenDatagram=\[fe80::1\]:5555
BindToDevice=eth0
FreeBind=yes' 20 \
    -DTAVRIN_LISTEN_ADDRESS=fe80::1%eth0 '-DTAVRIN_ALLOWED_CLIENTS=fe80::/10;2001:db8::/32'

variant any_client_udp_only "127\.0\.0\.1:5555" \
    'IPAddressAllow=any' \
    '^IPAddressAllow=.*1\.1\.1\.1|^ListenStream' \
    'ListenDatagram=\[::\]:5555' 20 \
    -DTAVRIN_ALLOWED_CLIENTS=any -DTAVRIN_TCP=OFF
