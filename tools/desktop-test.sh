#!/usr/bin/env bash
# Runs one test program that moves the mouse cursor, holds the focus or waits for its own windows
# on a display and a Wine prefix of its own, so that such programs run side by side:
#
#   desktop-test.sh <wine loader> <program.exe> [arguments...]
#
# The prefix is a copy of $WINEPREFIX (the build's prefix, made by the test command): the large
# read-only folders of system libraries are shared as hard links, everything Windows may write
# (the registry, INI files, the user's folders) is copied. Display, prefix and its server go
# with the program; the program's exit code is the script's.
set -u
loader=$1
shift
base=${WINEPREFIX:?desktop-test.sh needs WINEPREFIX (the prefix to copy)}
work=$(mktemp -d "${TMPDIR:-/tmp}/tolva-desktop.XXXXXX")
prefix=$work/prefix
xvfb_pid=

finish() {
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

# Tests running in the build's prefix meanwhile make and remove their folders under Temp: one
# that goes while it is being copied is no fault of the copy.
if ! cp -al "$base/." "$prefix/" 2>"$work/copy.err"; then
  if grep -v '/Temp/' "$work/copy.err" | grep -q .; then cat "$work/copy.err" >&2; exit 1; fi
fi
# Break the links of everything but the system libraries and fonts: no write of the program's
# may reach the build's own prefix.
find "$prefix" -type f -links +1 \
     -not -path "$prefix/drive_c/windows/system32/*" -not -path "$prefix/drive_c/windows/syswow64/*" \
     -not -path "$prefix/drive_c/windows/Fonts/*" -print0 |
  while IFS= read -r -d '' f; do cp -p "$f" "$f.copy" && mv -f "$f.copy" "$f"; done

fdfile=$work/display
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 200); do [ -s "$fdfile" ] && break; sleep 0.05; done
if [ ! -s "$fdfile" ]; then
  echo "desktop-test.sh: no virtual display started" >&2
  exit 1
fi
export DISPLAY=:$(head -n1 "$fdfile") WINEPREFIX=$prefix
"$loader" "$@"
