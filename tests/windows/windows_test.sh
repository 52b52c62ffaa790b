#!/bin/sh
# The Windows program under wine beside the native one:
#   windows_test.sh setup SOURCE_DIR DEPS_DIR BUILD_DIR TRAILER FONTS
#   windows_test.sh CASE WINDOWS_EXE NATIVE_EXE ART_DIR
# Each case runs in a scratch folder of its own with a wine prefix of its
# own there, ended with its wineserver.
set -eu
case_name=$1
shift

fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$case_name" = setup ]; then
    source=$1 deps=$2 out=$3 trailer=$4 fonts=${5:-}
    "$source/cmake/deps/build.sh" windows "$deps/windows"
    cmake -S "$source" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DZELMOT_WINDOWS_PREFIX="$deps/windows" -DZELMOT_WINDOWS_TRAILER="$trailer" \
        -DZELMOT_FONT_SOURCE="$fonts" >"$out.log" 2>&1 || { cat "$out.log"; fail "configuring the Windows build"; }
    cmake --build "$out" -j "${JOBS:-4}" --target all windows_zip || fail "building the Windows program"
    exit 0
fi

absolute() { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }
win_exe=$(absolute "$1") native_exe=$(absolute "$2")
win_build=$(dirname "$win_exe") native_build=$(dirname "$native_exe")
art=$(absolute "$3")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelmot-windows.XXXXXX")
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
cd "$scratch"

start_wine() { wine wineboot --init >/dev/null 2>&1 || fail "wine cannot make a prefix"; }

# run SIDE FOLDER [VAR=VALUE...]: the program of that side (lin, win) as
# zelmot.exe in FOLDER, headless and at full speed, with the variables
# given; out, err and rc land in FOLDER.
run() {
    run_side=$1 run_folder=$2
    shift 2
    if [ "$run_side" = lin ]; then program=./zelmot.exe; else program="wine zelmot.exe"; fi
    set +e
    (cd "$run_folder" && env ZELMOT_VIDEO=none ZELMOT_SPEED=max "$@" $program >out 2>err </dev/null)
    echo $? >"$run_folder/rc"
    set -e
}

# Two folders, lin and win, each with its own program.
two_folders() {
    rm -rf lin win
    mkdir lin win
    cp "$native_exe" lin/zelmot.exe
    cp "$win_exe" win/zelmot.exe
}

# The trace without the asset file's length and seek positions, which
# follow the file's size (the programs differ; the trailer does not).
trace_body() { grep -v -e '"ev":"length"' -e '"ev":"seek"' "$1"; }

# The report with its code address, which is the program's own.
report() { sed 's/ at [0-9A-F]\{4\}:[0-9A-F]\{4\}\./ at ADDR./' "$1"; }

case $case_name in
imports)
    dlls=$(x86_64-w64-mingw32-objdump -p "$win_exe" | awk '/DLL Name:/ { print $3 }')
    [ -n "$dlls" ] || fail "no imports read from $win_exe"
    bad=""
    for dll in $dlls; do
        # Windows' own; anything else (SDL2.dll, libpng16.dll, zlib1.dll,
        # libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll) would
        # have to travel beside the program.
        case $(echo "$dll" | tr 'A-Z' 'a-z') in
        kernel32.dll | user32.dll | gdi32.dll | winmm.dll | advapi32.dll | shell32.dll | ole32.dll | \
            msvcrt.dll | ucrtbase.dll | api-ms-win-*) ;;
        *) bad="$bad $dll" ;;
        esac
    done
    echo "imports:" $dlls
    [ -z "$bad" ] || fail "imports DLLs that are not Windows' own:$bad"
    x86_64-w64-mingw32-objdump -f "$win_exe" | grep -q 'file format pei-x86-64' || fail "not a 64-bit Windows program"
    ;;
