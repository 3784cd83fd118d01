#!/usr/bin/env bash
# The Debian package of a relay with <list>, under each matching rule: a
# Release tree of its own per rule beside <build dir>, configured as the
# README's package section does, built from scratch (timed) and packed.
#   bench/load/package_size.sh <build dir> <list>
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$1
list=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")

echo
printf '%-16s %14s %12s %12s\n' "Package" "build, fresh" "binary" "package"
for strict in ON OFF; do
    tree="$build-package-$strict"
    cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BUILD_TESTS=OFF \
        -DTAVRIN_BLOCK_LISTS="$list" -DTAVRIN_STRICT_MATCHING="$strict" >/dev/null
    cmake --build "$tree" --target clean >/dev/null
    start=$(date +%s.%N)
    cmake --build "$tree" >/dev/null
    seconds=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }')
    (cd "$tree" && cpack -G DEB >/dev/null 2>&1)
    rule=$([ "$strict" = ON ] && echo "label rule" || echo "substring rule")
    printf '%-16s %12s s %9.1f MB %9.1f MB\n' "$rule" "$seconds" \
        "$(awk -v b="$(stat -c %s "$tree/src/tavrin_dns")" 'BEGIN { print b / 1e6 }')" \
        "$(awk -v b="$(stat -c %s "$tree"/tavrin-dns_*.deb)" 'BEGIN { print b / 1e6 }')"
done
