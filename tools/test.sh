#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under Wine.
# Extra arguments go to ctest (for example -R zorb, or -L bench for the benchmarks alone).
set -euo pipefail
source "$(dirname "$0")/env.sh"
tolva_build_all
if ! tolva_wine_prefix; then
  echo "tests: could not make the Wine prefix $WINEPREFIX" >&2
  exit 1
fi
tolva_display
trap tolva_cleanup EXIT
wineserver -p >/dev/null 2>&1 || true  # one may already be running for this prefix
"${ru_env[@]}" "$wine_cmd" "$run_build/testbin/tolva_warmup.exe" >/dev/null 2>&1 </dev/null || true
cd "$run_build"
echo "tests: the $run_arch build under $wine_cmd"
# A build without tests (or a selection that matches none) is a failed run, not an empty success.
ctest --output-on-failure --no-tests=error -j"${TOLVA_JOBS:-$(nproc)}" "$@"
