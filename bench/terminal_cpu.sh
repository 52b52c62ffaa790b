#!/usr/bin/env bash
# What the terminal display costs in tmux: the CPU time of the program and of
# the tmux server for the same run (the intro at the period speed, Esc at
# 8 s), this build beside a peer built from another commit, in one go, the
# runs of the two taken in turn.  Prints each figure as a share of one core,
# the bytes the terminal got per run, and the ratios (this build / the peer).
#
#   bench/terminal_cpu.sh [BUILD] [PEER_COMMIT]
#
# BUILD defaults to build/ (zelmot.exe must be built there); PEER_COMMIT to
# 8602022, the terminal display before its encoder was rewritten.  The peer is
# built in a scratch folder (PEER_EXE=path/zelmot.exe skips that).
# SIZES="300x100 80x24" and RUNS=2 (runs of each per size) can be changed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
PEER=${2:-8602022}
SIZES=${SIZES:-"300x100 80x24"}
RUNS=${RUNS:-2}
KEYS=${KEYS:-esc@8000ms}

command -v tmux >/dev/null || { echo "tmux is not installed: no terminal benchmark"; exit 0; }
NEW_EXE=$(realpath "$BUILD/zelmot.exe")
[ -x "$NEW_EXE" ] || { echo "no $BUILD/zelmot.exe: build first"; exit 1; }

SCRATCH=$(mktemp -d /tmp/zelmot-terminal-bench-XXXXXX)
SOCKET=$SCRATCH/tmux.socket
cleanup() {
    tmux -S "$SOCKET" kill-server 2>/dev/null || true
    rm -rf "$SCRATCH"
}
trap cleanup EXIT

if [ -n "${PEER_EXE:-}" ]; then
    PEER_EXE=$(realpath "$PEER_EXE")
else
    echo "building the peer ($PEER) in $SCRATCH ..." >&2
    mkdir "$SCRATCH/peer"
    git archive "$PEER" | tar -x -C "$SCRATCH/peer"
    cmake -S "$SCRATCH/peer" -B "$SCRATCH/peer/build" -DZELMOT_TESTS=OFF >/dev/null
    cmake --build "$SCRATCH/peer/build" -j "${JOBS:-4}" --target zelmot_exe >/dev/null
    PEER_EXE=$SCRATCH/peer/build/zelmot.exe
fi

# Clock ticks of a process's user and system time.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
HZ=$(getconf CLK_TCK)

# One run of $1 at $2 columns x $3 rows: prints "program-seconds tmux-seconds
# wall-seconds bytes-sent".  The program starts once the pane's output is
# counted: the pane waits for the word.
measure() {
    local exe=$1 columns=$2 rows=$3 folder
    folder=$(dirname "$exe")
    tmux -S "$SOCKET" -f /dev/null new-session -d -s bench -x "$columns" -y "$rows" "sleep 100000"
    local server
    server=$(tmux -S "$SOCKET" display-message -p '#{pid}')
    local before start end after
    before=$(ticks "$server")
    start=$(date +%s%N)
    local pane
    pane=$(tmux -S "$SOCKET" new-window -P -F '#{pane_id}' -t bench "tmux -S '$SOCKET' wait-for counted; cd '$folder' && \
        /usr/bin/time -f '%U %S' -o '$SCRATCH/time' \
        env TERM=tmux-256color ZELMOT_VIDEO=terminal ZELMOT_KEYS=$KEYS ./zelmot.exe 2>/dev/null; \
        tmux -S '$SOCKET' wait-for -S done")
    tmux -S "$SOCKET" pipe-pane -t "$pane" -o "wc -c > '$SCRATCH/bytes'"
    tmux -S "$SOCKET" wait-for -S counted
    tmux -S "$SOCKET" wait-for done
    end=$(date +%s%N)
    after=$(ticks "$server")
    tmux -S "$SOCKET" kill-server
    read -r user system < "$SCRATCH/time"
    awk -v u="$user" -v s="$system" -v t=$((after - before)) -v hz="$HZ" -v w=$((end - start)) \
        -v b="$(cat "$SCRATCH/bytes" 2>/dev/null || echo 0)" \
        'BEGIN { printf "%.3f %.3f %.3f %d\n", u + s, t / hz, w / 1e9, b }'
}

printf '%-8s %-6s %10s %10s %10s %12s\n' size build program tmux total "bytes/run"
for size in $SIZES; do
    columns=${size%x*}
    rows=${size#*x}
    declare -A cpu=([peer]=0 [new]=0) tm=([peer]=0 [new]=0) wall=([peer]=0 [new]=0) sent=([peer]=0 [new]=0)
    for ((run = 0; run < RUNS; ++run)); do
        for which in peer new; do
            exe=$PEER_EXE
            [ "$which" = new ] && exe=$NEW_EXE
            read -r p t w b < <(measure "$exe" "$columns" "$rows")
            sent[$which]=$((sent[$which] + b))
            cpu[$which]=$(awk -v a="${cpu[$which]}" -v b="$p" 'BEGIN { print a + b }')
            tm[$which]=$(awk -v a="${tm[$which]}" -v b="$t" 'BEGIN { print a + b }')
            wall[$which]=$(awk -v a="${wall[$which]}" -v b="$w" 'BEGIN { print a + b }')
        done
    done
    for which in peer new; do
        awk -v s="$size" -v b="$which" -v p="${cpu[$which]}" -v t="${tm[$which]}" -v w="${wall[$which]}" \
            -v n="$((sent[$which] / RUNS))" \
            'BEGIN { printf "%-8s %-6s %9.2f%% %9.2f%% %9.2f%% %12d\n", s, b, 100 * p / w, 100 * t / w, 100 * (p + t) / w, n }'
    done
    awk -v s="$size" -v pp="${cpu[peer]}" -v pt="${tm[peer]}" -v pw="${wall[peer]}" \
        -v np="${cpu[new]}" -v nt="${tm[new]}" -v nw="${wall[new]}" -v pb="${sent[peer]}" -v nb="${sent[new]}" \
        'BEGIN { printf "%-8s ratio  %9.2fx %9.2fx %9.2fx %11.2fx  (this build / peer)\n", s,
                 (np / nw) / (pp / pw), (nt / nw) / (pt / pw), ((np + nt) / nw) / ((pp + pt) / pw), nb / pb }'
done
