#!/usr/bin/env bash
# Times every route of the program, the level menu's four choices and the whole game, each on the
# largest input its format allows or a game would have, against the cost of copying its files: route
# and baseline side by side in one run, their order swapped every round. Prints one table.
#   bench/routes_bench.sh [rounds] [digest-file]      (default 11 rounds)
#   bench/routes_bench.sh 0 digest-file                 only the checksums, no timing
#   QORVEX_BIN=path/to/qorvex ...                       times that binary instead of building one
#   QORVEX_ROUTES="sprite-export sprite-import" ...     only those routes (and, untimed, what they start from)
#   QORVEX_BENCH_LINEAR=1 ...                           also the inputs whose size is free at QORVEX_BENCH_LOW
#                                                       (default 0.5) times it, in the same rounds; a second table
#   QORVEX_BENCH_KEEP=1 ...                             keeps the work folder (every route's folder and console)
# The inputs come from bench/make_route_inputs.py and bench/make_whole_game.py (seeded, literal blocks);
# the music from the S3M of build/real-inputs (`scripts/setup test`) with the most pattern bytes.
#
# Reading the table: "route ms" and "base ms" are the medians of the rounds; the baseline ("base") is
# `cp` of one file of the output's size for a route that writes one file, `cp -r` of the same set of
# files for one that writes many (for the whole build: of the sources its manifest lists), `cat` of the
# files an import reads into one file. "ratio" is route over
# baseline, to stay within 1.25. "peak MB" is the route's largest resident size (with the jobs of the
# whole game), below 16 MB except where "limit" is "-". "in" and "out" are the bytes the route starts
# from and writes, "files" the files it writes, "digest" a checksum of them and of its console text
# (the same for two versions of the program that write the same bytes). The verdict is
# ok, or SLOW, MEMORY, FAILED (the run ended with an error status or did not write what it should).
# The digest file, when given, receives the checksum of every output file and console text, one a line,
# to compare the bytes two versions of the program write.
#
# The second table (QORVEX_BENCH_LINEAR=1) gives per route its bytes in and out and its median at both
# scales: "ns/B" is the time per byte, "growth" the time per byte at scale 1 over the one at the lower
# scale (about 1 or below for a cost linear in the bytes; a route whose inputs have a fixed size shows
# "fixed").
set -euo pipefail
set -f  # no word of a table is a pattern, except where a folder's files are listed

ROUNDS=${1:-11}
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
LOW=${QORVEX_BENCH_LOW:-0.5}

if [ ! -x /usr/bin/time ]; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        apt-get install -y -qq time >/dev/null || true
    fi
fi

