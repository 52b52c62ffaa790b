#!/usr/bin/env python3
"""Make the page one file that works opened from disk:
single_file.py PAGE.html SCRIPT.js MODULE.wasm OUT.html [TRAILER] [--slot FILE]
single_file.py --served PAGE.html OUT.html [--slot FILE]

The script goes inline and the module (which ends with the asset trailer)
as base64 in a data block the page decodes, so nothing is fetched: a file:
URL may not fetch even its neighbours.  With TRAILER, the module is bare
(as emcc linked it) and gets that trailer at its end first, so any art
makes its own file without building the page again.

The page's <!-- maker --> line takes FILE's text (the link to the maker,
for the pages that sit beside it), or goes.  --served makes the page that
is served beside zelmot.js and zelmot.wasm, with only that line filled.
"""
import base64
import os
import sys

import append_section

Marker = "<!-- parts -->"
Slot = "<!-- maker -->"


def with_slot(page, slot):
    """The page with its maker line holding slot (None: no line)."""
    lines = page.split("\n")
    at = [i for i, line in enumerate(lines) if line.strip() == Slot]
    if len(at) != 1:
        sys.exit(f"the page has no single {Slot} line")
    if slot is None:
        del lines[at[0]]
    else:
        lines[at[0]] = slot.rstrip("\n")
    return "\n".join(lines)


def one_file(page, script, module_text, slot=None):
    """The page in one file; module_text is the module's base64 (or a
    placeholder to put it at later)."""
    page = with_slot(page, slot)
    if page.count(Marker) != 1:
        sys.exit(f"the page has no single {Marker} line to put the parts at")
    # Inline, "</script" would end the element early.
    script = script.replace("</script", "<\\/script")
    parts = (f'<script id="zelmot-module" type="application/octet-stream">'
             f'{module_text}</script>\n'
             f'<script>{script}</script>')
    # The served page's preloads would ask for files that are not there.
    # Its script's comment lines are for whoever reads the source (the
    # served page keeps them): here they would cost every shared page 3 KB.
    lines = [line for line in page.split("\n")
             if 'rel="preload"' not in line and not line.lstrip().startswith("//")]
    return "\n".join(lines).replace(Marker, parts)


def write_text(target, text):
    temporary = target + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temporary, target)


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def main(argv):
    args = argv[1:]
    slot = None
    if "--slot" in args:
        at = args.index("--slot")
        if at + 1 >= len(args):
            sys.exit(__doc__)
        slot = read_text(args[at + 1])
        del args[at:at + 2]
    if args and args[0] == "--served":
        if len(args) != 3:
            sys.exit(__doc__)
        write_text(args[2], with_slot(read_text(args[1]), slot))
        return
    if len(args) not in (4, 5):
        sys.exit(__doc__)
    page_path, script_path, module_path, target = args[:4]
    with open(module_path, "rb") as f:
        module = f.read()
    if len(args) == 5:
        with open(args[4], "rb") as f:
            module = append_section.with_section(module, "zelmot.trailer", f.read())
    write_text(target, one_file(read_text(page_path), read_text(script_path),
                                base64.b64encode(module).decode(), slot))


if __name__ == "__main__":
    main(sys.argv)
