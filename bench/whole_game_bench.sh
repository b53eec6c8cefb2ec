#!/usr/bin/env bash
# Times --export-all and --build-all --force on a whole synthetic game (bench/make_whole_game.py: ten
# tilesets, thirty levels, ten sprite files, the fonts, menu, panel, loading images, a movie, the bonus
# files and a sound bank) against `cp -r` of the output tree and of the game folder, side by side:
# each round runs the command and both copies into fresh folders, the order turned every round; the
# table shows medians, for each number of jobs given.
#   bench/whole_game_bench.sh [rounds] [jobs...]      (default 5 rounds, -j 1 and -j 2)
#   QORVEX_BIN=path/to/qorvex bench/whole_game_bench.sh   times that binary instead of building one
set -euo pipefail

ROUNDS=${1:-5}
shift || true
JOBS=("$@")
[ ${#JOBS[@]} -gt 0 ] || JOBS=(1 2)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${QORVEX_BIN:-}
if [ -z "$BIN" ]; then
    (cd "$ROOT" && cmake --preset bench >/dev/null && cmake --build --preset bench --target qorvex >/dev/null)
    BIN=$ROOT/build/bench/qorvex
fi
BIN=$(realpath "$BIN")

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
python3 "$ROOT/bench/make_whole_game.py" "$WORK/GAME"
# The output tree once, for its copy.
mkdir "$WORK/REF"
(cd "$WORK/REF" && "$BIN" --export-all ../GAME >/dev/null)

now() { date +%s.%N; }
# timed VAR COMMAND...: runs the command, adds its seconds to the array VAR.
timed() {
    local var=$1
    shift
    local t0 t1
    t0=$(now)
    "$@" >/dev/null
    t1=$(now)
    eval "$var+=(\$(echo \"$t1 - $t0\" | bc -l))"
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

export_all() { mkdir "$WORK/MOD" && cd "$WORK/MOD" && "$BIN" -j "$1" --export-all ../GAME; cd "$WORK"; }
build_all() { cd "$WORK/BUILD" && "$BIN" -j "$1" --build-all --force ../REF; cd "$WORK"; }
copy_tree() { cp -r "$WORK/REF" "$WORK/COPY"; }
copy_game() { cp -r "$WORK/GAME" "$WORK/GAMECOPY"; }
clean() { rm -rf "$WORK/MOD" "$WORK/COPY" "$WORK/GAMECOPY" "$WORK/BUILD"; }

tree_size=$(du -sm "$WORK/REF" | cut -f1)
game_size=$(du -sm "$WORK/GAME" | cut -f1)
files=$(ls "$WORK/GAME" | wc -l)
printf 'game: %s files, %s MB; output tree: %s MB; %s rounds; cores: %s\n\n' "$files" "$game_size" "$tree_size" "$ROUNDS" "$(nproc)"
printf '%-22s %4s %10s %14s %8s %14s %8s\n' command -j median "cp -r output" ratio "cp -r game" ratio
for j in "${JOBS[@]}"; do
    ex=() bu=() ct=() cg=()
    for ((r = 0; r < ROUNDS; r++)); do
        clean
        cp -r "$WORK/GAME" "$WORK/BUILD"
        sync
        if ((r % 2 == 0)); then
            timed ex export_all "$j"; timed ct copy_tree; timed cg copy_game; timed bu build_all "$j"
        else
            timed cg copy_game; timed ct copy_tree; timed bu build_all "$j"; timed ex export_all "$j"
        fi
    done
    clean
    mex=$(median "${ex[@]}") mbu=$(median "${bu[@]}") mct=$(median "${ct[@]}") mcg=$(median "${cg[@]}")
    printf '%-22s %4s %9.3fs %13.3fs %7.2fx %13.3fs %7.2fx\n' "--export-all" "$j" "$mex" "$mct" "$(echo "$mex / $mct" | bc -l)" \
        "$mcg" "$(echo "$mex / $mcg" | bc -l)"
    printf '%-22s %4s %9.3fs %13.3fs %7.2fx %13.3fs %7.2fx\n' "--build-all --force" "$j" "$mbu" "$mct" "$(echo "$mbu / $mct" | bc -l)" \
        "$mcg" "$(echo "$mbu / $mcg" | bc -l)"
done
