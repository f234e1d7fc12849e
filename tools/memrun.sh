#!/usr/bin/env bash
# The memory and handles run: memrun (tests/soak/memrun.cpp) for a number of minutes (argument,
# default 10) with 10,000 vehicles (second argument), two map windows on the demo town and three
# recorded routes in their graph windows, printing the working set, GDI objects and handles at
# the start and every minute.
set -euo pipefail
minutes=${1:-10}
vehicles=${2:-10000}
source "$(dirname "$0")/env.sh"
tolva_build_all >/dev/null
tolva_wine_prefix
tolva_display
trap tolva_cleanup EXIT
"${ru_env[@]}" TOLVA_PROG_DIR="Z:$run_build/prog" WINEPATH="Z:$run_build/prog" "$wine_cmd" \
  "$run_build/testbin/memrun.exe" --minutes "$minutes" --vehicles "$vehicles" </dev/null