trailer)
    tail -c 28402 "$win_exe" >win.tail
    tail -c 28402 "$native_exe" >lin.tail
    cmp win.tail lin.tail || fail "the last 28402 bytes differ from the native program's"
    ;;
headless)
    start_wine
    two_folders
    # The scripted runs: every mode change and the exit, two frames.
    for keys in esc@200 esc@14; do
        for side in lin win; do
            rm -rf $side/d $side/t.jsonl
            run $side $side ZELMOT_KEYS=$keys ZELMOT_TRACE=t.jsonl ZELMOT_SNAPSHOT_DIR=d ZELMOT_SNAPSHOT_AT=mode,exit,14,200
            [ "$(cat $side/rc)" = 0 ] || { cat $side/err; fail "$side: esc run ended with $(cat $side/rc)"; }
        done
        for name in frame-000014 exit mode-1 mode-2; do
            [ -f lin/d/$name.vram ] || fail "the native run wrote no $name snapshot ($keys)"
        done
        if [ $keys = esc@200 ]; then [ -f lin/d/frame-000200.vram ] || fail "no frame-000200 snapshot"; fi
        diff -r lin/d win/d || fail "the snapshots differ ($keys)"
        trace_body lin/t.jsonl >lin.trace
        trace_body win/t.jsonl >win.trace
        [ -s lin.trace ] || fail "the native run wrote no trace"
        cmp lin.trace win.trace || { diff lin.trace win.trace | head -20; fail "the traces differ ($keys)"; }
        cmp lin/out win/out || fail "standard output differs ($keys)"
        echo "$keys: $(ls lin/d | wc -l) snapshot files and $(wc -l <lin.trace) trace lines the same"
    done
    ;;
exit-codes)
    start_wine
    # name|expected|what is done in the folder first|settings
    while IFS='|' read -r name expected prepare settings; do
        [ -n "$name" ] || continue
        two_folders
        for side in lin win; do
            (cd $side && eval "$prepare")
            # shellcheck disable=SC2086 # the settings are words
            run $side $side $settings
        done
        for side in lin win; do
            [ "$(cat $side/rc)" = "$expected" ] || { cat $side/err; fail "$name: $side ended with $(cat $side/rc), not $expected"; }
        done
        report lin/out >lin.out
        report win/out >win.out
        cmp lin.out win.out || { od -c lin.out | head; od -c win.out | head; fail "$name: the reports differ"; }
        # The help line names the folder the host's way (wine's drive Z: is /).
        sed "s|Z:$scratch/win|FOLDER|g" win/err >win.err
        sed "s|$scratch/lin|FOLDER|g" lin/err >lin.err
        cmp lin.err win.err || { cat lin.err win.err; fail "$name: standard error differs"; }
        echo "$name: $expected, $(head -c 40 win.out)"
    done <<'CASES'
esc|0||ZELMOT_KEYS=esc@5
missing|2|mkdir e|ZELMOT_KEYS=esc@5 ZELMOT_DIR=e
read-only|5|chmod a-w zelmot.exe|ZELMOT_KEYS=esc@5
short|100|mkdir s && head -c 1000 zelmot.exe >s/zelmot.exe|ZELMOT_KEYS=esc@5 ZELMOT_DIR=s
heap|203||ZELMOT_KEYS=esc@5 ZELMOT_HEAP=191999
ctrl-break|255||ZELMOT_KEYS=ctrl-break@3,esc@5
bad-setting|64||ZELMOT_SPEED=warp
CASES
    ;;
