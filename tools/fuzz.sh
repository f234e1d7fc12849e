#!/usr/bin/env bash
# Fuzzes every reader of outside bytes for a fixed time each (argument: seconds, default 120).
# The portable readers (the map set loader, the block reader, the online client's blocks) run
# natively under libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer; every reader, those too, runs under the Wine
# mutation driver with random stacked mutations of its corpus and findings. Prints the
# executions of each reader and what was found; inputs that broke a reader are saved under
# build/fuzz-findings/<reader>/ (to become committed cases in tests/fuzz/findings/<reader>/
# with their mend). Readers run side by side, TOLVA_FUZZ_JOBS at a time (default 3).
# Exit 0 when nothing was found. Builds first, as the test script does.
set -uo pipefail
seconds=${1:-120}
source "$(dirname "$0")/env.sh"
# TOLVA_FUZZ_NOBUILD=1 takes the builds as they are (while another build of the folder runs).
if [ -n "${TOLVA_FUZZ_NOBUILD:-}" ]; then
  tolva_choose_run >/dev/null
else
  tolva_build_all >/dev/null || { echo "fuzz: the build failed" >&2; exit 1; }
fi
tolva_wine_prefix || { echo "fuzz: no Wine prefix" >&2; exit 1; }
tolva_display
trap tolva_cleanup EXIT
fz=$top/tests/fuzz
out=$build/fuzz-findings
work=$build/fuzz-work
rm -rf "$work"
mkdir -p "$out" "$work"
bash "$fz/native/build.sh" >"$work/native-build.log" 2>&1 || { echo "fuzz: native build failed (see $work/native-build.log)"; }
readers=$(cd "$fz/corpus" && ls)
jobs=${TOLVA_FUZZ_JOBS:-3}

wine_one() { # reader exe
  local r=$1 exe=$2
  mkdir -p "$work/w-$r"
  cd "$work/w-$r" || return
  "${ru_env[@]}" TOLVA_PROG_DIR="Z:$run_build/prog" WINEPATH="Z:$run_build/prog" "$wine_cmd" \
    "$run_build/testbin/$exe.exe" run "$r" "Z:$fz/corpus/$r" "Z:$fz/findings/$r" --per-seed 0 \
    --seconds "$seconds" --seed "$RANDOM" --save "Z:$out/$r" --limit-ms 20000 </dev/null \
    >"$work/wine-$r.log" 2>&1
  echo $? >"$work/wine-$r.rc"
}

native_one() { # reader
  local r=$1 bin=$build/native-fuzz/fuzz_$1
  [ -x "$bin" ] || return 0
  mkdir -p "$work/native-$r" "$out/$r"
  cp "$fz/corpus/$r"/* "$work/native-$r/" 2>/dev/null
  cp "$fz/findings/$r"/* "$work/native-$r/" 2>/dev/null
  (cd "$work" && "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
     -print_final_stats=1 -artifact_prefix="$out/$r/native-" "$work/native-$r" >"$work/native-$r.log" 2>&1)
  echo $? >"$work/native-$r.rc"
}

exe_of() { case $1 in bmp|png|font) echo fuzz_glyph ;; *) echo fuzz_main ;; esac; }

echo "fuzz: $seconds s per reader, $jobs at a time"
# At most $jobs rounds at once, Wine and native alike. The rounds are counted by their own ids:
# the virtual display is a job of this shell too, and never ends before it.
rounds=()
live_rounds() {
  local n=0 p
  for p in "${rounds[@]}"; do kill -0 "$p" 2>/dev/null && n=$((n + 1)); done
  echo "$n"
}
launch() {
  while [ "$(live_rounds)" -ge "$jobs" ]; do wait -n "${rounds[@]}" 2>/dev/null || sleep 1; done
  "$@" &
  rounds+=($!)
}
for r in $readers; do
  launch wine_one "$r" "$(exe_of "$r")"
  if [ -x "$build/native-fuzz/fuzz_$r" ]; then launch native_one "$r"; fi
done
wait "${rounds[@]}"

found=0
printf '%-10s %-7s %12s %9s\n' reader engine executions findings
for r in $readers; do
  line=$(grep -a "^fuzz $r:" "$work/wine-$r.log" | tail -1)
  execs=$(sed -n 's/.*, \([0-9]*\) executions.*/\1/p' <<<"$line")
  nf=$(sed -n 's/.*executions, \([0-9]*\) findings.*/\1/p' <<<"$line")
  rc=$(cat "$work/wine-$r.rc" 2>/dev/null || echo 9)
  if [ -z "$line" ] || [ "$rc" != 0 ]; then
    nf=${nf:-1}; [ "$nf" = 0 ] && nf=1
    grep -a "FINDING" "$work/wine-$r.log" | head -5 | sed 's/^/    /'
  fi
  printf '%-10s %-7s %12s %9s\n' "$r" wine "${execs:-?}" "$nf"
  found=$((found + nf))
  if [ -f "$work/native-$r.rc" ]; then
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/native-$r.log" | tail -1)
    rc=$(cat "$work/native-$r.rc")
    nf=0
    if [ "$rc" != 0 ]; then
      nf=1
      grep -a -m3 "ERROR\|SUMMARY\|runtime error" "$work/native-$r.log" | sed 's/^/    /'
    fi
    printf '%-10s %-7s %12s %9s\n' "$r" libfuzz "${execs:-?}" "$nf"
    found=$((found + nf))
  fi
done
echo "fuzz: $found findings (inputs under $out, logs under $work)"
[ "$found" = 0 ]
