#!/usr/bin/env bash
# The window's drawing beside its floor, on a virtual X server: zelmot.exe
# in a window resized to each size, and zelmot_window_peer (one streaming
# texture, one nearest-neighbour copy) at the same size, side by side in one
# run.  Prints the CPU each costs (the program, and the program with the X
# server) and the ratio.
#
#   bench/window_bench.sh [BUILD] [SECONDS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-5}
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "window bench: $tool not installed"; exit 0; }
done
[ -x "$build/bench/zelmot_window_peer" ] && [ -f "$build/zelmot.exe" ] ||
  { echo "window bench: no zelmot_window_peer or zelmot.exe in $build (SDL2 headers missing?)"; exit 0; }

scratch=$(mktemp -d /tmp/zelmot-window-bench-XXXXXX)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 2560x1440x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb=$!
for _ in $(seq 600); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || { echo "window bench: Xvfb did not start: $(cat "$scratch/xvfb.log")"; exit 1; }
export DISPLAY=:$(cat "$scratch/display")
unset SDL_VIDEODRIVER SDL_RENDER_DRIVER WAYLAND_DISPLAY

ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }  # user + system, in ticks

# Samples a process's CPU and the X server's over $seconds, after $2 s.
measure() {
  local pid=$1 settle=$2
  sleep "$settle"
  local p0 x0 p1 x1
  p0=$(cpu "$pid"); x0=$(cpu "$xvfb")
  sleep "$seconds"
  p1=$(cpu "$pid"); x1=$(cpu "$xvfb")
  echo "$(( p1 - p0 )) $(( p1 - p0 + x1 - x0 ))"
}

percent() { awk -v t="$1" -v s="$seconds" -v k="$ticks" 'BEGIN { printf "%5.1f %%", 100 * t / (s * k) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "-" }'; }

cp "$build/zelmot.exe" "$scratch/"
printf '%-10s %-22s %12s %12s\n' size "what" "program" "with X"
for size in 1920x1080 1600x1200 960x720; do
  w=${size%x*} h=${size#*x}
  "$build/bench/zelmot_window_peer" "$w" "$h" $(( seconds + 2 )) &
  peer=$!
  read -r peerOwn peerAll < <(measure $peer 1)
  wait $peer

  # Esc after the measurement; the picture is up and the saucers fly from 2 s.
  (cd "$scratch" && ZELMOT_VIDEO=window ZELMOT_HOLD=off ZELMOT_KEYS=esc@$(( (seconds + 4) * 1000 ))ms \
     exec ./zelmot.exe) &
  zelmot=$!
  window=$(xdotool search --sync --name '^Zelmot' | head -1)
  xdotool windowsize "$window" "$w" "$h"
  read -r ownCpu allCpu < <(measure $zelmot 3)
  wait $zelmot

  printf '%-10s %-22s %12s %12s\n' "$size" "zelmot.exe" "$(percent "$ownCpu")" "$(percent "$allCpu")"
  printf '%-10s %-22s %12s %12s\n' "" "peer (one copy)" "$(percent "$peerOwn")" "$(percent "$peerAll")"
  printf '%-10s %-22s %12s %12s\n' "" "ratio" "$(ratio "$ownCpu" "$peerOwn")" "$(ratio "$allCpu" "$peerAll")"
done
