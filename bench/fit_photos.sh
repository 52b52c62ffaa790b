#!/bin/sh
# The fitter on photographs from Debian's own packages: scikit-image's
# sample photographs (python3-skimage) and MATE's nature backgrounds
# (mate-backgrounds), fetched with apt-get download and unpacked in a
# scratch folder, nothing installed. For each: the PSNR of the picture and
# of the sprite and the time of the fit, beside the greedy merge's
# measured in the same run, then the means.
#
#   bench/fit_photos.sh [BUILD [FIT OPTIONS...]]    e.g. bench/fit_photos.sh build --colours 12
#
# Set ZELMOT_PHOTOS to a folder of pictures to use those instead, and
# ZELMOT_NO_SPRITE=1 to fit with a sprite that is all transparent (the
# picture alone, as the palette search sees it without a saucer).
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
tool=$build/tools/zelmot-assets
[ -x "$tool" ] || { echo "no $tool: make build first" >&2; exit 1; }
"$tool" fit 2>&1 | grep -q usage || { echo "$tool was built without fit" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelmot-fit-photos.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
photos=${ZELMOT_PHOTOS:-}
if [ -z "$photos" ]; then
  photos=$scratch/photos
  mkdir "$photos"
  (cd "$scratch" && apt-get download python3-skimage mate-backgrounds >/dev/null 2>&1) ||
    { echo "apt-get download python3-skimage mate-backgrounds failed (apt-get update first?)" >&2; exit 1; }
  for deb in "$scratch"/*.deb; do dpkg-deb -x "$deb" "$scratch/root"; done
  data=$scratch/root/usr/lib/python3/dist-packages/skimage/data
  for f in astronaut.png chelsea.png coffee.png hubble_deep_field.jpg motorcycle_left.png rocket.jpg; do
    cp "$data/$f" "$photos/"
  done
  cp "$scratch"/root/usr/share/backgrounds/mate/nature/*.jpg "$photos/"
fi

if [ "${ZELMOT_NO_SPRITE:-}" = 1 ]; then
  # One transparent pixel.
  echo iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAAC0lEQVR4nGNgAAIAAAUAAXpeqz8AAAAASUVORK5CYII= |
    base64 -d > "$scratch/clear.png"
  set -- --sprite "$scratch/clear.png" "$@"
fi

figures() {  # PSNR, sprite PSNR and time of one fit's report
  awk '/^PSNR:/ { p = $2 } /^sprite PSNR:/ { s = $3 } /^time:/ { t = $2 } END { print p, s, t }'
}
printf '%-24s %8s %8s %7s   %8s %8s\n' photo PSNR sprite time greedy sprite
for photo in "$photos"/*; do
  [ -f "$photo" ] || continue
  joint=$("$tool" fit "$photo" "$@" -o "$scratch/t.bin" 2>/dev/null | figures)
  greedy=$("$tool" fit "$photo" "$@" --method greedy -o "$scratch/g.bin" 2>/dev/null | figures)
  echo "$(basename "$photo") $joint $greedy" |
    awk 'NF == 7 { printf "%-24s %8.2f %8.2f %6.2fs   %8.2f %8.2f\n", $1, $2, $3, $4, $5, $6; next }
         { printf "%-24s could not be fitted\n", $1 }'
done | tee "$scratch/table"
awk 'NF == 6 { p += $2; s += $3; t += $4; g += $5; gs += $6; n++ }
  END { if (n) printf "%-24s %8.2f %8.2f %6.2fs   %8.2f %8.2f\n", "mean of " n, p / n, s / n, t / n, g / n, gs / n }' \
  "$scratch/table"
