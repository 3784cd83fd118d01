#!/usr/bin/env bash
# scripts/update_lists.sh with lists given as a file and as file:// URLs (no
# network): it saves them in the build folder, builds the package with the
# folder's other settings and the lists, and prints the command that
# installs it; a list it cannot fetch leaves the folder as it was.
#   check_update_lists.sh <source dir> <work dir> <generator>
source "$(dirname "$0")/common.sh"
src=$1 work=$2 generator=$3
update=("timeout" 600 "$src/scripts/update_lists.sh")

rm -rf "$work"
mkdir -p "$work/in"
printf '0.0.0.0 ads.example\n' >"$work/in/hosts.txt"
printf '||tracker.example^\n@@||ok.tracker.example^\n' >"$work/in/filters.txt"
printf 'cdn.example\n' >"$work/in/allow.txt"
cmake -S "$src" -B "$work/build" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
    -DTAVRIN_BUILD_TESTS=OFF -DTAVRIN_STRICT_MATCHING=ON -DTAVRIN_LISTEN_PORT=5353 >/dev/null

command=$("${update[@]}" "$work/build" "$work/in/hosts.txt" "file://$work/in/filters.txt" \
    --allow "file://$work/in/allow.txt" 2>"$work/update.log") ||
    { cat "$work/update.log"; fail "the update failed"; }
echo "It printed: $command"
[[ $command =~ ^(sudo )?dpkg\ -i\ (/.*\.deb)$ ]] || fail "no install command on standard output"
deb=${BASH_REMATCH[2]}

# The folder's settings stay; its lists are the ones given, saved whole.
cache="$work/build/CMakeCache.txt"
grep -qx 'TAVRIN_STRICT_MATCHING:BOOL=ON' "$cache" || fail "the matching rule was lost"
grep -qx 'TAVRIN_LISTEN_PORT:STRING=5353' "$cache" || fail "the port was lost"
lists="$work/build/lists"
grep -qx "TAVRIN_BLOCK_LISTS:STRING=$lists/block-1-hosts.txt;$lists/block-2-filters.txt" "$cache" ||
    fail "the block lists are not the ones given: $(grep TAVRIN_BLOCK_LISTS: "$cache")"
grep -qx "TAVRIN_ALLOW_LISTS:STRING=$lists/allow-1-allow.txt" "$cache" ||
    fail "the allow list is not the one given"
for saved in hosts:block-1-hosts filters:block-2-filters allow:allow-1-allow; do
    cmp "$work/in/${saved%%:*}.txt" "$lists/${saved#*:}.txt" || fail "$saved was not saved whole"
done
grep -qF "$lists/block-2-filters.txt: of them 1 exceptions" "$work/update.log" ||
    fail "the build report does not show the lists"

# The package's relay holds the image made of them: it names its lists.
mkdir "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
grep -qaF "$lists/allow-1-allow.txt" "$work/unpacked/usr/sbin/tavrin_dns" ||
    fail "the packaged relay was not built with the lists"

before=$(cksum "$cache" "$lists"/*)
if "${update[@]}" "$work/build" "file://$work/in/missing.txt" 2>"$work/missing.log" >/dev/null; then
    fail "a list that cannot be fetched was taken"
fi
grep -qF "file://$work/in/missing.txt: cannot fetch it" "$work/missing.log" ||
    { cat "$work/missing.log"; fail "the error does not name the list"; }
[ "$(cksum "$cache" "$lists"/*)" = "$before" ] || fail "a failed update changed the build folder"
echo "ok"
