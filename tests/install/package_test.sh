#!/bin/sh
# Builds the .deb with CPack and looks inside: its files, where Debian puts a
# game's, dependencies that name the package of every library the programs
# are linked with, and what lintian says when it is installed.
# Usage: package_test.sh BUILD_DIR TRAILER VERSION [WEB_PAGE]
set -eu
build=$1
trailer=$2
version=$3
page=${4:-}
for tool in cpack dpkg-deb dpkg-shlibdeps objdump; do
    command -v $tool >/dev/null || { echo "skipped: needs $tool (dpkg-dev, binutils)"; exit 77; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelmot-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/out/*.deb)

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
info=$(dpkg-deb -I "$deb")
echo "$info" | grep -q "^ Package: zelmot$" || fail "package name: $info"
echo "$info" | grep -q "^ Version: $version$" || fail "version: $info"
depends=$(echo "$info" | sed -n 's/^ Depends: //p')
# Every library the installed programs need comes from a package it depends on.
dpkg-deb -x "$deb" "$scratch/root"
program="$scratch/root/usr/lib/games/zelmot/zelmot.exe"
for binary in "$program" "$scratch/root/usr/games/zelmot-assets"; do
    for soname in $(objdump -p "$binary" | sed -n 's/^ *NEEDED *//p'); do
        library=$(ldconfig -p | sed -n "s|^[[:space:]]*$soname (.*) => ||p" | head -n 1)
        [ -n "$library" ] || continue
        owner=$(dpkg -S "$(readlink -f "$library")" 2>/dev/null | sed -n '1s/:.*//p') || true
        [ -n "$owner" ] || continue
        case ", $depends," in
            *", $owner "* | *", $owner,"*) ;;
            *) fail "$soname ($owner) is not in Depends: $depends" ;;
        esac
    done
done

contents=$(dpkg-deb -c "$deb")
files="./usr/games/zelmot ./usr/games/zelmot-assets ./usr/lib/games/zelmot/zelmot.exe
       ./usr/share/applications/zelmot.desktop ./usr/share/icons/hicolor/128x128/apps/zelmot.png
       ./usr/share/doc/zelmot/README.md ./usr/share/doc/zelmot/copyright ./usr/share/doc/zelmot/changelog.gz"
command -v help2man >/dev/null && files="$files ./usr/share/man/man6/zelmot.6.gz ./usr/share/man/man1/zelmot-assets.1.gz"
[ -f "$build/dos/zelmot.exe" ] && files="$files ./usr/share/zelmot/dos/ZELMOT.EXE"
[ -n "$page" ] && [ -f "$page" ] && files="$files ./usr/share/zelmot/zelmot.html"
# The page's link to the maker leads to it.
[ -n "$page" ] && [ -f "$(dirname "$page")/zelmot-maker.html" ] && files="$files ./usr/share/zelmot/zelmot-maker.html"
for file in $files; do
    echo "$contents" | grep -q " $file\( -> .*\)\?$" || fail "$file is not in the package"
done
echo "$contents" | grep -q " ./usr/bin/" && fail "a game's package with files in /usr/bin"
[ "$(readlink "$scratch/root/usr/games/zelmot")" = ../lib/games/zelmot/zelmot.exe ] ||
    fail "/usr/games/zelmot is not a link to the program"

# The unpacked package plays from another folder.
tail -c 28402 "$program" | cmp -s - "$trailer" || fail "the packaged zelmot.exe lost its art"
mkdir "$scratch/elsewhere"
cd "$scratch/elsewhere"
"$scratch/root/usr/games/zelmot" --video=none --speed=max --keys=esc@100 || fail "the packaged zelmot: exit $?"

# No error or warning from lintian but the maintainer's address, which is
# the packager's to give (ZELMOT_PACKAGE_CONTACT).
if command -v lintian >/dev/null; then
    lintian "$deb" >"$scratch/lintian.log" 2>&1 || true
    grep -E '^[EW]: ' "$scratch/lintian.log" | grep -vE ': bogus-mail-host(-in-debian-changelog)? ' >"$scratch/tags" || true
    [ ! -s "$scratch/tags" ] || fail "lintian: $(cat "$scratch/tags")"
else
    echo "no lintian (apt-get install lintian): the package is not checked with it"
fi
exit $failed
