#!/bin/sh
# Installs the build into a scratch prefix with a space in its name and uses
# it as a user would: from another folder, through a link on PATH, with and
# without a folder of the user's own, with a config file of their own.
# Usage: install_test.sh BUILD_DIR TRAILER
set -eu
# The user's own settings and config file stay out of it.
for variable in $(env | sed -n 's/^\(ZELMOT_[A-Z_]*\)=.*/\1/p'); do unset "$variable"; done
build=$1
trailer=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelmot-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/pre fix"
user="$scratch/some user"
mkdir "$user" "$scratch/bin"
export HOME="$user"
unset XDG_CONFIG_HOME
cmake --install "$build" --prefix "$prefix" --strip >"$scratch/install.log" || { cat "$scratch/install.log"; exit 1; }
cd "$user"

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
# run CMD...: exit code in $rc, output in out and err
run() {
    set +e
    "$@" >out 2>err
    rc=$?
    set -e
}
headless="--video=none --speed=max"
program="$prefix/lib/zelmot/zelmot.exe"

[ "$(readlink "$prefix/bin/zelmot")" = ../lib/zelmot/zelmot.exe ] || fail "bin/zelmot is not a link to the program"
run "$prefix/bin/zelmot" $headless --keys=esc@100
[ "$rc" = 0 ] || fail "from another folder: exit $rc: $(cat err)"
[ ! -s out ] && [ ! -s err ] || fail "from another folder: output: $(cat out err)"

# Relative outputs land in the user's folder, not the program's.
run "$prefix/bin/zelmot" $headless --keys=esc@1 --trace=t.jsonl --snapshot-dir=snaps --snapshot-at=exit
[ "$rc" = 0 ] && [ -s t.jsonl ] && [ -f snaps/exit.json ] || fail "relative outputs: exit $rc, $(ls)"
run env ZELMOT_TRACE=t2.jsonl ZELMOT_KEYS=esc@1 "$prefix/bin/zelmot" $headless
[ "$rc" = 0 ] && [ -s t2.jsonl ] || fail "outputs by variable: exit $rc, $(ls)"
[ ! -e "$prefix/lib/zelmot/t.jsonl" ] || fail "an output landed beside the program"

# Through a link on PATH, and with the whole tree moved.
ln -s "$prefix/bin/zelmot" "$scratch/bin/zelmot"
run env PATH="$scratch/bin:$PATH" zelmot $headless --keys=esc@1
[ "$rc" = 0 ] || fail "through a link on PATH: exit $rc: $(cat err)"
mv "$prefix" "$scratch/moved"
run "$scratch/moved/bin/zelmot" $headless --keys=esc@1
[ "$rc" = 0 ] || fail "moved: exit $rc: $(cat err)"
mv "$scratch/moved" "$prefix"

# The user's own folder wins over the program's, as a variable or an option.
run env ZELMOT_DIR="$user" "$prefix/bin/zelmot" $headless --keys=esc@1
[ "$rc" = 2 ] && grep -q "no zelmot.exe in $user " err || fail "ZELMOT_DIR: exit $rc: $(cat err)"
run "$prefix/bin/zelmot" $headless --keys=esc@1 --dir=.
[ "$rc" = 2 ] && grep -q "no zelmot.exe in $user " err || fail "--dir: exit $rc: $(cat err)"
cp "$program" "$user/zelmot.exe"
run env ZELMOT_DIR=/nowhere "$prefix/bin/zelmot" $headless --keys=esc@1 --dir "$user"
[ "$rc" = 0 ] || fail "--dir over ZELMOT_DIR: exit $rc: $(cat err)"

run "$prefix/bin/zelmot" --version
[ "$rc" = 0 ] && head -n 1 out | grep -q '^zelmot [0-9]' || fail "--version: exit $rc: $(cat out err)"

# A config file of the user's: written, then read.
run "$prefix/bin/zelmot" --write-config
conf="$user/.config/zelmot/zelmot.conf"
[ "$rc" = 0 ] && [ -f "$conf" ] || fail "--write-config: exit $rc: $(cat err)"
printf 'video = none\nspeed = max\nkeys = esc@1\ntrace = from-config.jsonl\n' >>"$conf"
run "$prefix/bin/zelmot"
[ "$rc" = 0 ] && [ -s from-config.jsonl ] || fail "the config file: exit $rc: $(cat err)"

# The installed program is the build's without its debug information and
# symbols, and still has its art at the end.
tail -c 28402 "$program" | cmp -s - "$trailer" || fail "the installed zelmot.exe lost its art"
if command -v readelf >/dev/null; then
    readelf -S "$program" | grep -qE '\.(symtab|debug_info)' && fail "the installed zelmot.exe is not stripped"
fi
installed=$(wc -c <"$program")
built=$(wc -c <"$build/zelmot.exe")
# Smaller than the build by at least its debug information; how much smaller
# depends on the build (a sanitizer build keeps far more code).
[ "$installed" -lt "$built" ] || fail "the installed zelmot.exe is $installed bytes, the build's $built"

# The asset tool, the desktop entry, the icons, the docs.
run "$prefix/bin/zelmot-assets" unpack "$program" -o unpacked
[ "$rc" = 0 ] && [ -f unpacked/picture.png ] || fail "zelmot-assets: exit $rc: $(cat err)"
desktop="$prefix/share/applications/zelmot.desktop"
grep -q '^Exec=zelmot$' "$desktop" && grep -q '^Icon=zelmot$' "$desktop" || fail "desktop entry: $(cat "$desktop")"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi
for size in 128 256; do
    icon="$prefix/share/icons/hicolor/${size}x$size/apps/zelmot.png"
    [ "$(head -c 4 "$icon" | tail -c 3)" = PNG ] || fail "no icon $icon"
done
doc="$prefix/share/doc/zelmot"
[ -f "$doc/README.md" ] || fail "no README in share/doc/zelmot"
head -n 1 "$doc/copyright" | grep -q '^Format: .*copyright-format/1.0/$' || fail "no machine-readable copyright file"
gzip -dc "$doc/changelog.gz" | head -n 1 | grep -q '^zelmot (' || fail "no changelog.gz"
# Every link between the installed documents leads to an installed file.
for page in $(cd "$doc" && find . -name '*.md'); do
    for target in $(grep -o '](\([^)#:]*\))' "$doc/$page" | sed 's/^](//; s/)$//'); do
        [ -e "$doc/$(dirname "$page")/$target" ] || fail "$page links to $target, which is not installed"
    done
done
if command -v help2man >/dev/null; then
    manual=$(gzip -dc "$prefix/share/man/man6/zelmot.6.gz")
    for text in ZELMOT_SNAPSHOT_AT 'Exit codes' 'Keys in the window' 'Keys in the terminal' 'Ctrl+F12' 'write\-config'; do
        echo "$manual" | grep -qF -- "$text" || fail "zelmot.6 does not say '$text'"
    done
    # The tool's page states its commands and the limits it reads within.
    for text in unpack 50000000 'regular files' gravity preview; do
        gzip -dc "$prefix/share/man/man1/zelmot-assets.1.gz" | grep -q "$text" || fail "zelmot-assets.1 does not say '$text'"
    done
fi
# The DOS program, when the build made it, under the name it opens.
if [ -f "$build/dos/zelmot.exe" ]; then
    cmp -s "$build/dos/zelmot.exe" "$prefix/share/zelmot/dos/ZELMOT.EXE" || fail "no share/zelmot/dos/ZELMOT.EXE"
fi

exit $failed
