#!/usr/bin/env bash
# Times every route on large generated inputs against the cost of copying its files, side by side in
# one run, and prints the table (route, baseline, ratio, peak memory).
#   bench/routes_bench.sh [rounds] [digest-file]      (default 21 rounds)
#   QORVEX_BIN=path/to/qorvex bench/routes_bench.sh    times that binary instead of building one
#   bench/routes_bench.sh 0 digest-file                 only the checksums, no timing
#   QORVEX_ROUTES="sprite-export sprite-import" ...     only those routes
# Baselines: `cp` of one file of the output's size for a route that writes one file, `cp -r` of the
# same set of files for an export that writes many, `cat` of the inputs into one file for an import
# that reads many. Each round runs the route and its baseline into fresh outputs, the order swapped
# every round; the table shows medians. Targets: every route within 1.5 x its baseline (the sprite
# import and the movie export within 2 x; the sound import, whose filter takes 516 multiply-adds for
# each of its 55125 samples, within 3 x), peak memory below 16 MB.
# The digest file, when given, receives a checksum of every output and console text of one fresh run
# of each route, to compare the bytes two versions of the program write.
set -euo pipefail

ROUNDS=${1:-21}
DIGESTS=${2:-}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
BIN=${QORVEX_BIN:-}
if [ -z "$BIN" ]; then
    cmake --preset bench >/dev/null
    cmake --build --preset bench --target qorvex >/dev/null
    BIN=$ROOT/build/bench/qorvex
fi
BIN=$(realpath "$BIN")

if [ ! -x /usr/bin/time ]; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        apt-get install -y -qq time >/dev/null || true
    fi
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/in" "$WORK/ref"
python3 "$ROOT/bench/make_route_inputs.py" "$WORK/in"

ALL_ROUTES="tileset-export tileset-import level-image mask-export mask-import segments-export level-build
            sprite-export sprite-import movie-export sound-import"
read -r -a ROUTES <<< "$(echo ${QORVEX_ROUTES:-$ALL_ROUTES})"

# Per route: the files it starts from, the path dropped on it, the answers typed, what it writes.
route_dir() { echo "$WORK/run/$1"; }
route_arg() {
    case $1 in
    tileset-export) echo BLOCKS.000 ;;
    tileset-import) echo BLOCKS00 ;;
    level-image | mask-export | segments-export) echo LEVEL0.000 ;;
    mask-import) echo LMASK000.BMP ;;
    level-build) echo 'LEVEL000\SEG000 A.BIN' ;;
    sprite-export) echo SPRITES.000 ;;
    sprite-import) echo SPRIT000 ;;
    movie-export) echo INTRO.0SC ;;
    sound-import) echo SOUND000 ;;
    esac
}
route_answers() {
    case $1 in
    level-image) printf '1\n' ;;
    mask-export) printf '2\n' ;;
    segments-export) printf '3\n' ;;
    *) printf '\n' ;;
    esac
}
route_output() {  # relative to the route's folder
    case $1 in
    tileset-export) echo BLOCKS00 ;;
    tileset-import) echo BLOCKS.000 ;;
    level-image) echo LEVEL000.BMP ;;
    mask-export) echo LMASK000.BMP ;;
    mask-import | level-build) echo LEVEL0.000 ;;
    segments-export) echo LEVEL000 ;;
    sprite-export) echo SPRIT000 ;;
    sprite-import) echo SPRITES.000 ;;
    movie-export) echo INTRO ;;
    sound-import) echo SOUNDS.000 ;;
    esac
}
# The baseline's kind: one file, a folder of files, or the inputs joined into one file.
route_baseline() {
    case $1 in
    tileset-export | segments-export | sprite-export | movie-export) echo cp-r ;;
    tileset-import | level-build | sprite-import | sound-import) echo cat ;;
    *) echo cp ;;
    esac
}
route_target() {
    case $1 in
    sprite-import | movie-export) echo 2.0 ;;
    sound-import) echo 3.0 ;;
    *) echo 1.5 ;;
    esac
}

# The route's folder as it is before a run: its inputs, no output. The imports take the outputs of a
# reference run of the exports; the mask import rewrites its level, so the level is put back.
prepare() {
    local r=$1 d
    d=$(route_dir "$r")
    mkdir -p "$d"
    case $r in
    tileset-export) cp "$WORK/in/BLOCKS.000" "$d/" ;;
    tileset-import) [ -d "$d/BLOCKS00" ] || cp -r "$WORK/ref/BLOCKS00" "$d/" ;;
    level-image | mask-export | segments-export) cp "$WORK/in/LEVEL0.000" "$WORK/in/BLOCKS.000" "$d/" ;;
    mask-import) cp "$WORK/in/LEVEL0.000" "$WORK/ref/LMASK000.BMP" "$d/" ;;
    level-build) [ -d "$d/LEVEL000" ] || cp -r "$WORK/ref/LEVEL000" "$d/" ;;
    sprite-export) cp "$WORK/in/SPRITES.000" "$WORK/in/BLOCKS.000" "$d/" ;;
    sprite-import) [ -d "$d/SPRIT000" ] || cp -r "$WORK/ref/SPRIT000" "$d/" ;;
    movie-export) cp "$WORK/in/INTRO.0SC" "$d/" ;;
    sound-import) [ -d "$d/SOUND000" ] || cp -r "$WORK/in/SOUND000" "$d/" ;;
    esac
    [ "$r" = mask-import ] || rm -rf "${d:?}/$(route_output "$r")"
    rm -rf "$d/console.txt" "$WORK/base"
    sync -f "$d" 2>/dev/null || true
}
run_route() {
    local d
    d=$(route_dir "$1")
    (cd "$d" && route_answers "$1" | "$BIN" "$(route_arg "$1")" > console.txt)
}

