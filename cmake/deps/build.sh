#!/usr/bin/env bash
# Static libraries for the Windows and web builds, from Debian's own source
# packages, at the versions the native build links:
#
#   cmake/deps/build.sh windows PREFIX   # mingw-w64: zlib, libpng, giflib, libjpeg-turbo
#   cmake/deps/build.sh web PREFIX       # emscripten: zlib, libpng, libjpeg-turbo
#
# Each library is pinned to the source version of its native -dev package
# (installed, else the one apt would install), so that every build decodes
# with the same code.  The sources come through apt with a private sources
# folder and private lists: the system's apt configuration is read, never
# changed.  A PREFIX already built for the same versions, recipe and
# compiler is left as it is.
#
# Environment: JOBS (parallel compile jobs, default nproc), ZELMOT_DEPS_CACHE
# (downloaded sources and apt's private lists, default PREFIX/../cache),
# ZELMOT_DEPS_EXACT=1 (stop when the archive has no source for the native
# version instead of building the nearest revision of the same release).
set -euo pipefail

usage() { echo "usage: $0 windows|web PREFIX" >&2; exit 64; }
[ $# -eq 2 ] || usage
target=$1
case $target in windows|web) ;; *) usage ;; esac

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
mkdir -p "$2"
prefix=$(cd "$2" && pwd)
cache=${ZELMOT_DEPS_CACHE:-$(dirname "$prefix")/cache}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
marker=$prefix/.zelmot-deps

say() { printf 'deps-%s: %s\n' "$target" "$*"; }
die() { printf 'deps-%s: %s\n' "$target" "$*" >&2; exit 1; }
trap 'printf "deps-%s: stopped by a failing command at line %s\n" "$target" "$LINENO" >&2' ERR

# The source packages, each with the -dev package the native build uses.
case $target in
  windows) libraries="zlib libpng1.6 giflib libjpeg-turbo" ;;
  web) libraries="zlib libpng1.6 libjpeg-turbo" ;;
esac
native_dev() {
  case $1 in
    zlib) echo zlib1g-dev ;;
    libpng1.6) echo libpng-dev ;;
    giflib) echo libgif-dev ;;
    libjpeg-turbo) echo libjpeg62-turbo-dev ;;
  esac
}

# --- the compilers ----------------------------------------------------------
if [ "$target" = windows ]; then
  triple=x86_64-w64-mingw32
  for tool in $triple-gcc-posix $triple-ar $triple-ranlib; do
    command -v "$tool" >/dev/null || die "needs $tool (apt-get install g++-mingw-w64-x86-64-posix)"
  done
  CC=$triple-gcc-posix AR=$triple-ar RANLIB=$triple-ranlib
  # libjpeg-turbo's SIMD code is assembled by nasm; without it the plain C.
  if command -v nasm >/dev/null; then jpeg_simd=ON; else jpeg_simd=OFF; fi
  cmake_configure() { cmake -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DZELMOT_WINDOWS_PREFIX="$prefix" "$@"; }
  compiler_id="$($CC --version | sed -n 1p); nasm $(nasm -v 2>/dev/null || echo none)"
else
  # Debian's emcc finds its own modules through NODE_PATH.
  export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
  for tool in emcc emar emranlib emcmake; do
    command -v "$tool" >/dev/null || die "needs $tool (apt-get install emscripten)"
  done
  CC=emcc AR=emar RANLIB=emranlib
  jpeg_simd=OFF
  command -v node >/dev/null || die "needs node (apt-get install nodejs)"
  # Configure checks that run a program (emscripten's size checks) run it in
  # Node.js, which must read the module from disk, not fetch it.
  cmake_configure() {
    emcmake cmake -DCMAKE_FIND_ROOT_PATH="$prefix" \
      -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node);--no-experimental-fetch" "$@"
  }
  # All of it read: with pipefail, a reader that stopped early would fail
  # the line whenever emcc is still writing.
  compiler_id=$(emcc --version 2>/dev/null | sed -n 1p)
fi
command -v cmake >/dev/null || die "needs cmake"

