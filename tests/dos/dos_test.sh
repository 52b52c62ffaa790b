#!/bin/sh
# The DOS build in DOSBox, judged by the files it leaves.
#   dos_test.sh CASE DOS_IMAGE HOST_PROGRAM TRAILER WORK_DIR
# DOS_IMAGE is the scripted test image without its trailer (for the
# user-program case the program a user gets), HOST_PROGRAM the host build
# without its trailer; both get TRAILER appended here.  Exit 77: skip.
set -eu
case_name=$1
image=$2
host=$3
trailer=$4
here=$(cd "$(dirname "$0")" && pwd)
run="$here/dosbox_run.sh"

# A folder of this run's own, so that two runs never meet; kept when the
# case fails, for a look at what DOSBox left.
mkdir -p "$5"
work=$(mktemp -d "$5/$case_name-XXXXXX")
chmod 777 "$work"
xvfb=
scratch=
cleanup() {
    status=$?
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    [ -z "$scratch" ] || rm -rf "$scratch"
    if [ "$status" = 0 ] || [ "$status" = 77 ]; then rm -rf "$work"; else echo "left in $work" >&2; fi
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# A fresh DOS folder holding ZELMOT.EXE (image + trailer).
dos_folder() {
    mkdir -p "$work/$1"
    chmod 777 "$work/$1"
    cat "$image" "$trailer" > "$work/$1/ZELMOT.EXE"
}

# The host build in its own folder, with the same keys.
host_run() {
    folder=$work/host-$1
    shift
    mkdir -p "$folder"
    cat "$host" "$trailer" > "$folder/zelmot.exe"
    chmod 755 "$folder/zelmot.exe"
    (cd "$folder" && env ZELMOT_VIDEO=none ZELMOT_SPEED=max ZELMOT_SNAPSHOT_DIR=snap "$@" ./zelmot.exe \
        > stdout.txt 2> stderr.txt) || true
}

expect_code() {
    [ "$1" = "$2" ] || fail "exit code $1, expected $2"
}

same() {
    cmp -s "$1" "$2" || fail "$1 and $2 differ"
}

# Row ROW (1-based) of a text-memory snapshot as characters, blanks trimmed.
text_row() {
    od -An -v -tu1 -j $((($2 - 1) * 160)) -N 160 "$1" |
        awk '{ for (i = 1; i <= NF; i++) { if (n % 2 == 0) printf "%c", $i; n++ } }' |
        sed 's/ *$//'
}

# The report's offset must be where the failing call returns to: the
# instruction after a call of FUNCTION in the linked program.
check_return_address() {
    report_line=$1
    function=$2
    offset=$(printf '%s\n' "$report_line" | sed -n 's/.* at 0000:\([0-9A-F]\{4\}\)\.$/\1/p')
    [ -n "$offset" ] || fail "no report in \"$report_line\""
    elf=${image%.img}.elf
    [ -f "$elf" ] || return 0
    objdump -d -C -M i8086 "$elf" |
        awk -v f="<$function" -v want="$(printf '%x' "0x$offset")" '
            called { split($1, a, ":"); if (a[1] == want) found = 1; called = 0 }
            /call/ && index($0, f) { called = 1 }
            END { exit found ? 0 : 1 }' ||
        fail "0000:$offset is not the return address of a call of $function"
}

case $case_name in
snapshots)
    # Same keys, same frames: graphics memory and colour table byte for byte,
    # and the loading and credits screens in text memory.
    keys=esc@200
    at=mode,exit,1,2,14,100,200,201,230,266
    dos_folder dos
    code=$("$run" "$work/dos" ZELMOT.EXE ZELMOT_KEYS=$keys ZELMOT_SNAPSHOT_DIR=SNAP ZELMOT_SNAPSHOT_AT=$at)
    expect_code "$code" 0
    host_run snap ZELMOT_KEYS=$keys ZELMOT_SNAPSHOT_AT=$at
    for frame in 1 2 14 100 200 201 230 266; do
        tag=$(printf 'frame-%06d' "$frame")
        name=$(printf 'F%07d' "$frame")
        same "$work/host-snap/snap/$tag.vram" "$work/dos/SNAP/$name.VRM"
        same "$work/host-snap/snap/$tag.dac" "$work/dos/SNAP/$name.DAC"
    done
    # Before the switch to graphics: the 80 x 50 loading screen with its dots.
    same "$work/host-snap/snap/mode-2.text" "$work/dos/SNAP/MODE2.TXM"
    same "$work/host-snap/snap/exit.text" "$work/dos/SNAP/EXIT.TXM"
    [ ! -f "$work/dos/SNAP/F0000267.VRM" ] || fail "a frame past the end"
    ;;
