#!/bin/sh
# Installs the build into a scratch prefix with a space in its name and uses
# it as a user would: from another folder, through a link on PATH, with and
# without a folder of the user's own.
# Usage: install_test.sh BUILD_DIR TRAILER
set -eu
# The user's own settings stay out of it.
for variable in $(env | sed -n 's/^\(ZELMOT_[A-Z_]*\)=.*/\1/p'); do unset "$variable"; done
build=$1
trailer=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelmot-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/pre fix"
user="$scratch/some user"
mkdir "$user" "$scratch/bin"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || { cat "$scratch/install.log"; exit 1; }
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

run "$prefix/bin/zelmot" $headless --keys=esc@100
[ "$rc" = 0 ] || fail "from another folder: exit $rc: $(cat err)"
[ ! -s out ] && [ ! -s err ] || fail "from another folder: output: $(cat out err)"

# Relative outputs land in the user's folder, not the program's.
run "$prefix/bin/zelmot" $headless --keys=esc@1 --trace=t.jsonl --snapshot-dir=snaps --snapshot-at=exit
[ "$rc" = 0 ] && [ -s t.jsonl ] && [ -f snaps/exit.json ] || fail "relative outputs: exit $rc, $(ls)"
run env ZELMOT_TRACE=t2.jsonl ZELMOT_KEYS=esc@1 "$prefix/bin/zelmot" $headless
[ "$rc" = 0 ] && [ -s t2.jsonl ] || fail "outputs by variable: exit $rc, $(ls)"
[ ! -e "$prefix/lib/zelmot/t.jsonl" ] || fail "an output landed beside the program"

# Through a link on PATH.
ln -s "$prefix/bin/zelmot" "$scratch/bin/zelmot"
run env PATH="$scratch/bin:$PATH" zelmot $headless --keys=esc@1
[ "$rc" = 0 ] || fail "through a link on PATH: exit $rc: $(cat err)"

# The user's own folder wins over the launcher's, as a variable or an option.
run env ZELMOT_DIR="$user" "$prefix/bin/zelmot" $headless --keys=esc@1
[ "$rc" = 2 ] && grep -q "no zelmot.exe in $user " err || fail "ZELMOT_DIR: exit $rc: $(cat err)"
run "$prefix/bin/zelmot" $headless --keys=esc@1 --dir=.
[ "$rc" = 2 ] && grep -q "no zelmot.exe in $user " err || fail "--dir: exit $rc: $(cat err)"
cp "$prefix/lib/zelmot/zelmot.exe" "$user/zelmot.exe"
run env ZELMOT_DIR=/nowhere "$prefix/bin/zelmot" $headless --keys=esc@1 --dir "$user"
[ "$rc" = 0 ] || fail "--dir over ZELMOT_DIR: exit $rc: $(cat err)"

run "$prefix/bin/zelmot" --version
[ "$rc" = 0 ] && head -n 1 out | grep -q '^zelmot [0-9]' || fail "--version: exit $rc: $(cat out err)"

# The art is still at the end of the installed program.
tail -c 28402 "$prefix/lib/zelmot/zelmot.exe" | cmp -s - "$trailer" || fail "the installed zelmot.exe lost its art"

# The asset tool, the desktop entry, the icons, the docs.
run "$prefix/bin/zelmot-assets" unpack "$prefix/lib/zelmot/zelmot.exe" -o unpacked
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
[ -f "$prefix/share/doc/zelmot/README.md" ] || fail "no README in share/doc/zelmot"
if command -v help2man >/dev/null; then
    grep -q ZELMOT_SNAPSHOT_AT "$prefix/share/man/man6/zelmot.6" || fail "no manual page with the options"
    # The tool's page states its commands and the limits it reads within.
    for text in unpack 50000000 'regular files' gravity preview; do
        grep -q "$text" "$prefix/share/man/man1/zelmot-assets.1" || fail "zelmot-assets.1 does not say '$text'"
    done
fi

exit $failed
