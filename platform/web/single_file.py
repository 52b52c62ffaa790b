#!/usr/bin/env python3
"""Make the page one file that works opened from disk:
single_file.py PAGE.html SCRIPT.js MODULE.wasm OUT.html [TRAILER]

The script goes inline and the module (which ends with the asset trailer)
as base64 in a data block the page decodes, so nothing is fetched: a file:
URL may not fetch even its neighbours.  With TRAILER, the module is bare
(as emcc linked it) and gets that trailer at its end first, so any art
makes its own file without building the page again.
"""
import base64
import os
import sys

import append_section

Marker = "<!-- parts -->"


def main(argv):
    if len(argv) not in (5, 6):
        sys.exit(__doc__)
    page_path, script_path, module_path, target = argv[1:5]
    with open(page_path, encoding="utf-8") as f:
        page = f.read()
    with open(script_path, encoding="utf-8") as f:
        script = f.read()
    with open(module_path, "rb") as f:
        module = f.read()
    if len(argv) == 6:
        with open(argv[5], "rb") as f:
            module = append_section.with_section(module, "zelmot.trailer", f.read())
    if page.count(Marker) != 1:
        sys.exit(f"{page_path}: no single {Marker} line to put the parts at")
    # Inline, "</script" would end the element early.
    script = script.replace("</script", "<\\/script")
    parts = (f'<script id="zelmot-module" type="application/octet-stream">'
             f'{base64.b64encode(module).decode()}</script>\n'
             f'<script>{script}</script>')
    # The served page's preloads would ask for files that are not there.
    lines = [line for line in page.split("\n") if 'rel="preload"' not in line]
    result = "\n".join(lines).replace(Marker, parts)
    temporary = target + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(result)
    os.replace(temporary, target)


if __name__ == "__main__":
    main(sys.argv)
