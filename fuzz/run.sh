#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each over its seed corpus
# for a fixed number of inputs. Exits non-zero on the first crash, leaving the
# input that caused it in build/fuzz/fuzz/<target>-crash-*.
#   fuzz/run.sh [runs]      runs per target, 20000 by default
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev

runs=${1:-20000}
build=build/fuzz
targets=(fuzz_response fuzz_local_answer fuzz_answers_query fuzz_aliases fuzz_template
    fuzz_split_contains fuzz_framer fuzz_list_line)
# The template expansion reports bad tags on standard error; libFuzzer's own
# output and the sanitizer reports survive closing it.
declare -A extra=([fuzz_template]="-close_fd_mask=2 -dict=fuzz/fuzz_template.dict")

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}"

# New inputs go to a scratch directory, so the committed corpus stays as it is.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in "${targets[@]}"; do
    mkdir -p "$scratch/$target"
    echo "== $target: $runs runs"
    "$build/fuzz/$target" -runs="$runs" -timeout=10 -print_final_stats=1 ${extra[$target]:-} \
        -artifact_prefix="$build/fuzz/$target-" "$scratch/$target" "fuzz/corpus/$target" \
        2> "$scratch/$target.log" || {
        tail -n 60 "$scratch/$target.log" >&2
        echo "error: $target failed; the input is in $build/fuzz/$target-*" >&2
        exit 1
    }
    grep -E '^stat::number_of_executed_units|^Done' "$scratch/$target.log"
done
