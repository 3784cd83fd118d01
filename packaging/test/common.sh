# Sourced by the package checks.
set -euo pipefail
export LC_ALL=C

fail() {
    echo "error: $*" >&2
    exit 1
}

# Compares the listing on standard input ("<mode> <path>" lines) with the
# expected one, showing the difference.
same_files() {
    local expected=$1 what=$2
    diff -u "$expected" <(sort -k2) || fail "$what holds other files than $expected"
}
