#!/usr/bin/env bash
# Times the bonus map image export (a 64 MB BMP) on a generated map against `cp` of a file of the same
# size, side by side in one run, and reports the export's peak memory.
#   bench/bonus_map_bench.sh [rounds]        (default 15)
# Targets: the export's median time at most 1.5 times cp's, peak memory below 16 MB, no scratch file.
set -euo pipefail

ROUNDS=${1:-15}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
cmake --preset bench >/dev/null
cmake --build --preset bench --target qorvex >/dev/null
BIN=$ROOT/build/bench/qorvex

if [ ! -x /usr/bin/time ]; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        apt-get install -y -qq time >/dev/null || true
    fi
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# A map whose cells take every value 0 to 255 (60 and above show tile 0) in short runs, and the bonus
# tile file it names, every block written with literal groups and runs only (make_route_inputs.py's).
BENCH_DIR="$ROOT/bench" python3 - <<'PY'
import os, sys
sys.path.insert(0, os.environ['BENCH_DIR'])
import make_route_inputs as gen
open('BONUSMAP.012', 'wb').write(gen.bonus_map())
open('BONUSY.000', 'wb').write(gen.bonus_tiles())
PY

IMAGE_BYTES=$((1078 + 8192 * 8192))
head -c "$IMAGE_BYTES" /dev/urandom > same-size.bin

# Times in microseconds from bash's own clock, so that taking the time starts no process.
cp_times=()
export_times=()
time_cp() {
    local t0=${EPOCHREALTIME/[.,]/}
    cp same-size.bin copy.bin
    cp_times+=($((${EPOCHREALTIME/[.,]/} - t0)))
}
time_export() {
    local t0=${EPOCHREALTIME/[.,]/}
    "$BIN" BONUSMAP.012 < /dev/null > /dev/null
    export_times+=($((${EPOCHREALTIME/[.,]/} - t0)))
}
# Side by side, the order swapped every round so that neither always runs first.
for ((i = 0; i < ROUNDS; i++)); do
    rm -f copy.bin BMAP12.BMP
    if ((i % 2 == 0)); then time_cp; time_export; else time_export; time_cp; fi
done

size=$(stat -c %s BMAP12.BMP)
[ "$size" = "$IMAGE_BYTES" ] || { echo "BMAP12.BMP is $size bytes, expected $IMAGE_BYTES"; exit 1; }
for scratch in TEMP.000 TEMP.001; do
    [ ! -e "$scratch" ] || { echo "scratch file $scratch left behind"; exit 1; }
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
cp_us=$(median "${cp_times[@]}")
export_us=$(median "${export_times[@]}")

peak_kb=unknown
if [ -x /usr/bin/time ]; then
    rm -f BMAP12.BMP
    peak_kb=$(/usr/bin/time -v "$BIN" BONUSMAP.012 < /dev/null 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')
fi

ratio=$(awk -v e="$export_us" -v c="$cp_us" 'BEGIN { printf "%.2f", e / c }')
echo "bonus map image export, $ROUNDS rounds, medians (image $IMAGE_BYTES bytes):"
echo "  cp of a same-sized file: ${cp_us} us"
echo "  bonus map export:        ${export_us} us   (${ratio} x cp; target <= 1.5)"
echo "  export peak memory:      ${peak_kb} KB   (target < 16384)"

ok=1
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.5) }' || { echo "FAIL: export slower than 1.5 x cp"; ok=0; }
if [ "$peak_kb" != unknown ] && [ "$peak_kb" -ge 16384 ]; then echo "FAIL: peak memory 16 MB or more"; ok=0; fi
[ "$ok" = 1 ] && echo "PASS"
[ "$ok" = 1 ]