not-found)
    # Started under another name: no zelmot.exe in the current directory.
    dos_folder dos
    mv "$work/dos/ZELMOT.EXE" "$work/dos/OTHER.EXE"
    code=$("$run" "$work/dos" OTHER.EXE ZELMOT_SNAPSHOT_DIR=SNAP ZELMOT_SNAPSHOT_AT=exit)
    expect_code "$code" 2
    line=$(text_row "$work/dos/SNAP/EXIT.TXM" 25)
    case $line in
    "                             Creating connectionRuntime error 002 at 0000:"????.) ;;
    *) fail "row 25 is \"$line\"" ;;
    esac
    check_return_address "$line" OpenFile
    ;;
read-only)
    # Opened for reading and writing, so a read-only file is refused.  Root
    # may write anything: then DOSBox runs as nobody, in a folder of its own
    # in the temporary folder, since nobody may not be able to reach the
    # build folder (a clone under /root or any other private folder).
    if [ "$(id -u)" = 0 ]; then
        command -v setpriv > /dev/null || { echo "SKIP: root without setpriv"; exit 77; }
        as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
        scratch=
        for root in "${TMPDIR:-/tmp}" /tmp; do
            scratch=$(mktemp -d "$root/zelmot-dos-read-only-XXXXXX") || continue
            mkdir "$scratch/dos"
            chown -R 65534:65534 "$scratch"
            as_nobody test -w "$scratch/dos" && break
            rm -rf "$scratch"
            scratch=
        done
        [ -n "$scratch" ] || fail "no folder in the temporary folder that nobody can reach"
        cp "$run" "$scratch/dosbox_run.sh"
        chmod 755 "$scratch/dosbox_run.sh"
        cat "$image" "$trailer" > "$scratch/dos/ZELMOT.EXE"
        chmod 444 "$scratch/dos/ZELMOT.EXE"
        code=$(as_nobody "$scratch/dosbox_run.sh" "$scratch/dos" ZELMOT.EXE \
            ZELMOT_SNAPSHOT_DIR=SNAP ZELMOT_SNAPSHOT_AT=exit) || true
        # What it left, kept with the other cases' results.
        cp -R "$scratch/." "$work/"
    else
        dos_folder dos
        chmod 444 "$work/dos/ZELMOT.EXE"
        code=$("$run" "$work/dos" ZELMOT.EXE ZELMOT_SNAPSHOT_DIR=SNAP ZELMOT_SNAPSHOT_AT=exit)
    fi
    expect_code "$code" 5
    line=$(text_row "$work/dos/SNAP/EXIT.TXM" 25)
    case $line in
    *"Creating connectionRuntime error 005 at 0000:"????.) ;;
    *) fail "row 25 is \"$line\"" ;;
    esac
    ;;
no-coprocessor)
    # DOSBox always has a coprocessor, so the image built as if it had none
    # (its probe reads back only its own patterns): the message, exit code
    # 69, and nothing of the intro.  Every other case passes the real probe.
    mkdir -p "$work/dos"
    cat "${image%.img}-without-fpu.img" "$trailer" > "$work/dos/ZELMOT.EXE"
    code=$("$run" "$work/dos" ZELMOT.EXE ZELMOT_SNAPSHOT_DIR=SNAP ZELMOT_SNAPSHOT_AT=mode,exit)
    expect_code "$code" 69
    [ ! -f "$work/dos/SNAP/MODE1.TXM" ] || fail "the intro started"
    message="zelmot: this program needs a maths coprocessor (a 387, or a 486DX or later)"
    found=
    for row in $(seq 1 25); do
        line=$(text_row "$work/dos/SNAP/EXIT.TXM" "$row")
        [ "$line" = "$message" ] && found=$row
        case $line in *"Creating connection"*) fail "the intro wrote on row $row" ;; esac
    done
    [ -n "$found" ] || fail "no \"$message\" on the screen"
    ;;
