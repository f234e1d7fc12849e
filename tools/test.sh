#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under Wine.
# Extra arguments go to ctest (for example -R zorb, or -L bench for the benchmarks alone).
# The 32-bit build is always compiled with its tests; they run where a 32-bit process starts,
# otherwise the 64-bit build's tests run. Each phase's time is printed as it ends.
set -euo pipefail
source "$(dirname "$0")/env.sh"
phase_start=$SECONDS
phase() { # name: the time since the last phase
  echo "time: $1 $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
}
run_start=$SECONDS
bash "$top/tools/setup.sh"
phase "set-up"
# The display before Wine first starts (the 32-bit check): the desktop process it starts keeps
# the display it found.
tolva_display
trap tolva_cleanup EXIT
tolva_choose_run
tolva_configure "$build/i686" mingw32 ON
phase "32-bit build with its tests"
if [ "$run_arch" = x64 ]; then
  tolva_configure "$build/x64" mingw64 ON
  phase "64-bit build with its tests"
fi
if ! tolva_wine_prefix; then
  echo "tests: could not make the Wine prefix $WINEPREFIX" >&2
  exit 1
fi
wineserver -p >/dev/null 2>&1 || true  # one may already be running for this prefix
"${ru_env[@]}" "$wine_cmd" "$run_build/testbin/tolva_warmup.exe" >/dev/null 2>&1 </dev/null || true
phase "Wine prefix and display"
cd "$run_build"
if [ "$run_arch" = i686 ]; then
  echo "tests: the 32-bit build (i686, as shipped) under $wine_cmd"
else
  echo "tests: the 64-bit build (x64) under $wine_cmd; the 32-bit build and its tests were compiled, not run"
fi
# A build without tests (or a selection that matches none) is a failed run, not an empty success.
status=0
ctest --output-on-failure --no-tests=error -j"${TOLVA_JOBS:-$(nproc)}" "$@" || status=$?
phase "tests"
echo "time: whole run $((SECONDS - run_start)) s"
exit $status
