#!/usr/bin/env bash
# Builds the relay as an operator does: a Release tree of its own, with the
# upstream on loopback so that the installed relay can be run against a
# scripted one; installs it with --prefix and with DESTDIR, and packages it.
# A second tree of other settings (the label rule, local answers, IPv6
# replacements, UDP alone, a list and its notice) is packaged after it, for
# the check of an upgrade.
#   build_package.sh <source dir> <work dir> <generator> <C++ compiler>
set -euo pipefail
src=$1 work=$2 generator=$3 compiler=$4

# package <tree> <package directory> <cmake options...>
package() {
    local tree=$1 dir=$2
    shift 2
    cmake -S "$src" -B "$tree" -G "$generator" -DCMAKE_CXX_COMPILER="$compiler" \
        -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BUILD_TESTS=OFF -DTAVRIN_DNS_SERVER_IP=127.0.0.1 "$@"
    cmake --build "$tree"
    rm -rf "$dir"
    cpack -G DEB --config "$tree/CPackConfig.cmake" -B "$dir"
}

package "$work/build" "$work/deb" -DCMAKE_INSTALL_PREFIX=/usr/local
rm -rf "$work/prefix" "$work/destdir"
cmake --install "$work/build" --component tavrin_dns --prefix "$work/prefix"
DESTDIR="$work/destdir" cmake --install "$work/build" --component tavrin_dns

mkdir -p "$work/lists"
printf '0.0.0.0 listed.example\n||filtered.example^\nbare.example\n' >"$work/lists/hosts.txt"
printf 'Copyright (c) 2026 the list makers\n\nThis notice shall be included.\n' \
    >"$work/lists/LICENSE.hosts"
package "$work/build-other" "$work/deb-other" -DTAVRIN_STRICT_MATCHING=ON -DTAVRIN_BLOCK_ADS=ON \
    -DTAVRIN_REPLACEMENT_IPV6=:: -DTAVRIN_TCP=OFF "-DTAVRIN_BLOCK_LISTS=$work/lists/hosts.txt" \
    "-DTAVRIN_BLOCK_LIST_NOTICES=$work/lists/LICENSE.hosts"