# ---- The routes, one a line ------------------------------------------------------------------------
# starts from: what is copied into the route's folder before each run: in/NAME (the input makers'
#              files), ref/ROUTE/NAME (what ROUTE wrote in its reference run), in/GAME/. (a folder's
#              files); - for nothing
# dropped:     the command tail, run in the route's folder (in/ and ref/ are two folders up)
# answers:     what is typed (printf escapes); - for nothing
# writes:      the files and folders it writes into its folder; * what the reference run wrote; a
#              name after ~ is written but left out of the checksums (it holds times)
# base:        the baseline: cp, cp-r or cat
# base reads:  cat: the files it joins (globs, in the folder); cp-r: - for what the route writes, or
#              @MANIFEST for the source files that manifest lists (in their folders, beside it)
# MB:          the peak memory limit; - for none
ROUTE_TABLE=$(cat <<'EOF'
# route                 | starts from                                 | dropped                       | answers            | writes                     | base | base reads                                | MB
tileset-export          | in/BLOCKS.000                               | BLOCKS.000                    | -                  | BLOCKS00                   | cp-r | -                                         | 16
tileset-import          | ref/tileset-export/BLOCKS00                 | BLOCKS00                      | -                  | BLOCKS.000                 | cat  | BLOCKS00/*                                | 16
tileset-import-gradient | ref/tileset-export/BLOCKS00                 | BLOCKS00/BACK1-00.BMP         | -                  | BLOCKS.000                 | cat  | BLOCKS00/*                                | 16
level-image             | in/LEVEL0.000 in/BLOCKS.000                 | LEVEL0.000                    | 1\n                | LEVEL000.BMP               | cp   | -                                         | 16
mask-export             | in/LEVEL0.000                               | LEVEL0.000                    | 2\n                | LMASK000.BMP               | cp   | -                                         | 16
segments-export         | in/LEVEL0.000                               | LEVEL0.000                    | 3\n                | LEVEL000                   | cp-r | -                                         | 16
map-export              | in/LEVEL0.000 in/BLOCKS.000                 | LEVEL0.000                    | 4\n                | LEVEL000.TMX BLOCKS00      | cp-r | -                                         | 16
mask-import             | in/LEVEL0.000 ref/mask-export/LMASK000.BMP  | LMASK000.BMP                  | \n                 | LEVEL0.000                 | cat  | LMASK000.BMP LEVEL0.000                   | 16
level-build             | ref/segments-export/LEVEL000                | LEVEL000/SEG000 A.BIN         | -                  | LEVEL0.000                 | cat  | LEVEL000/*                                | 16
map-import              | in/LEVEL0.000 ref/map-export/LEVEL000.TMX   | LEVEL000.TMX                  | \n                 | LEVEL0.000                 | cat  | LEVEL000.TMX LEVEL0.000                   | 16
map-import-shapes       | in/LEVEL0.000 in/LEVEL000.TMX               | LEVEL000.TMX                  | \n                 | LEVEL0.000                 | cat  | LEVEL000.TMX LEVEL0.000                   | 16
map-import-json         | in/LEVEL0.000 in/LEVEL000.TMJ               | LEVEL000.TMJ                  | \n                 | LEVEL0.000                 | cat  | LEVEL000.TMJ LEVEL0.000                   | 16
sprite-export           | in/SPRITES.000 in/BLOCKS.000                | SPRITES.000                   | \n                 | SPRIT000                   | cp-r | -                                         | 16
sprite-import           | ref/sprite-export/SPRIT000                  | SPRIT000                      | -                  | SPRITES.000                | cat  | SPRIT000/*                                | 16
movie-export            | in/INTRO.0SC                                | INTRO.0SC                     | -                  | INTRO                      | cp-r | -                                         | 16
simple-movie            | in/TITLE.BMP                                | TITLE.BMP                     | -                  | TITLE.0SC                  | cp   | -                                         | 16
font-export             | in/FONTBIG.0FN in/FONT.PAL                  | FONTBIG.0FN                   | \n                 | FONTBIG                    | cp-r | -                                         | 16
font-import             | ref/font-export/FONTBIG                     | FONTBIG                       | -                  | FONTBIG.0FN                | cat  | FONTBIG/LIST.TXT FONTBIG/CHAR0??.BMP FONTBIG/CHAR1[01]?.BMP FONTBIG/CHAR120.BMP | 16
level-font-export       | in/FONTS.000 in/BLOCKS.000                  | FONTS.000                     | \n                 | FONTS                      | cp-r | -                                         | 16
level-font-import       | ref/level-font-export/FONTS                 | FONTS                         | -                  | FONTS.000                  | cat  | FONTS/*                                   | 16
panel-export            | in/PANEL.000 in/BLOCKS.000                  | PANEL.000                     | \n                 | PANEL                      | cp-r | -                                         | 16
panel-import            | ref/panel-export/PANEL                      | PANEL                         | -                  | PANEL.000                  | cat  | PANEL/*                                   | 16
menu-export             | in/MENU.000                                 | MENU.000                      | -                  | MENU                       | cp-r | -                                         | 16
menu-import             | ref/menu-export/MENU                        | MENU                          | -                  | MENU.000                   | cat  | MENU/*                                    | 16
planet-export           | in/PLANET.001                               | PLANET.001                    | -                  | PLANET01.BMP               | cp   | -                                         | 16
planet-import           | ref/planet-export/PLANET01.BMP              | PLANET01.BMP                  | korvan prime\n     | PLANET.001                 | cp   | -                                         | 16
bonus-tiles-export      | in/BONUSY.000                               | BONUSY.000                    | -                  | BONUSY                     | cp-r | -                                         | 16
bonus-tiles-import      | ref/bonus-tiles-export/BONUSY               | BONUSY                        | -                  | BONUSY.000                 | cat  | BONUSY/*                                  | 16
bonus-sprites-export    | in/BONUS.000 in/BONUSY.000                  | BONUS.000                     | \n                 | BONUS                      | cp-r | -                                         | 16
bonus-sprites-import    | ref/bonus-sprites-export/BONUS              | BONUS                         | -                  | BONUS.000                  | cat  | BONUS/*                                   | 16
bonus-map-export        | in/BONUSMAP.012 in/BONUSY.000               | BONUSMAP.012                  | -                  | BMAP12.BMP                 | cp   | -                                         | -
sound-export            | in/SOUNDS.000                               | SOUNDS.000                    | -                  | SOUND000                   | cp-r | -                                         | 16
sound-import            | in/SOUND000                                 | SOUND000                      | -                  | SOUNDS.000                 | cat  | SOUND000/*                                | 16
sound-import-bank       | in/SOUNDS.000 ref/sound-export/SOUND000     | SOUND000                      | -                  | SOUNDS.000                 | cat  | SOUND000/*                                | 16
s3m-to-psm              | in/MUSIC.S3M                                | MUSIC.S3M                     | -                  | MUSIC.PSM                  | cp   | -                                         | 16
psm-to-s3m              | ref/s3m-to-psm/MUSIC.PSM                    | MUSIC.PSM                     | -                  | MUSIC.S3M                  | cp   | -                                         | 16
high-scores             | in/HISCORES                                 | HISCORES                      | 0\nvornqui\n123456\n5\nquillab\n99999\n9\nkorvan\n5000\n10\n | HISCORES | cp | - | 16
palette-maker           | -                                           | MAKEPAL                       | 40\n20\n10\n10\n20\n40\n16\n | PALETTE.BMP      | cp   | -                                         | 16
whole-export            | -                                           | --export-all ../../in/GAME    | -                  | * ~QORVEX.LOG ~console.txt | cp-r | -                                         | -
whole-build             | in/GAME/.                                   | --build-all --force ../../ref/whole-export | -     | * ~QORVEX.LOG ~QORVEX.BLD ~console.txt | cp-r | @../../ref/whole-export/QORVEX.MAN        | -
EOF
)

trim() {  # sets REPLY to $1 without the blanks around it
    REPLY=${1#"${1%%[![:space:]]*}"}
    REPLY=${REPLY%"${REPLY##*[![:space:]]}"}
}
ALL=()
declare -A FROM DROP ANSWERS WRITES BASE CATS LIMIT
while IFS='|' read -r name from drop answers writes base cats limit; do
    trim "$name"
    [ -n "$REPLY" ] && [ "${REPLY:0:1}" != '#' ] || continue
    r=$REPLY
    ALL+=("$r")
    trim "$from"; FROM[$r]=${REPLY#-}
    trim "$drop"; DROP[$r]=$REPLY
    trim "$answers"; ANSWERS[$r]=${REPLY#-}
    trim "$writes"; WRITES[$r]=$REPLY
    trim "$base"; BASE[$r]=$REPLY
    trim "$cats"; CATS[$r]=${REPLY#-}
    trim "$limit"; LIMIT[$r]=$REPLY
done <<< "$ROUTE_TABLE"

read -r -a ROUTES <<< "${QORVEX_ROUTES:-${ALL[*]}}"
for r in "${ROUTES[@]}"; do
    [ -n "${BASE[$r]:-}" ] || { echo "unknown route $r (routes: ${ALL[*]})" >&2; exit 2; }
done
# What the chosen routes start from, run (untimed) before them: the closure over ref/ROUTE.
declare -A NEEDED
need() {
    [ -z "${NEEDED[$1]:-}" ] || return 0
    NEEDED[$1]=1
    local word
    for word in ${FROM[$1]} ${DROP[$1]}; do
        if [[ $word =~ ref/([a-z0-9-]+) ]]; then need "${BASH_REMATCH[1]}"; fi
    done
}
for r in "${ROUTES[@]}"; do need "$r"; done
REFERENCE=()
for r in "${ALL[@]}"; do [ -z "${NEEDED[$r]:-}" ] || REFERENCE+=("$r"); done

WORK=$(mktemp -d)
[ -n "${QORVEX_BENCH_KEEP:-}" ] && echo "work folder kept: $WORK" || trap 'rm -rf "$WORK"' EXIT
US=$'\x1f'  # separates the words of a list that may hold blanks
MUSIC=""
if [ -n "${NEEDED[s3m-to-psm]:-}" ]; then
    MUSIC=$(python3 "$ROOT/bench/make_route_inputs.py" --heaviest-s3m "$ROOT/build/real-inputs")
    [ -n "$MUSIC" ] || { echo "no S3M module in build/real-inputs: run scripts/setup test first" >&2; exit 2; }
fi
# Each scale has its own tree: $WORK/1 (scale 1) and $WORK/low, each with in/ (the inputs), run/ROUTE
# (a route's folder) and ref/ROUTE (what its reference run wrote). A run is named by its key: the
# route for scale 1, ROUTE@low for the lower scale.
LINEAR=0
[ "${QORVEX_BENCH_LINEAR:-0}" != 1 ] || ((ROUNDS == 0)) || LINEAR=1
tree() { [ "${1#*@}" = "$1" ] && echo "$WORK/1" || echo "$WORK/low"; }

# The inputs at a scale: the route inputs, the whole game when a whole-game route runs, the music.
make_inputs() {  # tree scale
    mkdir -p "$1/in"
    python3 "$ROOT/bench/make_route_inputs.py" --scale "$2" --every-route "$1/in"
    if [ -n "${NEEDED[whole-export]:-}" ]; then python3 "$ROOT/bench/make_whole_game.py" --scale "$2" "$1/in/GAME"; fi
    [ -z "$MUSIC" ] || cp "$MUSIC" "$1/in/MUSIC.S3M"
}

# ---- A route's folder, its run and its outputs --------------------------------------------------------
declare -A DIR REF ARGV ANS OUTS UNSUMMED SAME CATLIST SRCDIR STATUS NOTE INB OUTB FILES DIGEST
# The folder as it is before a run: no output, every input there (copied again where an output
# replaced it).
prepare() {
    local k=$1 r=${1%@*} d=${DIR[$1]} t p src
    t=$(tree "$k")
    local IFS=$US
    for p in ${OUTS[$k]}; do rm -rf "${d:?}/$p"; done
    IFS=$' \t\n'
    rm -rf "$d/console.txt" "$WORK/base"
    [ -z "${SRCDIR[$k]:-}" ] || mkdir "$WORK/base"
    for src in ${FROM[$r]}; do
        if [ "${src: -2}" = /. ]; then
            set +f
            for p in "$t/${src%/.}"/*; do [ -e "$d/${p##*/}" ] || cp -r "$p" "$d/"; done
            set -f
        elif [ ! -e "$d/${src##*/}" ]; then
            cp -r "$t/$src" "$d/"
        fi
    done
    sync -f "$d" 2>/dev/null || true
}
run_route() {  # untimed: keeps the exit status
    local k=$1 rc=0
    local IFS=$US
    (cd "${DIR[$k]}" && "$BIN" ${ARGV[$k]} < "${ANS[$k]}" > console.txt 2> "$WORK/err-$k") || rc=$?
    return $rc
}
bytes_of() {  # the bytes and files of the paths given
    find "$@" -type f -printf '%s\n' 2>/dev/null | awk '{ n += $1; f++ } END { printf "%d %d\n", n, f }'
}
# Checksums of the run's outputs and console text, one line a file, paths from the route's name.
digest_lines() {
    local k=$1 d=${DIR[$1]} p list=()
    local IFS=$US
    for p in ${OUTS[$k]}; do [[ "$US${UNSUMMED[$k]}$US" == *"$US$p$US"* ]] || list+=("$p"); done
    IFS=$' \t\n'
    [[ "$US${UNSUMMED[$k]}$US" == *"${US}console.txt$US"* ]] || list+=(console.txt)
    (cd "$d" && find "${list[@]}" -type f -print0 2>/dev/null | LC_ALL=C sort -z | xargs -0 -r sha256sum | sed "s|  |  ${k%@*}/|") || true
}

