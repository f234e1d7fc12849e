#!/usr/bin/env bash
# Regenerates the demo town (town.kmp) and its style file (0001.res) with the project's maketown,
# and the small town of the map tests (app/map/tests/data/smalltown.kmp) from its description
# with kmpwrite (run from any folder). MAKETOWN and KMPWRITE may name the tools; by default the
# x64 test build is used under wine64.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$here/../../../build/x64/testbin
maketown=${MAKETOWN:-$bin/maketown.exe}
kmpwrite=${KMPWRITE:-$bin/kmpwrite.exe}
wine=${WINE:-/usr/lib/wine/wine64}
cd "$here"
WINEDEBUG=-all "$wine" "$maketown" .
cd ../tests/data
WINEDEBUG=-all "$wine" "$kmpwrite" smalltown.txt smalltown.kmp
