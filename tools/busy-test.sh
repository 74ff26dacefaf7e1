#!/usr/bin/env bash
# Runs the tests the way a busy machine runs them, twice:
#   loaded  every core kept busy by stress-ng (twice as many CPU workers as
#           cores) while ctest runs as `make test` does;
#   pinned  the whole ctest run (and every process it starts) pinned to two
#           cores with taskset, as on a small CI machine.
# Each failing test's output is kept in a log of its own,
# <build>/busy-logs/<mode>/<test>.log, and the failures are listed at the end.
#
#   tools/busy-test.sh                      # build, then every test in both modes
#   tools/busy-test.sh -R DayList           # a ctest selection (any ctest arguments)
#   BUSY_MODES=pinned tools/busy-test.sh -L page
#
# Settings (environment):
#   BUSY_MODES    modes to run, in order (default "loaded pinned")
#   BUILD_DIR     the build folder (default build/asan; `make build` fills it)
#   JOBS          ctest's parallel jobs in the loaded mode (default: one more
#                 than the cores, as make test runs); the pinned mode runs one
#                 more than the pinned cores
#   BUSY_WORKERS  stress-ng CPU workers in the loaded mode (default: 2 x cores)
#   BUSY_CPUS     the cores of the pinned mode (default 0,1)
#   BUSY_NO_BUILD set to 1 to skip `make build`
# Exit status: 0 when every selected test passed in every mode.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${BUILD_DIR:-build/asan}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
cores=$(nproc)
jobs=${JOBS:-$((cores + 1))}
workers=${BUSY_WORKERS:-$((2 * cores))}
cpus=${BUSY_CPUS:-0,1}
modes=${BUSY_MODES:-loaded pinned}

if ! command -v stress-ng >/dev/null || ! command -v taskset >/dev/null; then
  bash tools/install-deps.sh || exit 1
fi
if [ "${BUSY_NO_BUILD:-0}" != 1 ]; then
  make build || exit 1
fi
[ -f "$build/CTestTestfile.cmake" ] || { echo "busy-test: no tests in $build" >&2; exit 1; }
logs="$build/busy-logs"

stress_pid=
stop_stress() {
  if [ -n "$stress_pid" ]; then
    kill "$stress_pid" 2>/dev/null
    wait "$stress_pid" 2>/dev/null
    stress_pid=
  fi
}
trap 'stop_stress; exit 130' INT TERM
trap stop_stress EXIT

# Writes one log per failing test of a ctest JUnit file into |dir| and
# prints "FAILED name<TAB>log" (or NOT RUN) for each.
split_failures() {
  /usr/bin/python3 - "$1" "$2" <<'EOF'
import os, re, sys
import xml.etree.ElementTree as ET
junit, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
for case in ET.parse(junit).getroot().iter("testcase"):
    status = case.get("status", "")
    # A program ctest could not start counts too (a build left it out).
    if status != "notrun" and case.find("failure") is None and case.find("error") is None:
        continue
    name = case.get("name", "?")
    text = "".join(e.text or "" for e in case.iter("system-out"))
    for tag in ("failure", "error"):
        for e in case.iter(tag):
            extra = ((e.get("message") or "") + "\n" + (e.text or "")).strip()
            if extra:
                text += "\n[" + tag + "] " + extra + "\n"
    log = os.path.join(out, re.sub(r"[^A-Za-z0-9_.-]", "_", name) + ".log")
    with open(log, "w") as f:
        f.write(text)
    print(("NOT RUN " if status == "notrun" else "FAILED ") + name + "\t" + log)
EOF
}

failed_modes=()
summary=""
for mode in $modes; do
  dir="$logs/$mode"
  rm -rf "$dir"
  mkdir -p "$dir"
  junit="$dir/junit.xml"
  # No limit on the output kept for a failing test (ctest cuts it at 300 kB).
  args=(--test-dir "$build" --output-junit "$junit" --test-output-size-failed 100000000)
  start=$(date +%s)
  case "$mode" in
    loaded)
      echo "busy-test: loaded: $workers stress-ng workers on $cores cores, ctest -j$jobs $*"
      stress-ng --cpu "$workers" --quiet &
      stress_pid=$!
      ctest "${args[@]}" -j "$jobs" "$@" >"$dir/ctest.out" 2>&1
      rc=$?
      stop_stress
      ;;
    pinned)
      n=$(($(taskset -c "$cpus" nproc) + 1))
      echo "busy-test: pinned: cores $cpus, ctest -j$n $*"
      taskset -c "$cpus" ctest "${args[@]}" -j "$n" "$@" >"$dir/ctest.out" 2>&1
      rc=$?
      ;;
    *)
      echo "busy-test: unknown mode $mode (loaded, pinned)" >&2
      exit 2
      ;;
  esac
  took=$(($(date +%s) - start))
  grep -E '^[0-9]+% tests passed|^Total Test time' "$dir/ctest.out" | sed "s/^/  /"
  if [ "$rc" -ne 0 ]; then
    failed_modes+=("$mode")
    if [ -f "$junit" ]; then
      list=$(split_failures "$junit" "$dir")
    else
      list=""
    fi
    if [ -z "$list" ]; then
      summary+="$mode: ctest failed without a failing test (see $dir/ctest.out)"$'\n'
    else
      while IFS=$'\t' read -r name log; do
        summary+="$mode: $name  ($log)"$'\n'
      done <<<"$list"
    fi
  fi
  echo "busy-test: $mode done in ${took}s (ctest's own output: $dir/ctest.out)"
done

if [ ${#failed_modes[@]} -eq 0 ]; then
  echo "busy-test: every test passed in: $modes"
  exit 0
fi
printf '%s' "$summary"
exit 1