# The reference run: every route the chosen ones need, in the table's order; what it writes is kept
# for the routes that start from it and for the baselines.
reference() {
    local k=$1 r=${1%@*} t d p w rc=0 found=() missing=()
    t=$(tree "$k")
    d=$t/run/$r
    DIR[$k]=$d REF[$k]=$t/ref/$r
    rm -rf "$d" "${REF[$k]}"
    mkdir -p "$d" "${REF[$k]}"
    ARGV[$k]=$(printf '%s' "${DROP[$r]}" | tr ' ' "$US")
    ANS[$k]=$WORK/answers-$k.txt
    printf '%b' "${ANSWERS[$r]}" > "${ANS[$k]}"
    OUTS[$k]="" UNSUMMED[$k]="" NOTE[$k]=""
    for w in ${WRITES[$r]}; do
        case $w in
        '*') ;;
        '~'*) UNSUMMED[$k]+="${w#\~}$US" ;;
        *) OUTS[$k]+="$w$US" ;;
        esac
    done
    prepare "$k"
    touch "$WORK/marker"
    run_route "$k" || rc=$?
    STATUS[$k]=$rc
    [ "$rc" = 0 ] || NOTE[$k]+="exit status $rc; "
    # What the run wrote: the top-level names of everything newer than the marker.
    mapfile -t found < <(cd "$d" && find . -mindepth 1 -newer "$WORK/marker" ! -name console.txt -printf '%P\n' |
        cut -d/ -f1 | LC_ALL=C sort -u)
    if [[ " ${WRITES[$r]} " == *' * '* ]]; then
        OUTS[$k]=$(printf "%s$US" "${found[@]}")
    else
        for p in "${found[@]}"; do
            [[ "$US${OUTS[$k]}${UNSUMMED[$k]}" == *"$US$p$US"* ]] || NOTE[$k]+="also wrote $p; "
        done
        local IFS=$US
        for p in ${OUTS[$k]}; do [ -e "$d/$p" ] || missing+=("$p"); done
        IFS=$' \t\n'
        [ ${#missing[@]} = 0 ] || { NOTE[$k]+="did not write ${missing[*]}; "; STATUS[$k]=missing; }
    fi
    local IFS=$US
    for p in ${OUTS[$k]}; do [ ! -e "$d/$p" ] || cp -r "$d/$p" "${REF[$k]}/"; done
    IFS=$' \t\n'
    read -r OUTB[$k] FILES[$k] < <(bytes_of "${REF[$k]}")
    # The baselines' files: one random file the output's size, the files cat reads, the files a
    # manifest lists.
    SAME[$k]=$t/same-$r
    case ${BASE[$r]} in
    cp)
        [ "${FILES[$k]}" = 1 ] || NOTE[$k]+="a cp baseline for ${FILES[$k]} files; "
        head -c "${OUTB[$k]}" /dev/urandom > "${SAME[$k]}" ;;
    cat)
        CATLIST[$k]=""
        local patterns=(${CATS[$r]})  # split only: no pattern is matched yet
        set +f
        for p in "${patterns[@]}"; do
            for w in "$d"/$p; do [ ! -f "$w" ] || CATLIST[$k]+="$w$US"; done
        done
        set -f ;;
    cp-r)
        if [ "${CATS[$r]:0:1}" = @ ]; then
            SRCDIR[$k]=$(dirname "$d/${CATS[$r]#@}")
            CATLIST[$k]=$(awk '$1 == "source" { sub(/^[^ ]+ [^ ]+ [^ ]+ /, ""); printf "%s\037", $0 }' "$d/${CATS[$r]#@}")
        fi ;;
    esac
    # Bytes in: what the folder starts from and the folders the command names (or the sources of the
    # manifest the baseline copies).
    local ins=() words=(${FROM[$r]})
    [ -n "${SRCDIR[$k]:-}" ] || words+=(${DROP[$r]})
    for p in "${words[@]}"; do
        p=${p#../../}
        case $p in in/* | ref/*) ins+=("$t/${p%/.}") ;; esac
    done
    if [ -n "${SRCDIR[$k]:-}" ]; then
        local IFS=$US
        for p in ${CATLIST[$k]}; do ins+=("${SRCDIR[$k]}/$p"); done
        IFS=$' \t\n'
    fi
    read -r INB[$k] p < <(bytes_of "${ins[@]}" /dev/null)
    DIGEST[$k]=$(digest_lines "$k")
}

# ---- The timed runs -----------------------------------------------------------------------------------
# Inside a timing nothing starts a process but the route or its baseline (no subshell, no pipe, no
# command substitution); bash's own clock gives the microseconds.
timed_route() {
    local IFS=$US
    cd "${DIR[$1]}"
    "$BIN" ${ARGV[$1]} < "${ANS[$1]}" > console.txt 2> "$WORK/err-$1" || true
    cd "$WORK"
}
timed_baseline() {
    local IFS=$US
    case ${BASE[${1%@*}]} in
    cp) cp "${SAME[$1]}" "$WORK/base" ;;
    cp-r)
        if [ -z "${SRCDIR[$1]:-}" ]; then
            cp -r "${REF[$1]}" "$WORK/base"
        else
            cd "${SRCDIR[$1]}"
            cp --parents ${CATLIST[$1]} "$WORK/base/"
            cd "$WORK"
        fi ;;
    cat) cat ${CATLIST[$1]} > "$WORK/base" ;;
    esac
}
# Each round runs every route, and at the lower scale right after it, with its baseline; the order of
# route and baseline is swapped every round.
declare -A RT BT route_times base_times
median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
time_rounds() {
    local i r k keys step steps t0 t1
    for ((i = 0; i < ROUNDS; i++)); do
        for r in "${ROUTES[@]}"; do
            keys=("$r")
            if ((LINEAR)); then keys+=("$r@low"); fi
            for k in "${keys[@]}"; do
                prepare "$k"
                steps=(route baseline)
                ((i % 2 == 0)) || steps=(baseline route)
                for step in "${steps[@]}"; do
                    # A route timed after its baseline starts again from a fresh folder.
                    if [ "$step" = route ] && [ "${steps[0]}" = baseline ]; then prepare "$k"; fi
                    t0=${EPOCHREALTIME/[.,]/}
                    "timed_$step" "$k"
                    t1=${EPOCHREALTIME/[.,]/}
                    if [ "$step" = route ]; then route_times[$k]+="$((t1 - t0)) "; else base_times[$k]+="$((t1 - t0)) "; fi
                done
            done
        done
    done
    for k in "${!route_times[@]}"; do
        RT[$k]=$(median "${route_times[$k]}")
        BT[$k]=$(median "${base_times[$k]}")
    done
}
peak_kb() {
    prepare "$1"
    local IFS=$US
    (cd "${DIR[$1]}" && /usr/bin/time -f %M -o "$WORK/peak" "$BIN" ${ARGV[$1]} < "${ANS[$1]}" > console.txt 2>/dev/null) || true
    tail -1 "$WORK/peak"
}

# ---- The runs -------------------------------------------------------------------------------------------
make_inputs "$WORK/1" 1
for r in "${REFERENCE[@]}"; do reference "$r"; done
if ((LINEAR)); then
    make_inputs "$WORK/low" "$LOW"
    for r in "${REFERENCE[@]}"; do reference "$r@low"; done
fi
if ((ROUNDS > 0)); then time_rounds; fi

# ---- The table ----------------------------------------------------------------------------------------
ok=1
echo "QORVEX_BIN=$BIN; $ROUNDS rounds, medians; $(nproc) cores${MUSIC:+; music: ${MUSIC#"$ROOT"/}}"
printf '%-23s %-4s %9s %9s %6s %6s %8s %5s %10s %10s %6s %-12s  %s\n' route base 'route ms' 'base ms' ratio target \
    'peak MB' limit 'in' out files digest verdict
declare -A PEAK
for r in "${ROUTES[@]}"; do
    verdict=""
    rt=- bt=- ratio=- peak=-
    if ((ROUNDS > 0)); then
        rt=$(awk -v a="${RT[$r]}" 'BEGIN { printf "%.2f", a / 1000 }')
        bt=$(awk -v a="${BT[$r]}" 'BEGIN { printf "%.2f", a / 1000 }')
        ratio=$(awk -v a="${RT[$r]}" -v b="${BT[$r]}" 'BEGIN { printf "%.2f", a / b }')
        awk -v a="$ratio" 'BEGIN { exit !(a <= 1.25) }' || verdict+=SLOW,
        if [ -x /usr/bin/time ]; then
            PEAK[$r]=$(peak_kb "$r")
            peak=$(awk -v k="${PEAK[$r]}" 'BEGIN { printf "%.1f", k / 1024 }')
            if [ "${LIMIT[$r]}" != - ] && [ -n "${PEAK[$r]}" ] && ((PEAK[$r] >= LIMIT[$r] * 1024)); then verdict+=MEMORY,; fi
        fi
    fi
    [ "${STATUS[$r]}" = 0 ] || verdict+=FAILED,
    verdict=${verdict%,}
    [ -n "$verdict" ] || verdict=ok
    [ "$verdict" = ok ] || ok=0
    sum=$(printf '%s\n' "${DIGEST[$r]}" | sha256sum | cut -c1-12)
    printf '%-23s %-4s %9s %9s %6s %6s %8s %5s %10s %10s %6s %-12s  %s\n' "$r" "${BASE[$r]}" "$rt" "$bt" "$ratio" 1.25 "$peak" \
        "${LIMIT[$r]}" "${INB[$r]}" "${OUTB[$r]}" "${FILES[$r]}" "$sum" "$verdict${NOTE[$r]:+ (${NOTE[$r]%; })}"
done

# One fresh run of each route after the timings: its checksums, which must be the reference run's.
digest_file=$WORK/digests.txt
: > "$digest_file"
for r in "${ROUTES[@]}"; do
    prepare "$r"
    run_route "$r" || true
    fresh=$(digest_lines "$r")
    if [ "$fresh" != "${DIGEST[$r]}" ]; then
        echo "$r: a fresh run wrote other bytes than the reference run"
        ok=0
    fi
    printf '%s\n' "$fresh" >> "$digest_file"
done
echo "outputs: $(wc -l < "$digest_file") files, digest $(sha256sum < "$digest_file" | cut -c1-16)"
[ -z "$DIGESTS" ] || cp "$digest_file" "$DIGESTS"

# ---- The linearity table -------------------------------------------------------------------------------
if ((LINEAR)); then
    echo
    echo "linearity: scale 1 against scale $LOW, in the same $ROUNDS rounds, medians"
    printf '%-23s %11s %11s %7s %7s %9s %9s %7s %7s %8s %8s  %s\n' route 'bytes 1' "bytes $LOW" 'B ratio' 'files' 'ms 1' "ms $LOW" \
        't ratio' 'b ratio' 'ns/B 1' "ns/B $LOW" growth
    for r in "${ROUTES[@]}"; do
        awk -v r="$r" -v b1="$((INB[$r] + OUTB[$r]))" -v b0="$((INB[$r@low] + OUTB[$r@low]))" -v f1="${FILES[$r]}" \
            -v f0="${FILES[$r@low]}" -v t1="${RT[$r]}" -v t0="${RT[$r@low]}" -v s1="${BT[$r]}" -v s0="${BT[$r@low]}" 'BEGIN {
                n1 = 1000 * t1 / b1; n0 = 1000 * t0 / b0
                growth = (b1 / b0 < 1.05) ? "fixed" : sprintf("%.2f", n1 / n0)
                printf "%-23s %11d %11d %7.2f %7s %9.2f %9.2f %7.2f %7.2f %8.2f %8.2f  %s\n", r, b1, b0, b1 / b0, f1 "/" f0,
                    t1 / 1000, t0 / 1000, t1 / t0, s1 / s0, n1, n0, growth }'
    done
fi

[ "$ok" = 1 ] && echo PASS || echo FAIL
[ "$ok" = 1 ]
