#!/usr/bin/env bash
# Builds the relay with the settings given as -D options (or the defaults) and
# starts it in the foreground on UDP port 5555.
#   scripts/run.sh [-DTAVRIN_DNS_SERVER_IP=9.9.9.9 ...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BUILD_TESTS=OFF "$@"
cmake --build build/release --target tavrin_dns
exec build/release/src/tavrin_dns