# --- the versions ------------------------------------------------------------
# The source version behind a -dev package: the installed one, else apt's
# candidate.
pinned_version() {
  local dev=$1 line
  line=$(dpkg-query -W -f='${db:Status-Abbrev}|${source:Package}|${source:Version}' "$dev" 2>/dev/null || true)
  case $line in
    ii*)
      local source=${line#*|}
      source=${source%%|*}
      # Another library under the same name would not be the one built here.
      [ "$source" = "$2" ] || { echo "$dev is built from $source, not $2" >&2; return 1; }
      echo "${line##*|}"
      return ;;
  esac
  local candidate
  candidate=$(apt-cache policy "$dev" 2>/dev/null | awk '/Candidate:/ { print $2 }')
  [ -n "$candidate" ] && [ "$candidate" != "(none)" ] || return 1
  apt-cache show "$dev=$candidate" 2>/dev/null | awk -v v="$candidate" '
    /^Source:/ { if ($3 != "") { gsub(/[()]/, "", $3); v = $3 } }
    /^$/ { exit }
    END { print v }'
}
upstream_of() { local v=${1#*:}; echo "${v%-*}"; }

declare -A wanted
for lib in $libraries; do
  dev=$(native_dev "$lib")
  wanted[$lib]=$(pinned_version "$dev" "$lib") ||
    die "cannot tell which $lib the native build uses: $dev is neither installed nor known to apt (apt-get update)"
done

# Everything the result depends on; the same again means nothing to do.
recipe=$( { cat "$here/build.sh"; [ "$target" = web ] || cat "$root/cmake/mingw-w64.cmake"; } | sha256sum | cut -c1-16)
stamp_text() {
  echo "target $target"
  echo "recipe $recipe"
  echo "compiler $compiler_id"
  for lib in $libraries; do echo "native $lib ${wanted[$lib]}"; done
}
wanted_stamp=$(stamp_text)
up_to_date() { [ -f "$prefix/.stamp" ] && [ "$(cat "$prefix/.stamp")" = "$wanted_stamp" ]; }
if up_to_date; then
  say "up to date in $prefix"
  exit 0
fi

# One build of a PREFIX at a time: a second waits, then finds it built.
exec 9>"$prefix.lock"
flock 9
if up_to_date; then
  say "up to date in $prefix (built meanwhile)"
  exit 0
fi

# Start from nothing, but only in a folder that is empty or ours.
if [ -n "$(ls -A "$prefix")" ] && [ ! -f "$marker" ]; then
  die "$prefix holds files this script did not put there; give an empty or new folder"
fi
find "$prefix" -mindepth 1 -delete
touch "$marker"
work=$prefix/.build
mkdir -p "$work"
started=$(date +%s.%N)

# --- the sources -------------------------------------------------------------
# A deb-src stanza for each of the system's Debian suites, in a folder of our
# own; apt's lists and caches for them live in $cache/apt.
apt_dir=$cache/apt
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || die "cannot tell the Debian release from /etc/os-release"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
suites=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' 2>/dev/null |
  awk -v c="$codename" '$2 == c || index($2, c "-") == 1 || index($2, c "/") == 1' | sort -u)
[ -n "$suites" ] || die "found no Debian $codename sources in apt's configuration (run apt-get update first)"
stanza() {
  echo "Types: deb-src"
  echo "URIs: $1"
  echo "Suites: $2"
  echo "Components: main"
  if [ -f "$keyring" ]; then echo "Signed-By: $keyring"; fi
  echo
}
# All suites together for the update; each alone as well, since apt takes a
# version that two suites list from the first, whether or not that one
# serves the files.
rm -rf "$apt_dir/sources" && mkdir -p "$apt_dir/sources/all" "$apt_dir/lists/partial"
n=0
while read -r uri suite; do
  n=$((n + 1))
  mkdir -p "$apt_dir/sources/$n" "$apt_dir/cache-$n/archives/partial"
  stanza "$uri" "$suite" >"$apt_dir/sources/$n/src.sources"
  stanza "$uri" "$suite" >>"$apt_dir/sources/all/src.sources"
done <<<"$suites"
mkdir -p "$apt_dir/cache-all/archives/partial"
apt_options() {
  echo "-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=$apt_dir/sources/$1"
  echo "-o Dir::State::Lists=$apt_dir/lists -o Dir::Cache=$apt_dir/cache-$1"
}

# What the native revision fixed since VERSION, by its changelog's CVE names.
missing_fixes() {
  local changelog=/usr/share/doc/$(native_dev "$1")/changelog.Debian.gz cves
  [ -f "$changelog" ] || return 0
  cves=$(dpkg-parsechangelog -l "$changelog" --since "$2" -S Changes 2>/dev/null |
    grep -o 'CVE-[0-9]*-[0-9]*' | sort -u | tr '\n' ' ')
  [ -z "$cves" ] || printf '; it lacks the fixes for %s' "${cves% }"
}

# Fetches one source package at the pinned version into $cache/sources.
# When the archive reached here serves no source for it, the newest other
# revision of the same upstream release is taken (unless ZELMOT_DEPS_EXACT=1)
# and the difference is recorded.
declare -A built note
fetch() {
  local lib=$1 want=${wanted[$1]} candidates version i listed
  # shellcheck disable=SC2046  # the options are words
  candidates=$(apt-cache $(apt_options all) showsrc "$lib" 2>/dev/null |
    awk -v p="$lib" '/^Package:/ { ok = ($2 == p) } ok && /^Version:/ { print $2 }' | sort -u |
    while read -r v; do
      if [ "$v" != "$want" ] && [ "$(upstream_of "$v")" = "$(upstream_of "$want")" ]; then echo "$v"; fi
    done | sort -r -V)
  mkdir -p "$cache/sources"
  for version in "$want" $candidates; do
    if [ "$version" != "$want" ] && [ "${ZELMOT_DEPS_EXACT:-0}" = 1 ]; then
      break
    fi
    for i in $(seq 1 "$n"); do
      # shellcheck disable=SC2046
      listed=$(apt-cache $(apt_options "$i") showsrc "$lib" 2>/dev/null |
        awk -v p="$lib" -v v="$version" '/^Package:/ { ok = ($2 == p) } ok && $1 == "Version:" && $2 == v { print "yes" }')
      [ -n "$listed" ] || continue
      # shellcheck disable=SC2046
      if (cd "$cache/sources" && apt-get $(apt_options "$i") -q source --download-only "$lib=$version") \
          >>"$work/fetch-$lib.log" 2>&1; then
        built[$lib]=$version
        if [ "$version" != "$want" ]; then
          note[$lib]="the archive here serves no source for $want$(missing_fixes "$lib" "$version")"
          say "WARNING: $lib: the native build has $want, but the archive here serves no source for it;" \
              "building $version, the newest revision of the same release it has"
        fi
        return 0
      fi
    done
  done
  cat "$work/fetch-$lib.log" >&2
  die "cannot fetch the source of $lib $want"
}

# Unpacks the fetched source and checks it is the version asked for.
unpack() {
  local lib=$1 version=${built[$1]} plain dsc dir
  plain=${version#*:}
  dsc=$cache/sources/${lib}_$plain.dsc
  [ -f "$dsc" ] || die "no $dsc after fetching"
  local dsc_source dsc_version
  dsc_source=$(awk '/^Source:/ { print $2; exit }' "$dsc")
  dsc_version=$(awk '/^Version:/ { print $2; exit }' "$dsc")
  [ "$dsc_source" = "$lib" ] && [ "$dsc_version" = "$version" ] ||
    die "$dsc is $dsc_source $dsc_version, not $lib $version"
  dir=$work/src/$lib
  rm -rf "$dir"
  mkdir -p "$work/src"
  dpkg-source -x "$dsc" "$dir" >>"$work/unpack-$lib.log" 2>&1 ||
    { cat "$work/unpack-$lib.log" >&2; die "dpkg-source cannot unpack $dsc"; }
  local changelog_version
  changelog_version=$(dpkg-parsechangelog -l "$dir/debian/changelog" -S Version)
  [ "$changelog_version" = "$version" ] || die "$lib's changelog says $changelog_version, not $version"
}

# --- the builds --------------------------------------------------------------
# Compiles the C files given into PREFIX/lib/libNAME.a.
static_library() {
  local name=$1 dir=$2 flags=$3; shift 3
  local objects=() file
  mkdir -p "$work/obj/$name" "$prefix/lib"
  for file in "$@"; do
    # shellcheck disable=SC2086  # the flags are words
    $CC $flags -c "$dir/$file" -o "$work/obj/$name/${file%.c}.o" &
    objects+=("$work/obj/$name/${file%.c}.o")
    # at most $jobs compiles at once
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  done
  wait
  for file in "${objects[@]}"; do [ -f "$file" ] || return 1; done
  rm -f "$prefix/lib/lib$name.a"
  $AR rc "$prefix/lib/lib$name.a" "${objects[@]}"
  $RANLIB "$prefix/lib/lib$name.a"
}

build_zlib() {
  local dir=$1 flags="-O3 -D_REENTRANT"
  if [ "$target" = windows ]; then
    # As Debian builds it where unaligned reads are allowed.
    flags="$flags -DUNALIGNED_OK"
  else
    # What zlib's configure finds on a POSIX system (off_t, unistd.h,
    # stdarg.h), written into zconf.h so that users see the same.
    sed -i -e '/^#ifdef HAVE_UNISTD_H.* may be/s/def HAVE_UNISTD_H\(.*\) may be/ 1\1 was/' \
           -e '/^#ifdef HAVE_STDARG_H.* may be/s/def HAVE_STDARG_H\(.*\) may be/ 1\1 was/' "$dir/zconf.h"
  fi
  static_library z "$dir" "$flags" adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c \
    gzwrite.c infback.c inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
  cp "$dir/zlib.h" "$dir/zconf.h" "$prefix/include/"
  sed -e "s|@prefix@|$prefix|; s|@exec_prefix@|\${prefix}|; s|@libdir@|\${exec_prefix}/lib|" \
      -e "s|@sharedlibdir@|\${libdir}|; s|@includedir@|\${prefix}/include|; s|@VERSION@|$(upstream_of "${built[zlib]}")|" \
      "$dir/zlib.pc.in" >"$prefix/lib/pkgconfig/zlib.pc"
}

build_libpng1.6() {
  local dir=$1 options=(-DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF)
  # emscripten calls itself x86, but has no SSE2 for libpng's filters.
  [ "$target" = web ] && options+=(-DPNG_HARDWARE_OPTIMIZATIONS=OFF)
  cmake_configure -S "$dir" -B "$work/cmake-libpng" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DZLIB_ROOT="$prefix" -DZLIB_USE_STATIC_LIBS=ON "${options[@]}"
  cmake --build "$work/cmake-libpng" -j "$jobs"
  cmake --install "$work/cmake-libpng"
}

build_giflib() {
  local dir=$1
  static_library gif "$dir" "-O2 -std=gnu99 -Wall" dgif_lib.c egif_lib.c gifalloc.c gif_err.c gif_font.c \
    gif_hash.c openbsd-reallocarray.c quantize.c
  mkdir -p "$prefix/include"
  cp "$dir/gif_lib.h" "$prefix/include/"
}

build_libjpeg-turbo() {
  local dir=$1 build=$work/cmake-libjpeg
  cmake_configure -S "$dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DWITH_SIMD="$jpeg_simd" -DREQUIRE_SIMD="$jpeg_simd"
  if [ "$target" = web ]; then
    grep -q '^#define SIZEOF_SIZE_T  4$' "$build/jconfigint.h" ||
      { echo "the configure check found no 4-byte size_t for wasm32"; return 1; }
  fi
  # The library alone: its command-line programs and tests are not wanted.
  cmake --build "$build" -j "$jobs" --target jpeg-static
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
  cp "$dir/jpeglib.h" "$dir/jerror.h" "$dir/jmorecfg.h" "$build/jconfig.h" "$prefix/include/"
  cp "$build/libjpeg.a" "$prefix/lib/"
  cp "$build/pkgscripts/libjpeg.pc" "$prefix/lib/pkgconfig/"
}

library_file() {
  case $1 in
    zlib) echo libz.a ;;
    libpng1.6) echo libpng16.a ;;
    giflib) echo libgif.a ;;
    libjpeg-turbo) echo libjpeg.a ;;
  esac
}
elapsed() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }

