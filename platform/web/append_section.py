#!/usr/bin/env python3
"""Append a custom section to a wasm module, so that the module's last bytes
are the section's payload: append_section.py IN.wasm NAME PAYLOAD OUT.wasm.

A wasm module may carry custom sections anywhere, the last place included, and
engines skip them; so the module stays loadable while its file ends exactly
like the desktop's zelmot.exe, with the asset trailer.
"""
import os
import sys


def leb128(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def with_section(module, name, payload):
    """The module with a custom section NAME holding payload at its end."""
    if module[:8] != b"\0asm\x01\0\0\0":
        sys.exit("not a wasm module (version 1)")
    encoded_name = name.encode()
    body = leb128(len(encoded_name)) + encoded_name + payload
    section = b"\0" + leb128(len(body)) + body
    result = module + section
    if not result.endswith(payload):
        sys.exit("the payload did not end up at the end of the module")
    return result


def main(argv):
    if len(argv) != 5:
        sys.exit(__doc__)
    source, name, payload_path, target = argv[1:]
    with open(source, "rb") as f:
        module = f.read()
    with open(payload_path, "rb") as f:
        payload = f.read()
    result = with_section(module, name, payload)
    temporary = target + ".tmp"
    with open(temporary, "wb") as f:
        f.write(result)
    os.replace(temporary, target)


if __name__ == "__main__":
    main(sys.argv)
