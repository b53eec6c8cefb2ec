#!/usr/bin/env bash
# The real qorvex.exe under Wine, used as a Windows modder uses it: files and folders dropped by
# absolute drive-letter paths, a folder with spaces and letters beyond ASCII, a folder dropped with
# its trailing backslash, an import that fails, a read-only game file, a name too long. A handful of runs, since every start of Wine costs.
#
#   tests/windows/smoke.sh QORVEX_EXE MAKE_SAMPLE_EXE WORK_DIR
#
# WORK_DIR keeps the Wine prefix between runs (its first start is the slow one).
set -uo pipefail

exe="$(realpath "$1")"
maker="$(realpath "$2")"
mkdir -p "$3"
top="$(realpath "$3")"

fails=0
fail() {
    echo "FAIL: $*"
    fails=$((fails + 1))
}

wine="$(command -v wine64 || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64  # where Debian's wine64 puts it
if [ ! -x "$wine" ]; then
    echo "FAIL: wine64 is missing (Debian package wine64; scripts/setup windows installs it)"
    exit 1
fi
objdump="$(command -v x86_64-w64-mingw32-objdump || true)"
if [ -z "$objdump" ]; then
    echo "FAIL: x86_64-w64-mingw32-objdump is missing (Debian package binutils-mingw-w64-x86-64)"
    exit 1
fi

# A static program: no DLL beyond those every Windows has.
others="$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | grep -viE '^(kernel32|msvcrt|user32|shell32|advapi32)\.dll$' || true)"
[ -z "$others" ] || fail "qorvex.exe needs DLLs: $others"

export WINEPREFIX="$top/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY

work="$top/run"
rm -rf "$work"
mkdir -p "$work"

# The Windows name of a host path: Wine's drive Z: is the host's root.
win() { printf 'Z:%s' "${1//\//\\}"; }

# run CWD STDIN ARGS...: runs qorvex.exe in CWD; sets status and out (the console bytes).
run() {
    local cwd="$1" keys="$2"
    shift 2
    printf '%s' "$keys" >"$work/.keys"
    (cd "$cwd" && "$wine" "$exe" "$@" <"$work/.keys" >"$work/.out" 2>"$work/.err")
    status=$?
    out="$(od -An -c "$work/.out")"
}

# expect NAME STATUS BYTES: the last run ended with STATUS and wrote exactly BYTES (printf escapes).
expect() {
    local want
    want="$(printf "$3" | od -An -c)"
    [ "$status" = "$2" ] || fail "$1: exit status $status, expected $2"
    if [ "$out" != "$want" ]; then
        fail "$1: console bytes differ"
        echo "  got:      $out"
        echo "  expected: $want"
        sed 's/^/  stderr: /' "$work/.err" | head -5
    fi
}

same() { cmp -s "$1" "$2" || fail "$3: $1 differs from $2"; }

# The sample tileset, in a folder with a blank and letters beyond ASCII, spelled in lower case.
game="$work/Game Files/José Ω"
mkdir -p "$game"
(cd "$work" && "$wine" "$maker" SAMPLE.003 >/dev/null 2>"$work/.err") || fail "the sample maker did not run: $(cat "$work/.err")"
mv "$work/SAMPLE.003" "$game/blocks.003"

# 1. The version, exactly, with its CR LF.
run "$work" "" --version
version="$(sed -n 's/^project(qorvex VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")"
expect "--version" 0 "QORVEX $version\r\n"

# 2. The help: the help text, how to use the program, a normal end.
run "$work" "" --help
[ "$status" = 0 ] || fail "--help: exit status $status, expected 0"
grep -q $'^You can DRAG-AND-DROP a file or directory onto QORVEX\r$' "$work/.out" || fail "--help: no help text"
grep -q $'^Usage: qorvex \\[PATH\\] | --export-all GAME' "$work/.out" || fail "--help: no usage"

# 3. The export, the file dropped by its absolute path (one quoted argument).
mods="$work/My Mods"
mkdir -p "$mods"
run "$mods" "" "$(win "$game")\\BLOCKS.003"
expect "export by a drive-letter path" 0 "Creating directory BLOCKS03...\r\nExtracting 120  tiles...\r\n"
for f in BACK1-03.BMP BACK2-03.BMP BLOCKS03.BMP; do
    [ -s "$mods/BLOCKS03/$f" ] || fail "export: BLOCKS03/$f was not written"
done

# 4. The export folder dropped back with its trailing backslash, after an edit of one pixel (the
#    sheet's top-left corner: the first byte of its last row).
sheet="$mods/BLOCKS03/BLOCKS03.BMP"
size=$(stat -c %s "$sheet" 2>/dev/null || echo 0)
[ "$size" -gt 320 ] && printf '\310' | dd of="$sheet" bs=1 seek=$((size - 320)) conv=notrunc status=none
run "$mods" "" "$(win "$mods")\\BLOCKS03\\"
expect "import of a folder with a trailing backslash" 0 "Importing level tiles...\r\n"
[ -s "$mods/BLOCKS.003" ] || fail "import: BLOCKS.003 was not written"

