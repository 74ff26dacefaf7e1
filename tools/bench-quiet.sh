#!/usr/bin/env bash
# Runs `make bench` (the release build of bench/ and every benchmark program)
# pinned to two cores, with a note of the machine's load before and after, so
# that quoted figures say what they were measured on. The RATIO lines the
# programs print (ours / the reference of the same run: median, min, max) are
# gathered at the end.
#
#   tools/bench-quiet.sh [CORES] [make arguments...]
#   tools/bench-quiet.sh 4,5 BENCH="bench_runtime bench_media_draw"   (those programs only)
#
# CORES defaults to 0,1 (a taskset list). The whole output is also kept in
# build/bench-quiet.log.
set -euo pipefail
cd "$(dirname "$0")/.."
cores="${1:-0,1}"
[ $# -gt 0 ] && shift
log=build/bench-quiet.log
mkdir -p build

note() {
    echo "== $1: $(date -u '+%Y-%m-%d %H:%M:%S UTC')"
    echo "   uptime: $(uptime)"
    echo "   loadavg: $(cat /proc/loadavg)"
    echo "   cores: $(nproc --all) in all, pinned to $cores"
}

{
    note "before"
    echo "   commit: $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
    status=0
    nice -n 10 taskset -c "$cores" make bench JOBS=2 "$@" || status=$?
    note "after"
    echo "== ratio lines (ours / reference, same run)"
    exit "$status"
} 2>&1 | tee "$log.tmp" && status=0 || status=$?
# (a line may start with the console's colour reset, left by the table before it)
# (gathered before they are appended: grep must not read what tee adds)
ratios=$(grep -ao 'RATIO .*' "$log.tmp" || true)
echo "${ratios:-(no ratio lines)}" | tee -a "$log.tmp"
mv "$log.tmp" "$log"
exit "$status"