short-file)
    # The image alone: the trailer is missing and the first read is past the end.
    mkdir -p "$work/dos"
    cp "$image" "$work/dos/ZELMOT.EXE"
    code=$("$run" "$work/dos" ZELMOT.EXE ZELMOT_SNAPSHOT_DIR=SNAP ZELMOT_SNAPSHOT_AT=exit)
    expect_code "$code" 100
    line=$(text_row "$work/dos/SNAP/EXIT.TXM" 25)
    case $line in
    "                             Creating connectionRuntime error 100 at 0000:"????.) ;;
    *) fail "row 25 is \"$line\"" ;;
    esac
    check_return_address "$line" ReadByte
    ;;
ctrl-break)
    # A Ctrl-Break before the first output: the message, then ^C, exit 255,
    # the text screen exactly as on the host.  A second run breaks during
    # the animation and ends at the first line of the credits.
    for keys in ctrl-break@start ctrl-break@50,esc@100; do
        dir=$(echo "$keys" | tr -c 'a-z0-9\n' '_')
        dos_folder "$dir"
        code=$("$run" "$work/$dir" ZELMOT.EXE ZELMOT_KEYS=$keys ZELMOT_SNAPSHOT_DIR=SNAP ZELMOT_SNAPSHOT_AT=exit)
        expect_code "$code" 255
        host_run "$dir" ZELMOT_KEYS=$keys ZELMOT_SNAPSHOT_AT=exit
        same "$work/host-$dir/snap/exit.text" "$work/$dir/SNAP/EXIT.TXM"
    done
    [ "$(text_row "$work/ctrl_break_start/SNAP/EXIT.TXM" 25)" = \
      "                             Creating connection^C" ] || fail "no ^C after the message"
    [ "$(text_row "$work/ctrl_break_50_esc_100/SNAP/EXIT.TXM" 2)" = "^C" ] || fail "no ^C at the credits"
    ;;