# The reference run: outputs the imports and the baselines start from.
for r in tileset-export mask-export segments-export sprite-export; do  # the imports' inputs
    prepare "$r"
    run_route "$r"
    cp -r "$(route_dir "$r")/$(route_output "$r")" "$WORK/ref/"
done
prepare level-image
run_route level-image
for r in "${ROUTES[@]}"; do
    prepare "$r"
    run_route "$r"
    out="$(route_dir "$r")/$(route_output "$r")"
    case $(route_baseline "$r") in
    cp) head -c "$(stat -c %s "$out")" /dev/urandom > "$WORK/ref/$r.same-size" ;;
    cp-r) cp -r "$out" "$WORK/ref/$r.same-set" ;;
    cat) ;;
    esac
done
# The folder a reading baseline joins: the files the import reads.
baseline_inputs() {
    case $1 in
    tileset-import) echo BLOCKS00 ;;
    level-build) echo LEVEL000 ;;
    sprite-import) echo SPRIT000 ;;
    sound-import) echo SOUND000 ;;
    esac
}
# What the timed commands need, worked out before any clock is read: inside a timing nothing starts a
# process but the route or its baseline (no subshell, no pipe, no command substitution).
declare -A DIR ARG ANS KIND JOINED
for r in "${ROUTES[@]}"; do
    DIR[$r]=$(route_dir "$r")
    ARG[$r]=$(route_arg "$r")
    ANS[$r]=$WORK/answers-$r.txt
    route_answers "$r" > "${ANS[$r]}"
    KIND[$r]=$(route_baseline "$r")
    JOINED[$r]=${DIR[$r]}/$(baseline_inputs "$r")
done
timed_route() {
    cd "${DIR[$1]}"
    "$BIN" "${ARG[$1]}" < "${ANS[$1]}" > console.txt
    cd "$WORK"
}
timed_baseline() {
    case ${KIND[$1]} in
    cp) cp "$WORK/ref/$1.same-size" "$WORK/base" ;;
    cp-r) cp -r "$WORK/ref/$1.same-set" "$WORK/base" ;;
    cat) cat "${JOINED[$1]}"/* > "$WORK/base" ;;
    esac
}

# Times in microseconds from bash's own clock, so that taking the time starts no process.
declare -A route_times base_times
for ((i = 0; i < ROUNDS; i++)); do
    for r in "${ROUTES[@]}"; do
        prepare "$r"
        steps=(route baseline)
        ((i % 2 == 0)) || steps=(baseline route)
        for step in "${steps[@]}"; do
            # A route timed after its baseline starts again from fresh outputs.
            if [ "$step" = route ] && [ "${steps[0]}" = baseline ]; then prepare "$r"; fi
            t0=${EPOCHREALTIME/[.,]/}
            "timed_$step" "$r"
            t1=${EPOCHREALTIME/[.,]/}
            if [ "$step" = route ]; then route_times[$r]+="$((t1 - t0)) "; else base_times[$r]+="$((t1 - t0)) "; fi
        done
    done
done

median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
peak_kb() {
    prepare "$1"
    local d
    d=$(route_dir "$1")
    (cd "$d" && route_answers "$1" | /usr/bin/time -v "$BIN" "$(route_arg "$1")" 2>&1 >/dev/null |
        awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')
}

ok=1
if ((ROUNDS > 0)); then
    printf '%d rounds, medians\n' "$ROUNDS"
    printf '%-16s %-6s %12s %12s %7s %7s %10s  %s\n' route base 'route us' 'base us' ratio target 'peak KB' verdict
    for r in "${ROUTES[@]}"; do
        rt=$(median "${route_times[$r]}")
        bt=$(median "${base_times[$r]}")
        ratio=$(awk -v a="$rt" -v b="$bt" 'BEGIN { printf "%.2f", a / b }')
        target=$(route_target "$r")
        peak=unknown
        [ ! -x /usr/bin/time ] || peak=$(peak_kb "$r")
        verdict=ok
        awk -v a="$ratio" -v t="$target" 'BEGIN { exit !(a <= t) }' || verdict=SLOW
        if [ "$peak" != unknown ] && [ "$peak" -ge 16384 ]; then verdict="$verdict,MEMORY"; fi
        [ "$verdict" = ok ] || ok=0
        printf '%-16s %-6s %12s %12s %7s %7s %10s  %s\n' "$r" "$(route_baseline "$r")" "$rt" "$bt" "$ratio" "$target" "$peak" "$verdict"
    done
fi

# One fresh run of each route: a checksum of every file it wrote and of its console text.
digest_file=$WORK/digests.txt
: > "$digest_file"
for r in "${ROUTES[@]}"; do
    prepare "$r"
    run_route "$r"
    (cd "$(route_dir "$r")" && find "$(route_output "$r")" console.txt -type f | LC_ALL=C sort | xargs -d '\n' sha256sum |
        sed "s|  |  $r/|") >> "$digest_file"
done
echo "outputs: $(wc -l < "$digest_file") files, digest $(sha256sum < "$digest_file" | cut -c1-16)"
[ -z "$DIGESTS" ] || cp "$digest_file" "$DIGESTS"

[ "$ok" = 1 ] && echo PASS || echo FAIL
[ "$ok" = 1 ]
