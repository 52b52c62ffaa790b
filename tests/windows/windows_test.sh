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
here=$(cd "$(dirname "$0")" && pwd)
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
        # and says how Windows makes a file writable.
        sed -e "s|Z:$scratch/win|FOLDER|g" -e 's|(attrib -r zelmot.exe makes|(chmod u+w makes|' win/err >win.err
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
window)
    for tool in Xvfb xdotool import convert identify python3; do
        command -v $tool >/dev/null || { echo "skipped: needs $tool (xvfb, xdotool, imagemagick)"; exit 0; }
    done
    # window_run: the whole case, in a subshell, on an X server of its own.
    window_run() {
        # An X server of its own, away from the low numbers other suites and
        # desktops take: a display number picked at random, another if taken.
        xvfb=""
        # (The scratch folder stays for another attempt.)
        trap 'if [ -n "$xvfb" ]; then kill $xvfb 2>/dev/null; fi; wineserver -k 2>/dev/null || true' EXIT
        for _ in $(seq 1 20); do
            number=$(( $(od -An -N2 -tu2 /dev/urandom) % 800 + 200 ))
            rm -f display
            Xvfb :$number -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>display >/dev/null 2>&1 &
            xvfb=$!
            until [ -s display ] || ! kill -0 $xvfb 2>/dev/null; do sleep 0.1; done
            [ -s display ] && break
            wait $xvfb 2>/dev/null || true
            xvfb=""
        done
        [ -n "$xvfb" ] || fail "Xvfb did not start"
        # A failure with our X server gone is no fault of the program's.
        fail() {
            kill -0 $xvfb 2>/dev/null || : >"$scratch/xvfb-gone"
            echo "FAIL: $*" >&2
            exit 1
        }
        DISPLAY=:$(cat display)
        export DISPLAY
        start_wine
        two_folders
        # waits: TITLE-PATTERN, for the window's title, or a file's name with -f
        window=""
        wait_for() {
            for _ in $(seq 1 600); do
                if [ "$1" = -f ]; then
                    [ -s "$2" ] && return 0
                else
                    window=$(xdotool search --name '^Zelmot' 2>/dev/null | head -1)
                    [ -n "$window" ] && case "$(xdotool getwindowname "$window" 2>/dev/null)" in $1) return 0 ;; esac
                fi
                kill -0 "$zelmot" 2>/dev/null || return 1
                sleep 0.1
            done
            return 1
        }
        press() {
            xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
            xdotool key "$@" 2>/dev/null
        }
        # No keys scripted: the window holds the credits for a key.
        (cd win && exec wine zelmot.exe --capture-dir=cap --snapshot-dir=d --snapshot-at=exit >out 2>err </dev/null) &
        zelmot=$!
        wait_for 'Zelmot' || { cat win/err; fail "no window titled Zelmot"; }
        # Paused, the picture holds still: the window shows it, sharp and 4:3.
        # The intro starts in a text mode: paused again until its picture shows.
        shots=0
        size=""
        while [ "$size" != 320x200 ]; do
            [ $shots -lt 50 ] || fail "no screenshot of the picture in $shots tries"
            press Pause
            wait_for 'Zelmot (paused)' || fail "Pause did not pause (title: $(xdotool getwindowname "$window"))"
            press ctrl+F5
            shots=$((shots + 1))
            shot=win/cap/zelmot-$(printf %04d $shots).png
            wait_for -f $shot || { cat win/err; fail "Ctrl+F5 wrote no screenshot"; }
            size=$(identify -format %wx%h $shot)
            if [ "$size" = 320x200 ]; then
                geometry=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ { print $2 }')
                [ "$geometry" = 960x720 ] || fail "the window is $geometry, not 960x720 (three times 320x240)"
                import -window "$window" -depth 8 rgb:shown.rgb
                convert $shot -depth 8 rgb:picture.rgb
                differ=$(python3 "$here/window_shows.py" shown.rgb 960 720 picture.rgb 320 200)
                [ "$differ" = 0 ] || fail "the window shows another picture than its screenshot ($differ pixels differ)"
            fi
            press Pause
            wait_for 'Zelmot' || fail "Pause did not resume"
        done
        # The titles say what the hotkeys changed.
        press ctrl+F12
        wait_for 'Zelmot (max speed)' || fail "Ctrl+F12: the title is $(xdotool getwindowname "$window")"
        press ctrl+F12
        wait_for 'Zelmot' || fail "Ctrl+F12 again: the title is $(xdotool getwindowname "$window")"
        press ctrl+shift+F5
        wait_for 'Zelmot (recording)' || fail "Ctrl+Shift+F5: the title is $(xdotool getwindowname "$window")"
        press ctrl+shift+F5
        recording=win/cap/zelmot-$(printf %04d $((shots + 1))).gif
        wait_for -f $recording || { cat win/err; fail "Ctrl+Shift+F5 twice kept no recording"; }
        [ "$(head -c 6 $recording)" = GIF89a ] || fail "the recording is no GIF"
        wait_for 'Zelmot' || fail "the title still says recording"
        shots=$((shots + 1))
        # Esc fades to the credits, held until a key.  Held down: the intro
        # looks at the key as it is now, and one let go while it is still
        # drawing is not seen.
        xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
        xdotool keydown Escape 2>/dev/null
        wait_for "Zelmot (any key closes)" || { cat win/err; fail "Esc did not lead to the hold (title: $(xdotool getwindowname "$window"), $shots shots)"; }
        xdotool keyup Escape 2>/dev/null
        press ctrl+F5
        shot=win/cap/zelmot-$(printf %04d $((shots + 1))).png
        wait_for -f $shot || fail "Ctrl+F5 in the hold wrote no screenshot"
        cmp $shot win/d/exit.png || fail "the screenshot of the credits is not the exit snapshot's picture"
        press space
        wait "$zelmot" && status=0 || status=$?
        [ $status = 0 ] || { cat win/err; fail "the run ended with $status after the hold, not 0"; }
        # Alt+Enter fills the screen; closing the window switches the machine off.
        (cd win && exec wine zelmot.exe >out 2>err </dev/null) &
        zelmot=$!
        wait_for 'Zelmot' || fail "no window the second time"
        press alt+Return
        for _ in $(seq 1 100); do
            geometry=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ { print $2 }')
            [ "$geometry" = 1280x1024 ] && break
            sleep 0.1
        done
        [ "$geometry" = 1280x1024 ] || fail "Alt+Enter: the window is $geometry, not the screen's 1280x1024"
        press alt+F4
        wait "$zelmot" && status=0 || status=$?
        [ $status = 255 ] || { cat win/err; fail "closing the window ended the run with $status, not 255"; }
    }
    # Another suite that ends every Xvfb on the machine may end ours too:
    # the case is run once more then, on a new one.
    for attempt in 1 2; do
        rm -rf lin win shown.rgb picture.rgb display
        if (window_run); then break; fi
        [ -f xvfb-gone ] && [ $attempt = 1 ] || exit 1
        echo "the X server was ended from outside: once more"
        rm -f xvfb-gone
    done
    ;;
