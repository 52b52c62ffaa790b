#!/bin/sh
# make_icon.sh PNG ICO: an icon file holding the 256 x 256 PNG as it is
# (Windows reads PNG icons since Vista): the directory, its one entry, the
# picture.
set -eu
size=$(wc -c <"$1")
byte() { printf "\\$(printf %03o $(($1 & 255)))"; }
{
    printf '\000\000\001\000\001\000'          # an icon file with one picture
    printf '\000\000\000\000\001\000\040\000'  # 256 x 256 (as 0), 32 bits
    byte $size; byte $((size >> 8)); byte $((size >> 16)); byte $((size >> 24))
    printf '\026\000\000\000'                  # the picture at byte 22
    cat "$1"
} >"$2.tmp"
mv "$2.tmp" "$2"
