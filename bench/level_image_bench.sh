#!/usr/bin/env bash
# Times the level image export on a generated large level against `cp` of a file of the same size,
# side by side in one run, and reports the export's peak memory.
#   bench/level_image_bench.sh [rounds]        (default 15)
# Targets: the export's median time at most 1.5 times cp's, peak memory below 16 MB.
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

# A level whose map uses all 240 tiles of a four-group tileset, about half of the cells with the
# colour-127 variant, and that tileset; every block written as literal groups.
python3 - <<'PY'
import random, struct
rnd = random.Random(2024)

def block(data):
    codes = bytearray()
    body, last = data[:-1], data[-1]
    for i in range(0, len(body), 127):
        piece = body[i:i + 127]
        codes.append(len(piece))
        codes += piece
    codes += bytes([0, last])
    return struct.pack('<H', len(codes)) + bytes(codes)

level = bytearray(rnd.randbytes(39))
cells = bytearray()
for _ in range(256 * 64):
    cells += struct.pack('<H', rnd.randrange(240) | (0x8000 if rnd.random() < 0.5 else 0))
level += block(bytes(cells))
for letter in 'CDEFGHIJKLMNOPQ':
    raw = {'J': 598, 'L': 4, 'O': 25, 'Q': 19}.get(letter)
    if raw:
        level += rnd.randbytes(raw)
    else:
        level += block(rnd.randbytes(1920 if letter == 'D' else 300))
open('LEVEL0.000', 'wb').write(level)

tiles = bytearray()
for _ in range(3):
    tiles += block(bytes(rnd.randrange(64) for _ in range(768)))
for g in range(4):
    tiles += b'ok'
    for t in range(60):
        tiles += block(bytes(127 if rnd.random() < 0.2 else rnd.randrange(256) for _ in range(1024)))
open('BLOCKS.000', 'wb').write(tiles)
PY

IMAGE_BYTES=$((1078 + 8192 * 2048))
head -c "$IMAGE_BYTES" /dev/urandom > same-size.bin

printf '1\n' > answer.txt  # the level menu's choice 1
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
    "$BIN" LEVEL0.000 < answer.txt > /dev/null
    export_times+=($((${EPOCHREALTIME/[.,]/} - t0)))
}
# Side by side, the order swapped every round so that neither always runs first.
for ((i = 0; i < ROUNDS; i++)); do
    rm -f copy.bin LEVEL000.BMP
    if ((i % 2 == 0)); then time_cp; time_export; else time_export; time_cp; fi
done

size=$(stat -c %s LEVEL000.BMP)
[ "$size" = "$IMAGE_BYTES" ] || { echo "LEVEL000.BMP is $size bytes, expected $IMAGE_BYTES"; exit 1; }
for scratch in TEMP.000 TEMP.001 TEMP.002; do
    [ ! -e "$scratch" ] || { echo "scratch file $scratch left behind"; exit 1; }
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
cp_us=$(median "${cp_times[@]}")
export_us=$(median "${export_times[@]}")

peak_kb=unknown
if [ -x /usr/bin/time ]; then
    rm -f LEVEL000.BMP
    peak_kb=$(/usr/bin/time -v "$BIN" LEVEL0.000 < answer.txt 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')
fi

ratio=$(awk -v e="$export_us" -v c="$cp_us" 'BEGIN { printf "%.2f", e / c }')
echo "level image export, $ROUNDS rounds, medians (image $IMAGE_BYTES bytes):"
echo "  cp of a same-sized file: ${cp_us} us"
echo "  level image export:      ${export_us} us   (${ratio} x cp; target <= 1.5)"
echo "  export peak memory:      ${peak_kb} KB   (target < 16384)"

ok=1
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.5) }' || { echo "FAIL: export slower than 1.5 x cp"; ok=0; }
if [ "$peak_kb" != unknown ] && [ "$peak_kb" -ge 16384 ]; then echo "FAIL: peak memory 16 MB or more"; ok=0; fi
[ "$ok" = 1 ] && echo "PASS"
[ "$ok" = 1 ]
