#!/bin/sh
# The Windows and web builds' libraries, proved by the probe against the
# native build's:
#   cross_test.sh setup windows|web SOURCE_DIR DEPS_DIR PROBE_BUILD_DIR
#   cross_test.sh windows-imports PROBE_BUILD_DIR
#   cross_test.sh windows-same|web-same NATIVE_PROBE PROBE_BUILD_DIR ART_DIR
# setup builds the libraries (cmake/deps/build.sh, nothing when they are
# built) and the probe for that target.  The -same cases run every library
# natively and under wine or Node.js on the same inputs and compare the
# files byte for byte: JPEG and PNG pixels, PNG files written with the same
# settings, and a GIF.
set -eu
case_name=$1
shift

fail() { echo "FAIL: $*" >&2; exit 1; }

case $case_name in
setup)
    target=$1 source=$2 deps=$3 out=$4
    "$source/cmake/deps/build.sh" "$target" "$deps/$target"
    sed 's/^/  /' "$deps/$target/versions.txt" "$deps/$target/build-times.txt"
    if [ "$target" = windows ]; then
        cmake -S "$source/tests/cross/probe" -B "$out" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64.cmake" -DZELMOT_WINDOWS_PREFIX="$deps/windows" >"$out.log" 2>&1 ||
            { cat "$out.log"; fail "configuring the Windows probe"; }
    else
        export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
        emcmake cmake -S "$source/tests/cross/probe" -B "$out" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_FIND_ROOT_PATH="$deps/web" >"$out.log" 2>&1 ||
            { cat "$out.log"; fail "configuring the wasm probe"; }
    fi
    cmake --build "$out" || fail "building the $target probe"
    exit 0
    ;;
windows-imports)
    probe=$1/probe.exe
    dlls=$(x86_64-w64-mingw32-objdump -p "$probe" | awk '/DLL Name:/ { print $3 }')
    [ -n "$dlls" ] || fail "no imports read from $probe"
    bad=""
    for dll in $dlls; do
        # Windows' own; anything else (zlib1.dll, libpng16.dll, libgcc_s_seh-1.dll,
        # libwinpthread-1.dll, libstdc++-6.dll) would have to travel with it.
        case $(echo "$dll" | tr 'A-Z' 'a-z') in
        kernel32.dll | user32.dll | gdi32.dll | winmm.dll | advapi32.dll | shell32.dll | ole32.dll | \
            oleaut32.dll | msvcrt.dll | ws2_32.dll | bcrypt.dll | ntdll.dll | windowscodecs.dll | api-ms-win-*) ;;
        *) bad="$bad $dll" ;;
        esac
    done
    echo "imports:" $dlls
    [ -z "$bad" ] || fail "imports DLLs that are not Windows' own:$bad"
    exit 0
    ;;
windows-same | web-same) ;;
*) fail "unknown case $case_name" ;;
esac

# Absolute, since the runs happen in the scratch folder.
absolute() { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }
native_probe=$(absolute "$1") build=$(absolute "$2") art=$(absolute "$3")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelmot-cross.XXXXXX")
[ -d "$scratch" ] || fail "no scratch folder"
keep=
cleanup() {
    status=$?
    if [ "$case_name" = windows-same ] && [ -d "$scratch/prefix" ]; then
        WINEPREFIX=$scratch/prefix wineserver -k 2>/dev/null || true
        rm -rf "$scratch/prefix"
    fi
    if [ "$status" = 0 ] && [ -z "$keep" ]; then rm -rf "$scratch"; else echo "left in $scratch" >&2; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ "$case_name" = windows-same ]; then
    platform="Windows (wine)"
    export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
    # The prefix first, so that its messages stay out of the probe's.
    wine wineboot --init >"$scratch/wineboot.log" 2>&1 || { cat "$scratch/wineboot.log"; fail "wineboot"; }
    cross() { wine "$build/probe.exe" "$@"; }
else
    platform="wasm (Node.js)"
    cross() { node "$build/probe.js" "$@"; }
fi
native() { "$native_probe" "$@"; }

cd "$scratch"
cp "$art/coffee.jpg" "$art/picture.png" .
mkdir native cross

# One command on one side (native or cross), with "@" standing for that
# side's copy of the output file.
on() {
    side=$1 output=$2
    shift 2
    n=$#
    while [ "$n" -gt 0 ]; do
        argument=$1
        shift
        [ "$argument" != @ ] || argument=$side/$output
        set -- "$@" "$argument"
        n=$((n - 1))
    done
    "$side" "$@" >"$side/out.txt" 2>"$side/err.txt" || { cat "$side/err.txt" >&2; fail "$side: $*"; }
    tr -d '\r' <"$side/out.txt" >"$side/out.unix"
}
differences=0
differ() {
    echo "DIFFERENT: $*"
    differences=$((differences + 1))
}
# The command on both sides: the files it writes, and what it says, must be
# the same.
both() {
    what=$1 output=$2
    shift 2
    on native "$output" "$@"
    on cross "$output" "$@"
    if [ "$output" = - ]; then
        ! cmp -s native/out.unix cross/out.unix || echo "same: $what"
    elif cmp "native/$output" "cross/$output" >cmp.txt 2>&1; then
        echo "same: $what ($(wc -c <"native/$output") bytes)"
    else
        differ "$what: $(cat cmp.txt)"
    fi
    cmp -s native/out.unix cross/out.unix || { differ "$what: what it says"; diff native/out.unix cross/out.unix || true; }
    sed 's/^/    /' native/out.unix
}

echo "native against $platform:"
on native - versions
on cross - versions
if [ "$case_name" = web-same ]; then
    # The page has no GIF library.
    grep -v '^giflib' native/out.unix >native/versions.txt || true
else
    cp native/out.unix native/versions.txt
fi
if cmp -s native/versions.txt cross/out.unix; then echo "same: library versions"; else
    differ "library versions"
    diff native/versions.txt cross/out.unix || true
fi
sed 's/^/    /' native/versions.txt

both "zlib round trip" - zlib
both "JPEG pixels, coffee.jpg" coffee.pam jpeg-decode coffee.jpg @
both "PNG pixels, picture.png" picture.pam png-decode picture.png @
# The encoders get the native decoders' pixels, so that only they can make
# a difference.
cp native/coffee.pam coffee-in.pam
cp native/picture.pam picture-in.pam
both "PNG file of picture.png's pixels" picture-out.png png-encode picture-in.pam @
both "PNG file of coffee.jpg's pixels" coffee-out.png png-encode coffee-in.pam @
if [ "$case_name" = windows-same ]; then
    both "GIF file written and read back" generated.gif gif-write @
fi

if [ "$differences" != 0 ]; then
    keep=1
    fail "$differences results differ between native and $platform"
fi
echo "all the same"
