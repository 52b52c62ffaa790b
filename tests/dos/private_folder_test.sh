#!/bin/sh
# The DOS cases and the hostile-environment asset cases run from a checkout
# inside a folder that only its owner may enter (mode 0700, like /root or
# any mktemp -d folder), with a space in its path, and with the temporary
# folder in there too.  What the suite hands to another user (as root,
# DOSBox runs as nobody for the read-only case) must not have to be reached
# through such a folder.
#   private_folder_test.sh SOURCE DOS_IMAGE HOST_PROGRAM TRAILER RUN_EXE HOSTILE_TESTS
# RUN_EXE is the program with its trailer, HOSTILE_TESTS the hostile tests'
# executable ("" when not built).
set -eu
source=$1
image=$2
host=$3
trailer=$4
run_exe=$5
hostile=$6

fail() { echo "FAIL: $*" >&2; exit 1; }

private=$(mktemp -d)
trap 'chmod -R u+rwx "$private" 2>/dev/null; rm -rf "$private"' EXIT
chmod 700 "$private"

# The parts of a clone and of its build the cases use, copied in.
clone="$private/zelmot clone"
build="$clone/build here"
mkdir -p "$clone/tests/dos" "$build/dos" "$private/tmp"
cp "$source/tests/dos/dos_test.sh" "$source/tests/dos/dosbox_run.sh" "$clone/tests/dos/"
elf=${image%.img}.elf
cp "$image" "${image%.img}-without-fpu.img" "$build/dos/"
[ ! -f "$elf" ] || cp "$elf" "$build/dos/"
cp "$host" "$build/zelmot"
cp "$trailer" "$build/trailer.bin"
export TMPDIR="$private/tmp"

for case in read-only not-found short-file no-coprocessor; do
    sh "$clone/tests/dos/dos_test.sh" "$case" "$build/dos/$(basename "$image")" "$build/zelmot" \
        "$build/trailer.bin" "$build/tests/dos/work" || fail "dos case $case in $private"
done

if [ -n "$hostile" ]; then
    cp "$run_exe" "$build/zelmot.exe"
    ZELMOT_HOSTILE_PROGRAM="$build/zelmot.exe" ZELMOT_HOSTILE_TRAILER="$build/trailer.bin" \
        "$hostile" --gtest_filter='Hostile/AssetFile.*:MalformedSettings.*' --gtest_brief=1 ||
        fail "hostile cases in $private"
fi
echo "ok: the DOS and hostile cases from a private folder"