xvfb-esc)
    # A real Esc through DOSBox's keyboard, held long enough for a poll of
    # port 60h to see it: the animation ends and the credits appear.  Under
    # Xvfb, with a DOSBox capture (Ctrl+F5) of the credits as the picture.
    for tool in Xvfb xdotool; do
        command -v $tool > /dev/null || { echo "SKIP: no $tool"; exit 77; }
    done
    dos_folder dos
    mkdir -p "$work/dos/capture"
    chmod 777 "$work/dos/capture"
    # Xvfb on a display number of this run's own choice, apart from the
    # display tests' (an Xvfb leaving the lowest free one removes its socket,
    # also from under one that has just taken it), named once it is ready; a
    # number in use makes Xvfb give up.
    number=
    for try in $(seq 0 19); do
        : > "$work/display.txt"
        Xvfb ":$((9000 + ($$ * 37 + try * 211) % 3000))" -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 \
            3> "$work/display.txt" > "$work/xvfb.log" 2>&1 &
        xvfb=$!
        for _ in $(seq 1 1200); do
            [ -s "$work/display.txt" ] && break
            kill -0 "$xvfb" 2>/dev/null || break
            sleep 0.1
        done
        number=$(tr -dc '0-9' < "$work/display.txt")
        [ -n "$number" ] && break
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
        xvfb=
    done
    [ -n "$number" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=:$number
    # Keeps the credits on screen until the capture is taken: the intro
    # leaves Escs in the BIOS buffer (DOSBox repeats a key held down), which
    # CHOICE passes over, waiting for Q.
    DOSBOX_VISIBLE=1 DOSBOX_TIMEOUT=200 DOSBOX_AFTER='choice /c:q /n' "$run" "$work/dos" ZELMOT.EXE \
        ZELMOT_SNAPSHOT_DIR=SNAP ZELMOT_SNAPSHOT_AT=30,mode,exit > "$work/code.txt" &
    dosbox=$!
    # Waits until a file matching $1 is there (two minutes at most: a hang).
    wait_for() {
        for _ in $(seq 1 1200); do
            for file in $1; do [ -e "$file" ] && return 0; done
            kill -0 "$dosbox" 2>/dev/null || fail "DOSBox ended before $2"
            sleep 0.1
        done
        fail "no $2"
    }
    window=
    for _ in $(seq 1 1200); do
        window=$(xdotool search --name DOSBox 2>/dev/null | head -n 1) && [ -n "$window" ] && break
        kill -0 "$dosbox" 2>/dev/null || fail "DOSBox ended before its window came"
        sleep 0.1
    done
    [ -n "$window" ] || fail "no DOSBox window"
    xdotool windowfocus "$window" 2>/dev/null || true
    # Well into the animation before the key goes down.
    wait_for "$work/dos/SNAP/F0000030.VRM" "frame 30 of the animation"
    [ ! -f "$work/dos/SNAP/EXIT.TXM" ] || fail "ended before Esc"
    # Held until a poll of port 60h has seen it: the fade it starts ends in
    # the switch back to text mode.
    xdotool keydown Escape || fail "xdotool could not press Esc"
    wait_for "$work/dos/SNAP/MODE3.TXM" "the end of the animation after Esc"
    xdotool keyup Escape || fail "xdotool could not let go of Esc"
    # The program has ended once the batch has its exit code; the credits
    # are on the screen.
    wait_for "$work/dos/RC.TXT" "the end of the program"
    # A press DOSBox has not taken in ten seconds is pressed again.
    for _ in $(seq 1 12); do
        xdotool keydown Control_L key F5 keyup Control_L || fail "xdotool could not press Ctrl+F5"
        for _ in $(seq 1 100); do
            ls "$work/dos/capture/"*.png > /dev/null 2>&1 && break 2
            kill -0 "$dosbox" 2>/dev/null || fail "DOSBox ended before its capture"
            sleep 0.1
        done
        echo "Ctrl+F5 again" >&2
    done
    wait_for "$work/dos/capture/*.png" "DOSBox's capture"
    # Q ends the batch, and DOSBox with it.
    xdotool key q || fail "xdotool could not press Q"
    wait "$dosbox" || true
    expect_code "$(cat "$work/code.txt")" 0
    host_run credits ZELMOT_KEYS=esc@10 ZELMOT_SNAPSHOT_AT=exit
    same "$work/host-credits/snap/exit.text" "$work/dos/SNAP/EXIT.TXM"
    capture=$(ls "$work/dos/capture/"*.png 2>/dev/null | head -n 1)
    [ -n "$capture" ] || fail "no capture written"
    # Kept beside the runs' folders, which go.
    cp "$capture" "$5/xvfb-esc-capture.png.$$" && mv "$5/xvfb-esc-capture.png.$$" "$5/xvfb-esc-capture.png"
    echo "capture: $5/xvfb-esc-capture.png"
    ;;
user-program)
    # The program a user gets reads no settings: with ones the test image
    # would refuse (exit code 64) it runs the intro, here from its image
    # alone, so the first read is past the end, and makes no snapshot folder.
    mkdir -p "$work/dos"
    cp "$image" "$work/dos/ZELMOT.EXE"
    code=$("$run" "$work/dos" ZELMOT.EXE ZELMOT_KEYS=bogus ZELMOT_SNAPSHOT_DIR=SNAP ZELMOT_SNAPSHOT_AT=exit)
    expect_code "$code" 100
    [ ! -e "$work/dos/SNAP" ] || fail "the program made a snapshot folder"
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "ok: $case_name"
