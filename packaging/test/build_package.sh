#!/usr/bin/env bash
# Builds the relay as an operator does: a Release tree of its own, with the
# upstream on loopback so that the installed relay can be run against a
# scripted one; installs it with --prefix and with DESTDIR, and packages it.
#   build_package.sh <source dir> <work dir> <generator> <C++ compiler>
set -euo pipefail
src=$1 work=$2 generator=$3 compiler=$4

cmake -S "$src" -B "$work/build" -G "$generator" -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BUILD_TESTS=OFF -DTAVRIN_DNS_SERVER_IP=127.0.0.1 \
    -DCMAKE_INSTALL_PREFIX=/usr/local
cmake --build "$work/build" --target tavrin_dns

rm -rf "$work/prefix" "$work/destdir" "$work/deb"
cmake --install "$work/build" --component tavrin_dns --prefix "$work/prefix"
DESTDIR="$work/destdir" cmake --install "$work/build" --component tavrin_dns
cpack -G DEB --config "$work/build/CPackConfig.cmake" -B "$work/deb"
