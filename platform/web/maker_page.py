#!/usr/bin/env python3
"""Make the maker, zelmot-maker.html: the intro's page with the panel that
fits a photo into the art, in one file that works opened from disk.

maker_page.py --page index.html --script zelmot.js --module zelmot.wasm
              --panel maker.html --style maker.css --code maker.js
              --fit-script zelmot-fit.js --fit-module zelmot-fit.wasm
              --fit-driver maker_worker.js [--dos IMAGE] [--windows IMAGE]
              --out zelmot-maker.html [--sizes SIZES.txt]

It plays as the intro's one-file page does (the same module, with the
shipped art), and carries, each as gzip in base64: the intro's one-file page
without its module (what a download is made from: the page `make web-file`
makes), the fitter's worker (its script and module) and the program images
for DOS and Windows, where given (a download is the image and the trailer).
It prints what each part costs.
"""
import argparse
import base64
import gzip
import sys

import single_file

# Where the page for another art takes its module; maker.js knows it too.
Placeholder = "@@ZELMOT-MODULE@@"


def packed(data):
    # mtime 0: the same bytes from every build.
    return base64.b64encode(gzip.compress(data, compresslevel=9, mtime=0)).decode()


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for name in ("page", "script", "module", "panel", "style", "code", "fit-script", "fit-module",
                 "fit-driver", "out"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--dos")
    parser.add_argument("--windows")
    parser.add_argument("--sizes")
    a = parser.parse_args(argv[1:])

    page = single_file.read_text(a.page)
    script = single_file.read_text(a.script)
    module = read_bytes(a.module)
    # What every page made for other art is, but for its module.
    template = single_file.one_file(page, script, Placeholder)
    if template.count(Placeholder) != 1:
        sys.exit("the intro's page holds the placeholder more than once")
    worker = (single_file.read_text(a.fit_script) + "\n" + single_file.read_text(a.fit_driver)).encode()
    fit_module = read_bytes(a.fit_module)

    parts = [("zelmot-page", "the intro's page, without its module", template.encode()),
             ("zelmot-fit-script", "the fit's worker script", worker),
             ("zelmot-fit-wasm", "the fit's module: decoders and fitter", fit_module)]
    for key, label, path in (("zelmot-dos", "the DOS program", a.dos),
                             ("zelmot-windows", "the Windows program", a.windows)):
        if path:
            parts.append((key, label, read_bytes(path)))

    maker = single_file.one_file(page, script, base64.b64encode(module).decode(),
                                 single_file.read_text(a.panel))
    style = "<style>\n" + single_file.read_text(a.style) + "</style>\n</head>"
    if maker.count("</head>") != 1:
        sys.exit("the page has no single </head>")
    maker = maker.replace("</head>", style)
    blocks = [f'<script id="{key}" type="application/octet-stream">{packed(data)}</script>'
              for key, _, data in parts]
    code = single_file.read_text(a.code).replace("</script", "<\\/script")
    tail = "\n".join(blocks) + f"\n<script>{code}</script>\n</body>"
    at = maker.rfind("</body>")
    if at < 0:
        sys.exit("the page has no </body>")
    maker = maker[:at] + tail + maker[at + len("</body>"):]
    single_file.write_text(a.out, maker)

    # What each part costs, in the maker's own bytes.
    playing = len(single_file.one_file(page, script, base64.b64encode(module).decode()).encode())
    rows = [("the intro playing (page, script, module with its art)", len(module) + len(script.encode()), playing),
            ("the panel (markup, style, script)", None,
             len(single_file.read_text(a.panel).encode()) + len(style.encode()) + len(code.encode()))]
    for key, label, data in parts:
        rows.append((label, len(data), len(packed(data)) + len(key) + 60))
    lines = [f"{'part':58} {'bytes':>9} {'in the maker':>13}"]
    for label, raw, cost in rows:
        lines.append(f"{label:58} {raw if raw is not None else '':>9} {cost:>13}")
    lines.append(f"{'zelmot-maker.html':58} {'':>9} {len(maker.encode()):>13}")
    report = "\n".join(lines) + "\n"
    if a.sizes:
        single_file.write_text(a.sizes, report)
    sys.stdout.write(report)


if __name__ == "__main__":
    main(sys.argv)
