#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the program under Wine. Without a
# display it runs on a virtual one and saves a screenshot as build/screenshot.png.
set -euo pipefail
source "$(dirname "$0")/env.sh"
tolva_build_all
if ! tolva_wine_prefix; then
  echo "run: could not make the Wine prefix $WINEPREFIX" >&2
  exit 1
fi
prog=$run_build/prog
if [ ! -f "$prog/Tolvaran.exe" ]; then
  echo "Built the program folder $build/i686/prog (the main program is not there yet):"
  (cd "$build/i686/prog" && find . -type f \( -name '*.dll' -o -name '*.exe' \) | sort)
  exit 0
fi
had_display=${DISPLAY:-}
tolva_display
trap tolva_cleanup EXIT
if [ -n "$had_display" ]; then
  "${ru_env[@]}" "$wine_cmd" explorer /desktop=tolvaran,1280x1024 "$prog/Tolvaran.exe" "$@"
else
  "${ru_env[@]}" "$wine_cmd" explorer /desktop=tolvaran,1280x1024 "$prog/Tolvaran.exe" "$@" &
  sleep "${TOLVA_SHOT_AFTER:-8}"
  import -window root "$build/screenshot.png" && echo "screenshot: $build/screenshot.png"
  wineserver -k
fi
