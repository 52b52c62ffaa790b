#!/bin/sh
# The tree's one code style (.clang-format, docs/style.md).
#   cmake/format.sh          formats every tracked C and C++ file in place
#   cmake/format.sh --check  changes nothing; lists the files that differ
#                            from the style and fails when there are any
# The style is clang-format 14's reading of .clang-format: another version
# lays some lines out differently, so the check skips (exit 77) without 14,
# as it does outside a git checkout.
set -u
cd "$(dirname "$0")/.." || exit 2

mode=format
case "${1:-}" in
    "") ;;
    --check) mode=check ;;
    *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

skip() {
    echo "code style not checked: $1"
    [ "$mode" = check ] && exit 77
    exit 1
}

format=
for candidate in "${CLANG_FORMAT:-}" clang-format-14 clang-format; do
    [ -n "$candidate" ] && command -v "$candidate" >/dev/null 2>&1 && { format=$candidate; break; }
done
[ -n "$format" ] || skip "no clang-format 14 (apt-get install clang-format)"
version=$("$format" --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
[ "$version" = 14 ] || skip "$format is version ${version:-unknown}, the style is clang-format 14's"
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || skip "not a git checkout (the files are git's tracked ones)"

# Every tracked C and C++ file is ours (the stb code comes from Debian's
# package); files that go away before being committed are passed over.
files=$(git ls-files -- '*.cpp' '*.h' '*.c' '*.cc')

if [ "$mode" = format ]; then
    for f in $files; do
        [ -f "$f" ] && "$format" -i --style=file "$f"
    done
    exit 0
fi

bad=
for f in $files; do
    [ -f "$f" ] || continue
    "$format" --dry-run -Werror --style=file "$f" >/dev/null 2>&1 || bad="$bad $f"
done
if [ -n "$bad" ]; then
    echo "not laid out as .clang-format says (make format fixes them):"
    for f in $bad; do echo "  $f"; done
    exit 1
fi
echo "every C and C++ file follows .clang-format"