unicode)
    start_wine
    two_folders
    folder="Zelmöt Ünïcode"
    # The art found beside the program in a folder with such a name, and
    # the outputs written there.
    mkdir "$folder"
    mv win/zelmot.exe "$folder/zelmot.exe"
    run win "$folder" ZELMOT_KEYS=esc@14 ZELMOT_SNAPSHOT_DIR=snaps ZELMOT_SNAPSHOT_AT=14 "ZELMOT_TRACE=$folder.jsonl"
    [ "$(cat "$folder/rc")" = 0 ] || { cat "$folder/err"; fail "the run in \"$folder\" ended with $(cat "$folder/rc")"; }
    run lin lin ZELMOT_KEYS=esc@14 ZELMOT_SNAPSHOT_DIR=snaps ZELMOT_SNAPSHOT_AT=14
    diff -r lin/snaps "$folder/snaps" || fail "the snapshots in \"$folder\" differ"
    [ -s "$folder/$folder.jsonl" ] || fail "no trace named \"$folder.jsonl\""
    # Named from outside, by the folder's name.
    mkdir other
    cp "$folder/zelmot.exe" other/zelmot.exe
    run win other ZELMOT_KEYS=esc@5 "ZELMOT_DIR=../$folder"
    [ "$(cat other/rc)" = 0 ] || { cat other/err; fail "ZELMOT_DIR=\"../$folder\" ended with $(cat other/rc)"; }
    ;;
tools)
    start_wine
    two_folders
    # Your own intro made on Windows: the same fit as the native tool's,
    # from a PNG and from a JPEG, and a program that plays it.
    for side in lin win; do cp "$art/picture.png" "$art/coffee.jpg" $side/; done
    for picture in coffee.jpg picture.png; do
        (cd win && wine "$win_build/tools/zelmot-assets.exe" fit $picture --program zelmot.exe -o mine.exe >fit.out 2>&1) ||
            { cat win/fit.out; fail "zelmot-assets.exe fit $picture failed"; }
        (cd lin && "$native_build/tools/zelmot-assets" fit $picture --program zelmot.exe -o mine.exe >fit.out 2>&1) ||
            { cat lin/fit.out; fail "the native fit of $picture failed"; }
        tail -c 28402 win/mine.exe >win.tail
        tail -c 28402 lin/mine.exe >lin.tail
        cmp win.tail lin.tail || fail "the fits of $picture differ"
    done
    mkdir win/mine lin/mine
    mv win/mine.exe win/mine/zelmot.exe
    mv lin/mine.exe lin/mine/zelmot.exe
    run win win/mine ZELMOT_KEYS=esc@14 ZELMOT_SNAPSHOT_DIR=d ZELMOT_SNAPSHOT_AT=14
    run lin lin/mine ZELMOT_KEYS=esc@14 ZELMOT_SNAPSHOT_DIR=d ZELMOT_SNAPSHOT_AT=14
    [ "$(cat win/mine/rc)" = 0 ] || { cat win/mine/err; fail "the fitted program ended with $(cat win/mine/rc)"; }
    diff -r lin/mine/d win/mine/d || fail "the fitted programs' snapshots differ"
    (cd win && wine "$win_build/tools/zelmot-assets.exe" --version) | grep -q '^built with: fit' ||
        fail "zelmot-assets.exe was built without fit"
    ;;
zip)
    zip="$win_build/zelmot-windows.zip"
    [ -f "$zip" ] || fail "no $zip"
    mkdir unpacked
    (cd unpacked && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
    [ "$(ls unpacked | sort | tr '\n' ' ')" = "README.txt zelmot-assets.exe zelmot.exe " ] ||
        fail "the zip holds $(ls unpacked)"
    cmp unpacked/zelmot.exe "$win_exe" || fail "the zip's zelmot.exe is not the program built"
    cmp unpacked/zelmot-assets.exe "$win_build/tools/zelmot-assets.exe" || fail "the zip's zelmot-assets.exe differs"
    # Every line ends CR LF.
    lines=$(wc -l <unpacked/README.txt)
    crlf=$(grep -c "$(printf '\r')\$" unpacked/README.txt || true)
    [ "$lines" -gt 5 ] && [ "$lines" = "$crlf" ] || fail "README.txt: $crlf of $lines lines end CR LF"
    ;;
*) fail "unknown case $case_name" ;;
esac
echo "ok: $case_name"
