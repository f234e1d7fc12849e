#!/usr/bin/env bash
# Regenerates town.kmp from town.txt with the project's kmpwrite (run from any folder).
# KMPWRITE may name the tool; by default the x64 test build is used under wine64.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=${KMPWRITE:-$here/../../../build/x64/testbin/kmpwrite.exe}
wine=${WINE:-/usr/lib/wine/wine64}
cd "$here"
WINEDEBUG=-all "$wine" "$tool" town.txt town.kmp