console)
    command -v tmux >/dev/null || { echo "skipped: needs tmux"; exit 0; }
    start_wine
    two_folders
    socket="$scratch/tmux"
    tmux_() { tmux -S "$socket" "$@"; }
    trap 'tmux -S "$socket" kill-server 2>/dev/null; cleanup' EXIT
    # run_console NAME: the program in a console in a tmux pane, its exit
    # code and the terminal's settings before and after in NAME.*
    run_console() {
        tmux_ new-session -d -s "$1" -x 100 -y 40 \
            "cd '$scratch/win' && stty -g >'$scratch/$1.before'; env -u DISPLAY wine zelmot.exe --video=terminal; \
             echo \$? >'$scratch/$1.rc'; stty -g >'$scratch/$1.after'; sleep 600"
    }
    pane() { tmux_ capture-pane -p -t "$1"; }
    # waits: until the pane shows TEXT (grep -F), or the file NAME.rc is there
    wait_pane() {
        for _ in $(seq 1 600); do
            if [ "$2" = -rc ]; then [ -s "$scratch/$1.rc" ] && return 0
            else pane "$1" | grep -qF "$2" && return 0; fi
            sleep 0.1
        done
        return 1
    }
    # The picture in half blocks; Esc (held long enough to be seen) fades
    # to the credits, which stay on the console: exit 0.
    run_console esc
    wait_pane esc "▀▀▀▀" || { pane esc; fail "no half blocks in the console"; }
    # The intro looks at the keyboard once its picture is drawn: Esc again
    # until the credits come.
    escape_until_credits() {
        for _ in $(seq 1 60); do
            tmux_ send-keys -t "$1" Escape
            for _ in $(seq 1 10); do
                pane "$1" | grep -qF "Code By" && return 0
                [ -s "$scratch/$1.rc" ] && return 0
                sleep 0.1
            done
        done
        return 1
    }
    escape_until_credits esc || { pane esc; fail "Esc did not lead to the credits"; }
    wait_pane esc -rc || { pane esc; fail "the run did not end after the credits"; }
    [ "$(cat esc.rc)" = 0 ] || fail "the Esc run ended with $(cat esc.rc), not 0"
    pane esc | grep -qF "UFO:s are here!" || { pane esc; fail "the credits did not stay on the console"; }
    cmp esc.before esc.after || fail "the terminal's settings were not put back after Esc"
    # Ctrl-C as Ctrl-Break: taken at the next console output, ^C, 255.
    run_console break
    wait_pane break "▀▀▀▀" || fail "no half blocks the second time"
    tmux_ send-keys -t break C-c
    escape_until_credits break || true
    wait_pane break -rc || { pane break; fail "Ctrl-C did not end the run"; }
    [ "$(cat break.rc)" = 255 ] || fail "the Ctrl-C run ended with $(cat break.rc), not 255"
    cmp break.before break.after || fail "the terminal's settings were not put back after Ctrl-C"
    ;;
config)
    start_wine
    two_folders
    # The user's config file is %APPDATA%\zelmot\zelmot.conf: written with
    # every setting at its default, kept when there, read at the start.
    (cd win && wine zelmot.exe --write-config >out 2>err) || { cat win/err; fail "--write-config failed"; }
    grep -q 'AppData/Roaming/zelmot/zelmot.conf' win/err || { cat win/err; fail "--write-config wrote elsewhere"; }
    conf=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Roaming/zelmot/zelmot.conf' | head -1)
    [ -s "$conf" ] || fail "no config file in the prefix's AppData"
    if (cd win && wine zelmot.exe --write-config >out 2>err); then fail "--write-config replaced the file"; fi
    printf 'video = none\nspeed = max\nkeys = esc@5\nsnapshot-dir = from-config\nsnapshot-at = exit\n' >>"$conf"
    (cd win && wine zelmot.exe >out 2>err </dev/null) || { cat win/err; fail "the run with the config file's settings failed"; }
    [ -f win/from-config/exit.vram ] || fail "the config file's snapshot settings were not taken"
    # An option wins over the file.
    (cd win && wine zelmot.exe --snapshot-dir=from-option >out 2>err </dev/null) || fail "the run with an option failed"
    [ -f win/from-option/exit.vram ] || fail "the option did not win over the config file"
    ;;
*) fail "unknown case $case_name" ;;
esac
echo "ok: $case_name"
