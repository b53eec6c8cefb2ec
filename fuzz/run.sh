#!/usr/bin/env bash
# Runs every fuzz target for a while, a few at a time, starting from the kept corpus (which stays as it
# is: new inputs go to a scratch corpus under build/fuzz). Usage: fuzz/run.sh [seconds-per-target]
# [extra libFuzzer flags...]; QORVEX_FUZZ_JOBS targets run at once (default 4), QORVEX_FUZZ_TARGETS
# names some of them (all by default). Exits non-zero when a target found a fault; its input is in
# build/fuzz/findings/<target>/.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"; shift || true
bin="${QORVEX_FUZZ_BIN:-build/fuzz/qorvex_fuzz}"
[ -x "$bin" ] || { echo "build it first: cmake --workflow --preset fuzz" >&2; exit 2; }
jobs="${QORVEX_FUZZ_JOBS:-4}"
mkdir -p build/fuzz/logs
run_one() {
  local t="$1"; shift
  local seconds="$1"; shift
  local work="build/fuzz/work/$t" findings="build/fuzz/findings/$t"
  mkdir -p "$work" "$findings"
  # A target's dictionary (fuzz/dicts/<target>.dict): words of its format libFuzzer splices in.
  local dict=()
  [ -f "fuzz/dicts/$t.dict" ] && dict=(-dict="fuzz/dicts/$t.dict")
  # A smaller quarantine than ASan's 256 MB: freed buffers come back sooner, so targets that fill
  # large ones spend less time on fresh pages.
  ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=16}" UBSAN_OPTIONS=print_stacktrace=1 QORVEX_FUZZ_TARGET="$t" "$bin" "$work" "fuzz/corpus/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -malloc_limit_mb=1024 -max_len=300000 -artifact_prefix="$findings/" -print_final_stats=1 "${dict[@]}" "$@" \
    >"build/fuzz/logs/$t.log" 2>&1
  local rc=$?
  local execs features
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "build/fuzz/logs/$t.log" | grep -o '[0-9]*$')
  features=$(grep -o 'ft: [0-9]*' "build/fuzz/logs/$t.log" | tail -1 | grep -o '[0-9]*$')
  printf '%-20s rc=%s executions=%s features=%s\n' "$t" "$rc" "${execs:-?}" "${features:-?}"
  return $rc
}
export -f run_one
export bin
targets="${QORVEX_FUZZ_TARGETS:-$(ls fuzz/corpus)}"
printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$@"
status=$?
[ $status -ne 0 ] && echo "fuzzing found faults: see build/fuzz/findings and build/fuzz/logs" >&2
exit $status
