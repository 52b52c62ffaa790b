#!/bin/sh
# Runs one DOS program in DOSBox without a screen and writes its exit code
# to the folder as RC.TXT (DOSBox's own exit status says nothing).
#   dosbox_run.sh FOLDER COMMAND [SETTING=VALUE ...]
# FOLDER becomes drive C: and the current directory; each SETTING is SET in
# the DOS environment first.  DOSBOX_TIMEOUT (seconds) bounds the run;
# DOSBOX_VISIBLE=1 keeps the SDL video driver (for a run under Xvfb);
# DOSBOX_CYCLES replaces the fixed speed of the tests (e.g. auto, max).
set -eu
folder=$1
command=$2
shift 2
timeout_s=${DOSBOX_TIMEOUT:-120}
# DOSBox keeps a configuration of its own in the home folder: one beside
# the run's, not the user's.
HOME=$(cd "$folder/.." && pwd)
export HOME

batch="$folder/RUN.BAT"
{
    printf '@echo off\r\n'
    for setting in "$@"; do printf 'SET %s\r\n' "$setting"; done
    printf '%s\r\n' "$command"
    # %ERRORLEVEL% does not exist here: test every level from the top down.
    n=255
    while [ "$n" -ge 0 ]; do printf 'if errorlevel %d goto e%d\r\n' "$n" "$n"; n=$((n - 1)); done
    n=255
    while [ "$n" -ge 0 ]; do printf ':e%d\r\necho %d>RC.TXT\r\ngoto done\r\n' "$n" "$n"; n=$((n - 1)); done
    printf ':done\r\n'
    # DOSBOX_AFTER: commands after the program, split at "|" (pause keeps
    # its screen up).
    [ -z "${DOSBOX_AFTER:-}" ] || printf '%s\n' "$DOSBOX_AFTER" | tr '|' '\n' | sed 's/$/\r/'
} > "$batch"
rm -f "$folder/RC.TXT"

conf="$folder/../dosbox-$(basename "$folder").conf"
cat > "$conf" <<CONF
[sdl]
fullscreen=false
output=surface
autolock=false
[dosbox]
machine=svga_s3
memsize=16
captures=$folder/capture
[render]
frameskip=0
aspect=false
scaler=none
[cpu]
core=dynamic
cputype=auto
cycles=${DOSBOX_CYCLES:-fixed 200000}
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
oplmode=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
xms=true
ems=false
umb=false
keyboardlayout=auto
[autoexec]
mount c "$folder"
c:
call RUN.BAT
exit
CONF

if [ "${DOSBOX_VISIBLE:-0}" = 1 ]; then
    SDL_AUDIODRIVER=dummy timeout "$timeout_s" dosbox -conf "$conf" -exit >"$folder/../dosbox-$(basename "$folder").log" 2>&1 || true
else
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout "$timeout_s" dosbox -conf "$conf" -exit \
        >"$folder/../dosbox-$(basename "$folder").log" 2>&1 || true
fi
[ -f "$folder/RC.TXT" ] || { echo "dosbox_run: no exit code written (timed out or failed to start)" >&2; exit 1; }
tr -d '\r\n ' < "$folder/RC.TXT"
echo
