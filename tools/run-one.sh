#!/usr/bin/env bash
# Runs one test program (or benchmark) of the tested build as the test run starts it: with the
# environment CTest gives it (the program folder on Wine's path, the test data folder, the
# locale), on a display and, for the desktop programs, a Wine prefix of its own.
#
#   bash tools/run-one.sh <program> [arguments...]
#   bash tools/run-one.sh zorb_tests --gtest_filter='ListView.*'
#   bash tools/run-one.sh tolva_map_bench            # a benchmark on its full sizes
#
# The program is built first when it is out of date. A program that CTest runs in shards is run
# whole. The program gets only the arguments given here (a benchmark runs on its full sizes
# unless given --small).
set -euo pipefail
source "$(dirname "$0")/env.sh"
if [ $# -lt 1 ]; then
  echo "usage: bash tools/run-one.sh <program> [arguments...]" >&2
  exit 2
fi
name=${1%.exe}
shift
# The display first: the 32-bit check starts Wine, and the desktop process Wine starts then lives
# on for a few seconds with whatever display it found.
tolva_display
trap tolva_cleanup EXIT
tolva_choose_run >/dev/null
if [ ! -f "$run_build/build.ninja" ]; then
  echo "run-one: $run_build is not built yet; run bash tools/test.sh first" >&2
  exit 1
fi
cmake --build "$run_build" --target "$name" >/dev/null
tolva_wine_prefix
# The test's command and environment as CTest has them (the first shard of a sharded program).
spec=$(cd "$run_build" && ctest --show-only=json-v1 | python3 -c '
import json, sys
name = sys.argv[1]
tests = json.load(sys.stdin)["tests"]
for t in tests:
    if t["name"] == name or t["name"] == name + "_0":
        env = []
        for p in t.get("properties", []):
            if p["name"] == "ENVIRONMENT":
                env = [e for e in p["value"] if not e.startswith("GTEST_")]
        print("\x1f".join(env))
        print("\x1f".join(t["command"]))
        break
else:
    sys.exit("run-one: no test program " + name)
' "$name")
env_line=$(sed -n 1p <<<"$spec")
cmd_line=$(sed -n 2p <<<"$spec")
IFS=$'\x1f' read -r -a envs <<<"$env_line"
IFS=$'\x1f' read -r -a cmd <<<"$cmd_line"
# The command as CTest has it: [launcher...] program.exe [its arguments]; ours replace its own.
prog_at=0
for i in "${!cmd[@]}"; do
  case "${cmd[$i]}" in *.exe) prog_at=$i ;; esac
done
cmd=("${cmd[@]:0:$((prog_at + 1))}" "$@")
cd "$run_build"
env "${envs[@]}" "${cmd[@]}"
