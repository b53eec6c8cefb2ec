#!/usr/bin/env bash
# The release archives as a user gets them: each matches its SHA-256 file, holds exactly the files its
# own README lists, and its program converts the sample tileset it ships, run from the unpacked
# folder (the Windows one under Wine), the two giving the same files.
#
#   tests/release/check_archives.sh PACKAGES_DIR VERSION WORK_DIR
#
# WORK_DIR keeps the Wine prefix between runs (its first start is the slow one).
set -uo pipefail

packages="$(realpath "$1")"
version="$2"
mkdir -p "$3"
top="$(realpath "$3")"
linux="qorvex-$version-linux-x86_64"
windows="qorvex-$version-windows-x86_64"

fails=0
fail() {
    echo "FAIL: $*"
    fails=$((fails + 1))
}

# 1. Each archive and its checksum file, as sha256sum -c reads it.
for a in "$linux.tar.gz" "$windows.zip"; do
    if [ ! -f "$packages/$a" ] || [ ! -f "$packages/$a.sha256" ]; then
        fail "$a or its $a.sha256 is missing in $packages"
        continue
    fi
    (cd "$packages" && sha256sum --quiet -c "$a.sha256") || fail "$a does not match $a.sha256"
done
[ "$fails" -eq 0 ] || exit 1

rm -rf "$top/unpacked"
mkdir -p "$top/unpacked/linux" "$top/unpacked/windows"
tar -xzf "$packages/$linux.tar.gz" -C "$top/unpacked/linux" || fail "$linux.tar.gz does not unpack"
(cd "$top/unpacked/windows" && cmake -E tar xf "$packages/$windows.zip") || fail "$windows.zip does not unpack"

# 2. The files of each archive are those its README lists: the indented lines that start with the
#    archive's folder (qorvex-VERSION-...), the first word of each.
listed() { sed -n "s/^    \\($2\\/[^ ]*\\).*/\\1/p" "$1" | sed "s/qorvex-VERSION-/qorvex-$version-/" | sort; }
held() { (cd "$1" && find . -type f | sed 's|^\./||' | sort); }
check_list() {
    local name="$1" readme="$2" folder="$3" pattern="$4"
    [ -f "$readme" ] || { fail "$name: no README at $readme"; return; }
    local want got
    want="$(listed "$readme" "$pattern")"
    got="$(held "$folder")"
    [ -n "$want" ] || fail "$name: its README lists no file of it"
    [ "$want" = "$got" ] || fail "$name holds other files than its README lists:
$(diff <(echo "$want") <(echo "$got") | sed 's/^/  /')"
}
check_list "$linux.tar.gz" "$top/unpacked/linux/$linux/share/doc/qorvex/README.md" "$top/unpacked/linux" "qorvex-VERSION-linux-x86_64"
check_list "$windows.zip" "$top/unpacked/windows/$windows/README.txt" "$top/unpacked/windows" "qorvex-VERSION-windows-x86_64"
grep -q $'\r$' "$top/unpacked/windows/$windows/README.txt" || fail "README.txt has no CR LF line ends"

# 3. The Linux program, run from its unpacked folder as the README says, on the sample it ships.
expected="$(printf 'Creating directory BLOCKS03...\r\nExtracting 120  tiles...\r\n' | od -An -c)"
(cd "$top/unpacked/linux/$linux" && bin/qorvex share/doc/qorvex/sample/BLOCKS.003 </dev/null >"$top/linux.out" 2>&1)
status=$?
[ "$status" = 0 ] || fail "the Linux program: exit status $status on the sample"
[ "$(od -An -c "$top/linux.out")" = "$expected" ] || fail "the Linux program's console: $(cat "$top/linux.out")"
for f in BACK1-03.BMP BACK2-03.BMP BLOCKS03.BMP; do
    [ -s "$top/unpacked/linux/$linux/BLOCKS03/$f" ] || fail "the Linux program did not write BLOCKS03/$f"
done

# 4. The Windows program under Wine, run from its unpacked folder, writes the same files.
wine="$(command -v wine64 || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64  # where Debian's wine64 puts it
if [ ! -x "$wine" ]; then
    fail "wine64 is missing (Debian package wine64; scripts/setup windows installs it)"
else
    export WINEPREFIX="$top/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
    unset DISPLAY WAYLAND_DISPLAY
    (cd "$top/unpacked/windows/$windows" && "$wine" qorvex.exe 'sample\BLOCKS.003' </dev/null >"$top/windows.out" 2>"$top/windows.err")
    status=$?
    [ "$status" = 0 ] || fail "qorvex.exe: exit status $status on the sample ($(head -3 "$top/windows.err"))"
    [ "$(od -An -c "$top/windows.out")" = "$expected" ] || fail "qorvex.exe's console: $(cat "$top/windows.out")"
    for f in BACK1-03.BMP BACK2-03.BMP BLOCKS03.BMP; do
        cmp -s "$top/unpacked/windows/$windows/BLOCKS03/$f" "$top/unpacked/linux/$linux/BLOCKS03/$f" ||
            fail "qorvex.exe's BLOCKS03/$f differs from the Linux program's"
    done
fi

if [ "$fails" -gt 0 ]; then
    echo "release archives: $fails failure(s)"
    exit 1
fi
echo "release archives: all passed"
