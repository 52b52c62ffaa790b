#!/bin/sh
# Optional parts that appear after the first configure are found by the next
# one, with no need to delete the build folder: parts hidden from a first
# configure, and cached find results that point at files since removed, or
# at nothing.  Configures only, in scratch build folders.
# Usage: optional_parts_test.sh SOURCE_DIR
set -eu
source=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelmot-parts.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
configure() {  # BUILD_DIR ARGS...: the log in $log
    dir=$1
    shift
    log="$dir.log"
    cmake -S "$source" -B "$dir" -DZELMOT_TESTS=OFF "$@" >"$log" 2>&1 || { cat "$log"; exit 1; }
}
enabled() {  # PART: found by the last configure
    sed -n '/features have been enabled/,/features have been disabled/p' "$log" | grep -q "^ \* $1,"
}
configure "$scratch/full"
for part in window "GIF recording" "VGA fonts"; do
    enabled "$part" || { echo "skipped: $part is not installed here"; exit 77; }
done

# Cached results for these parts: the entries the find calls made.
cache="$scratch/full/CMakeCache.txt"
entries=$(grep -B1 -E '^[A-Za-z0-9_]*(SDL2|GIF)[A-Za-z0-9_]*:(PATH|FILEPATH)=/' "$cache" |
          sed -n '/^\/\/\(Path to a\|The directory containing\)/{n;s/:.*//p}')
[ -n "$entries" ] || fail "no cached find results for SDL2 or giflib"

# 1. Gone since the last configure, then back.
configure "$scratch/gone"
for entry in $entries; do
    sed -i "s|^\\($entry:[A-Z]*\\)=.*|\\1=$scratch/removed/$entry|" "$scratch/gone/CMakeCache.txt"
done
configure "$scratch/gone"
for part in window "GIF recording"; do enabled "$part" || fail "gone and back: $part not found"; done
! grep -q "$scratch/removed" "$scratch/gone/CMakeCache.txt" || fail "stale paths kept: $(grep "$scratch/removed" "$scratch/gone/CMakeCache.txt")"

# 2. Not found last time.
configure "$scratch/notfound"
for entry in $entries; do
    sed -i "s|^\\($entry:[A-Z]*\\)=.*|\\1=$entry-NOTFOUND|" "$scratch/notfound/CMakeCache.txt"
done
configure "$scratch/notfound"
for part in window "GIF recording"; do enabled "$part" || fail "not found before: $part not found now"; done

# 3. Hidden from the first configure, then installed.
ignore=""
for entry in $entries; do
    value=$(sed -n "s|^$entry:[A-Z]*=||p" "$cache")
    [ -d "$value" ] || value=$(dirname "$value")
    case "$value" in /usr/include|/usr/lib|/usr/lib/*-linux-gnu) continue ;; esac  # shared with required parts
    ignore="$ignore${ignore:+;}$value"
    # With merged /usr the same files are found again under /lib.
    case "$value" in /usr/*) ignore="$ignore;${value#/usr}" ;; esac
done
configure "$scratch/hidden" "-DCMAKE_IGNORE_PATH=$ignore" "-DZELMOT_FONT_DIR=$scratch/no-fonts"
! enabled "VGA fonts" || fail "the fonts were not hidden"
! enabled window || fail "the window was not hidden by CMAKE_IGNORE_PATH=$ignore"
configure "$scratch/hidden" -UCMAKE_IGNORE_PATH -UZELMOT_FONT_DIR
enabled "VGA fonts" || fail "the fonts were not found once there"
enabled window || fail "the window was not found once there"
grep -q "For the rest: apt-get install" "$log" && fail "still asks to install: $(grep 'For the rest' "$log")"
exit $failed
