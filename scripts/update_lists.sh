#!/usr/bin/env bash
# Fetches block lists and allow lists, builds the relay again with them and
# with the other settings of a build folder configured before, packages it,
# and prints the command that installs the package. The relay reads no list
# when it runs: a list reaches it only through a build.
#   scripts/update_lists.sh <build folder> [--allow <list>]... <list>...
# A list is a URL (https, http, file) or a file. They become the folder's
# TAVRIN_BLOCK_LISTS and TAVRIN_ALLOW_LISTS, saved in <build folder>/lists;
# when one cannot be fetched, nothing changes. Progress goes to standard
# error, the install command alone to standard output.
# LIST_FETCH_SECONDS (300) bounds each download.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/packages.sh"

usage() {
    echo "usage: $0 <build folder> [--allow <list>]... <list>..." >&2
    exit 2
}

[ $# -ge 2 ] || usage
build=$(cd "$1" && pwd)
shift
cache="$build/CMakeCache.txt"
[ -f "$cache" ] || { echo "error: $build has no CMakeCache.txt: configure it first" >&2; exit 1; }
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")

blocks=()
allows=()
while [ $# -gt 0 ]; do
    case $1 in
        --allow) [ $# -ge 2 ] || usage; allows+=("$2"); shift 2 ;;
        -*) usage ;;
        *) blocks+=("$1"); shift ;;
    esac
done
[ ${#blocks[@]} -gt 0 ] || usage

ensure_packages "${BUILD_PACKAGES[@]}" curl dpkg-dev >&2

# Every list into a folder of its own first, so that a failed download
# leaves the lists the folder had.
fetched=$(mktemp -d "$build/lists.XXXXXX")
trap 'rm -rf "$fetched"' EXIT
# Saves <list> as <kind>-<n>-<its name>; prints the path it will have.
fetch() {
    local kind=$1 n=$2 list=$3 url
    if [[ $list =~ ^[A-Za-z][A-Za-z0-9+.-]*:// ]]; then
        url=$list
    else
        [ -f "$list" ] || { echo "error: $list: no such file" >&2; return 1; }
        url="file://$(realpath "$list")"
    fi
    local name=${url%%[?#]*}
    name=${name##*/}
    local file="$kind-$n-${name//[^A-Za-z0-9._-]/_}"
    echo "Fetching $list" >&2
    # A redirect may not lead to a local file.
    curl --fail --silent --show-error --location --proto '=https,http,file' \
        --proto-redir '=https,http' --max-time "${LIST_FETCH_SECONDS:-300}" \
        --output "$fetched/$file" "$url" >&2 ||
        { echo "error: $list: cannot fetch it" >&2; return 1; }
    echo "$build/lists/$file"
}

block_files=()
allow_files=()
for i in "${!blocks[@]}"; do
    block_files+=("$(fetch block $((i + 1)) "${blocks[$i]}")")
done
for i in "${!allows[@]}"; do
    allow_files+=("$(fetch allow $((i + 1)) "${allows[$i]}")")
done
rm -rf "$build/lists"
mv "$fetched" "$build/lists"

join() {
    local IFS=';'
    echo "$*"
}
cmake -S "$source_dir" -B "$build" -DTAVRIN_BLOCK_LISTS="$(join "${block_files[@]}")" \
    -DTAVRIN_ALLOW_LISTS="$(join "${allow_files[@]}")" >&2
cmake --build "$build" >&2
packaged=$(cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build")
echo "$packaged" >&2
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' <<<"$packaged")
[ -n "$deb" ] || { echo "error: cpack named no package" >&2; exit 1; }

sudo=
[ "$(id -u)" -eq 0 ] || sudo="sudo "
echo "${sudo}dpkg -i $deb"
