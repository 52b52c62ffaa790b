#!/bin/sh
# The fitter built with emscripten and run in Node.js makes the trailer the
# native fitter makes, byte for byte, with every kind of option.
#
#   fit_wasm_test.sh NATIVE-FIT-RAW SOURCE-DIR BUILD-DIR
#
# The WebAssembly build is made here (and kept in BUILD-DIR/tests/tools
# until a source changes), from the fitter's sources less its decoder.
set -eu
native=$1
src=$2
out=$3
js=$out/tests/tools/zelmot-fit-raw.js

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelmot-fit-wasm.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

sources="$src/tests/tools/fit_raw.cpp $src/tools/fit/frame.cpp $src/tools/fit/colour.cpp
  $src/tools/fit/runs.cpp $src/tools/fit/search.cpp $src/tools/fit/dither.cpp $src/tools/fit/fit.cpp
  $src/tools/fit/stb_resize.cpp $src/tools/assetlib/palette.cpp $src/tools/assetlib/trailer_codec.cpp
  $src/tools/memory_pc/memory_pc.cpp $src/assets/load_picture.cpp $out/tools/shipped_sprite.cpp"
stale=no
[ -f "$js" ] || stale=yes
for f in $sources "$src"/tools/fit/*.h "$src"/tools/assetlib/*.h "$src"/tools/memory_pc/*.h "$src"/assets/*.h; do
  [ "$stale" = yes ] || [ ! "$f" -nt "$js" ] || stale=yes
done
if [ "$stale" = yes ]; then
  # Debian's em++ runs Node.js tools that look for their modules here; one
  # file, since this Node.js cannot fetch a module beside it.
  NODE_PATH=/usr/share/nodejs em++ -std=c++20 -O2 -ffp-contract=off -I"$src/tools" -I"$src" -I"$src/platform/host/include" \
    -isystem /usr/include/stb $sources -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1 \
    -sSINGLE_FILE=1 -o "$scratch/fit.js" >"$scratch/em.log" 2>&1 || { cat "$scratch/em.log"; exit 1; }
  mv "$scratch/fit.js" "$js"
fi

"$native" --decode "$src/art/coffee.jpg" "$scratch/coffee.rgba"
"$native" --decode "$src/art/sprite.png" "$scratch/saucer.rgba"
"$native" --decode "$src/art/picture.png" "$scratch/scene.rgba"
failed=0
check() {  # NAME PICTURE OPTIONS...
  name=$1
  picture=$2
  shift 2
  "$native" "$picture" "$scratch/saucer.rgba" "$scratch/native.bin" "$@" >/dev/null
  node "$js" "$picture" "$scratch/saucer.rgba" "$scratch/wasm.bin" "$@" >/dev/null
  if cmp -s "$scratch/native.bin" "$scratch/wasm.bin"; then
    echo "same: $name"
  else
    echo "DIFFERENT: $name ($(cmp "$scratch/native.bin" "$scratch/wasm.bin" | head -1))"
    failed=1
  fi
}
check "the photograph" "$scratch/coffee.rgba"
check "dithered" "$scratch/coffee.rgba" --dither 100
check "letterboxed from the top, 8 colours" "$scratch/coffee.rgba" --frame letterbox --gravity top --colours 8
check "stretched" "$scratch/coffee.rgba" --frame stretch --colours 12
check "the greedy merge" "$scratch/coffee.rgba" --method greedy
check "the shipped scene, pixel for pixel" "$scratch/scene.rgba"
exit $failed
