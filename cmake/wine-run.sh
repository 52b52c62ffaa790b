#!/bin/sh
# wine-run.sh PROGRAM.exe ARGS...: runs a Windows program under wine and
# exits with its exit code.  With WINEPREFIX set it runs there (whoever set
# it ends that prefix's wineserver); otherwise in a new prefix of its own,
# in a scratch folder that is removed afterwards, with its wineserver.
# No Mono or Gecko prompts, no debug chatter.
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
wine=${WINE:-wine}
command -v "$wine" >/dev/null || { echo "wine-run.sh: no $wine (apt-get install wine wine64)" >&2; exit 127; }
if [ -n "${WINEPREFIX:-}" ]; then
  exec "$wine" "$@"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelmot-wine.XXXXXX") || exit 125
[ -d "$scratch" ] || exit 125
WINEPREFIX=$scratch/prefix
export WINEPREFIX
cleanup() {
  wineserver -k 2>/dev/null
  rm -rf "$scratch"
}
trap 'cleanup; exit 129' HUP
trap 'cleanup; exit 130' INT
trap 'cleanup; exit 143' TERM
# Both steps in the background, so that a signal to this script is acted
# on at once.  The prefix is made first, so that its messages stay out of
# the program's; standard input stays the program's (a background job's
# would be /dev/null).
"$wine" wineboot --init >/dev/null 2>&1 &
wait $!
exec 3<&0
"$wine" "$@" 0<&3 3<&- &
child=$!
wait "$child"
status=$?
cleanup
exit "$status"
