"""window_shows.py WINDOW.rgb W H PICTURE.rgb w h: whether a window of W x H
pixels shows the picture of w x h scaled sharp to fill it at 4:3, centred:
at the middle of each picture pixel's block (where no smoothing reaches)
the window has that pixel.  Raw RGB files; prints the pixels that differ."""
import sys


def centres(source, out):
    # Each pixel repeated k times, then the whole stretched by r, linearly.
    k = out // source
    r = out / (source * k)
    return [min(out - 1, round((k * i + (k - 1) / 2 + 0.5) * r - 0.5)) for i in range(source)]


window, W, H, picture, w, h = sys.argv[1], *map(int, sys.argv[2:4]), sys.argv[4], *map(int, sys.argv[5:7])
shown = open(window, "rb").read()
wanted = open(picture, "rb").read()
pw, ph = W, W * 3 // 4
if ph > H:
    ph, pw = H, H * 4 // 3
left, top = (W - pw) // 2, (H - ph) // 2
xs, ys = centres(w, pw), centres(h, ph)
differ = 0
for y in range(h):
    for x in range(w):
        at = ((top + ys[y]) * W + left + xs[x]) * 3
        if shown[at:at + 3] != wanted[(y * w + x) * 3:(y * w + x) * 3 + 3]:
            differ += 1
print(differ)
