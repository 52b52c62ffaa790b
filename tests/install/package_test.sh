#!/bin/sh
# Builds the .deb with CPack and looks inside: its files, and dependencies
# that name the package of every library the programs are linked with.
# Usage: package_test.sh BUILD_DIR TRAILER VERSION
set -eu
build=$1
trailer=$2
version=$3
for tool in cpack dpkg-deb dpkg-shlibdeps objdump; do
    command -v $tool >/dev/null || { echo "skipped: needs $tool (dpkg-dev, binutils)"; exit 77; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelmot-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/out/*.deb)

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
info=$(dpkg-deb -I "$deb")
echo "$info" | grep -q "^ Package: zelmot$" || fail "package name: $info"
echo "$info" | grep -q "^ Version: $version$" || fail "version: $info"
depends=$(echo "$info" | sed -n 's/^ Depends: //p')
# Every library the installed programs need comes from a package it depends on.
dpkg-deb -x "$deb" "$scratch/root"
for program in "$scratch/root/usr/lib/zelmot/zelmot.exe" "$scratch/root/usr/bin/zelmot-assets"; do
    for soname in $(objdump -p "$program" | sed -n 's/^ *NEEDED *//p'); do
        library=$(ldconfig -p | sed -n "s|^[[:space:]]*$soname (.*) => ||p" | head -n 1)
        [ -n "$library" ] || continue
        owner=$(dpkg -S "$(readlink -f "$library")" 2>/dev/null | sed -n '1s/:.*//p') || true
        [ -n "$owner" ] || continue
        case ", $depends," in
            *", $owner "* | *", $owner,"*) ;;
            *) fail "$soname ($owner) is not in Depends: $depends" ;;
        esac
    done
done

contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/zelmot ./usr/bin/zelmot-assets ./usr/lib/zelmot/zelmot.exe \
            ./usr/share/applications/zelmot.desktop ./usr/share/icons/hicolor/128x128/apps/zelmot.png \
            ./usr/share/doc/zelmot/README.md; do
    echo "$contents" | grep -q " $file$" || fail "$file is not in the package"
done

# The unpacked package plays from another folder.
tail -c 28402 "$scratch/root/usr/lib/zelmot/zelmot.exe" | cmp -s - "$trailer" || fail "the packaged zelmot.exe lost its art"
mkdir "$scratch/elsewhere"
cd "$scratch/elsewhere"
"$scratch/root/usr/bin/zelmot" --video=none --speed=max --keys=esc@100 || fail "the packaged zelmot: exit $?"
exit $failed