# 5. The rebuilt tileset exported again, its path given as several arguments: it holds the edit.
check="$work/check"
mkdir -p "$check"
run "$check" "" "$(win "$work")\\My" "Mods\\BLOCKS.003"
expect "export by a path in several arguments" 0 "Creating directory BLOCKS03...\r\nExtracting 120  tiles...\r\n"
for f in BACK1-03.BMP BACK2-03.BMP BLOCKS03.BMP; do same "$check/BLOCKS03/$f" "$mods/BLOCKS03/$f" "round trip"; done

# 6. An import that fails (a 4 x 4 sheet, 24-bit) leaves the older tileset byte for byte, and no other file.
#    The folder is named in the \\?\ form, whose root begins with a double backslash as UNC paths do.
cp "$mods/BLOCKS.003" "$work/older.003"
{
    printf 'BM\146\0\0\0\0\0\0\0\066\0\0\0\050\0\0\0\004\0\0\0\004\0\0\0\001\0\030\0'
    printf '\0\0\0\0\060\0\0\0\023\013\0\0\023\013\0\0\0\0\0\0\0\0\0\0'
    head -c 48 /dev/zero
} >"$sheet"
run "$mods" "\r\n" "\\\\?\\$(win "$mods")\\BLOCKS03"
shown="$(printf '%s' "\\\\?\\$(win "$mods")\\BLOCKS03\\BLOCKS03.BMP" | tr '[:lower:]' '[:upper:]' | sed 's/\\/\\\\/g')"
expect "failing import" 1 "Importing level tiles...\r\nThe tile sheet must be 320 pixels wide and at least 32 rows high!\r\nBitmap $shown is 4x4.\r\n? "
same "$mods/BLOCKS.003" "$work/older.003" "failing import"
left="$(cd "$mods" && ls -A | grep -vxE 'BLOCKS.003|BLOCKS03' || true)"
[ -z "$left" ] || fail "failing import left: $left"

# 7. The whole game folder exported by its drive-letter path (a blank and letters beyond ASCII in it):
#    the same files as a single drop, the manifest beside them, the game folder left alone; a build
#    from that mod folder in a copy of the game folder finds nothing changed.
whole="$work/Whole Mod"
single="$work/single"
mkdir -p "$whole" "$single"
run "$whole" "" --export-all "$(win "$game")"
[ "$status" = 0 ] || { fail "export-all: exit status $status, expected 0"; sed 's/^/  /' "$work/.out" | head -20; }
run "$single" "" "$(win "$game")\\blocks.003"
for f in BACK1-03.BMP BACK2-03.BMP BLOCKS03.BMP; do same "$whole/BLOCKS03/$f" "$single/BLOCKS03/$f" "export-all"; done
[ -s "$whole/QORVEX.MAN" ] || fail "export-all: no manifest"
grep -q "Extracting 120  tiles" "$whole/QORVEX.LOG" || fail "export-all: the job's console text is not in QORVEX.LOG"
[ "$(ls -A "$game")" = "blocks.003" ] || fail "export-all wrote into the game folder: $(ls -A "$game")"
copy="$work/Game Copy"
cp -r "$game" "$copy"
run "$copy" "" --build-all "$(win "$whole")"
[ "$status" = 0 ] || fail "build-all: exit status $status, expected 0"
grep -q "up to date" "$work/.out" || fail "build-all: the tileset was not found up to date"
same "$copy/blocks.003" "$game/blocks.003" "build-all of an unchanged mod"

# 8. A game file marked read-only is not replaced: the import stops naming it, the file and its mark stay.
cp "$mods/BLOCKS.003" "$check/BLOCKS.003"
chmod a-w "$check/BLOCKS.003"
run "$check" "\r\n" "$(win "$check")\\BLOCKS03"
expect "read-only game file" 1 "Importing level tiles...\r\nFile BLOCKS.003 is read-only!\r\n? "
same "$check/BLOCKS.003" "$mods/BLOCKS.003" "read-only game file"
case "$(stat -c %A "$check/BLOCKS.003")" in *w*) fail "read-only game file: its mark is gone" ;; esac
left="$(cd "$check" && ls -A | grep -vxE 'BLOCKS.003|BLOCKS03' || true)"
[ -z "$left" ] || fail "read-only game file left: $left"

# 9. A name longer than Windows takes is reported as too long, not as a missing file.
long="$(printf 'L%.0s' $(seq 300)).003"
run "$check" "\r\n" "$long"
expect "name too long" 1 "Tried to open a file with a name that was too long!\r\nPlease keep your filenames less than 12 characters long, including extension\r\n? "

if [ "$fails" -gt 0 ]; then
    echo "windows smoke: $fails failure(s)"
    exit 1
fi
echo "windows smoke: all passed"