# Fetching and unpacking share the cache with other runs: one at a time.
exec 8>"$cache/.lock"
flock 8
say "reading Debian's source lists"
# shellcheck disable=SC2046
apt-get $(apt_options all) -q update >"$work/apt-update.log" 2>&1 ||
  { cat "$work/apt-update.log" >&2; die "apt-get update of the source lists failed"; }
for lib in $libraries; do
  fetch "$lib"
  unpack "$lib"
done
exec 8>&-
fetched=$(elapsed "$started")

times=""
for lib in $libraries; do
  say "building $lib ${built[$lib]}"
  lib_started=$(date +%s.%N)
  set +e
  ( set -e; "build_$lib" "$work/src/$lib" ) >"$work/build-$lib.log" 2>&1
  status=$?
  set -e
  if [ $status -eq 0 ] && [ ! -f "$prefix/lib/$(library_file "$lib")" ]; then
    echo "no $prefix/lib/$(library_file "$lib") after the build" >>"$work/build-$lib.log"
    status=1
  fi
  if [ $status -ne 0 ]; then
    tail -n 40 "$work/build-$lib.log" >&2
    die "building $lib failed (the whole log: $work/build-$lib.log)"
  fi
  times="$times$(printf '%-14s %-26s %6s s' "$lib" "${built[$lib]}" "$(elapsed "$lib_started")")\n"
done
[ "$target" = windows ] && [ "$jpeg_simd" = ON ] && simd_note=" (libjpeg-turbo with its SIMD code)" || simd_note=""

{
  echo "# What $0 built here$simd_note, $(date -u +%Y-%m-%dT%H:%MZ)"
  echo "# library  built  native"
  for lib in $libraries; do
    printf '%s %s %s%s\n' "$lib" "${built[$lib]}" "${wanted[$lib]}" "${note[$lib]:+  # ${note[$lib]}}"
  done
} >"$prefix/versions.txt"
{
  printf '%-14s %-26s %6s s\n' fetching "(apt, dpkg-source)" "$fetched"
  printf '%b' "$times"
  printf '%-14s %-26s %6s s\n' total "(JOBS=$jobs)" "$(elapsed "$started")"
} >"$prefix/build-times.txt"
rm -rf "$work"
echo "$wanted_stamp" >"$prefix/.stamp"
say "built in $prefix$simd_note:"
sed 's/^/  /' "$prefix/build-times.txt"
for lib in $libraries; do
  [ -z "${note[$lib]:-}" ] || say "  $lib is ${built[$lib]}, not the native ${wanted[$lib]}: ${note[$lib]}"
done
