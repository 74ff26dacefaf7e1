#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a short fixed time on a copy of
# its seed corpus (tests/fuzz/corpus/<name>/, which stays as it is). Fails
# when a target finds a crash, a leak, undefined behaviour or a time-out; the
# input that did it is left in <build dir>/fuzz-run/<name>/.
#
#   tools/run-fuzz.sh <build dir> [seconds per target] [targets at once]
set -uo pipefail
build=${1:?usage: run-fuzz.sh <build dir> [seconds] [parallel]}
seconds=${2:-15}
parallel=${3:-2}
root=$(cd "$(dirname "$0")/.." && pwd)
out=$build/fuzz-run
rm -rf "$out"
mkdir -p "$out"

run_one() {
    local bin=$1 name
    name=$(basename "$bin")
    name=${name#fuzz_}
    mkdir -p "$out/$name/corpus"
    if [ -d "$root/tests/fuzz/corpus/$name" ]; then cp "$root/tests/fuzz/corpus/$name/"* "$out/$name/corpus/"; fi
    if "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1 \
        -artifact_prefix="$out/$name/" "$out/$name/corpus" >"$out/$name/log" 2>&1; then
        echo "fuzz $name: ok, $(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$name/log") runs"
    else
        echo "fuzz $name: FAILED (log and input in $out/$name/)"
        grep -E "ERROR|SUMMARY|runtime error|Test unit written" "$out/$name/log" | head -5
        return 1
    fi
}
export -f run_one
export out seconds root

bins=$(find "$build/tests/fuzz" -maxdepth 1 -type f -executable -name 'fuzz_*' ! -name '*.*' | sort)
[ -n "$bins" ] || { echo "run-fuzz: no fuzz targets in $build/tests/fuzz" >&2; exit 1; }
printf '%s\n' $bins | xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {}
