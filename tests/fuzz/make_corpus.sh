#!/usr/bin/env bash
# Writes the fuzz corpus (tests/fuzz/corpus/<reader>/) after a build: the map sets, blocks,
# INI files, protected values, pictures and the face by the programs' own writers
# (fuzz_main / fuzz_glyph make-corpus), the track logs by their fixture generators, the GIFs from
# the animated image's fixtures. Run from anywhere: bash tests/fuzz/make_corpus.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
source "$top/tools/env.sh"
tolva_choose_run >/dev/null
corpus=$here/corpus
rm -rf "$corpus"
mkdir -p "$corpus"
export TOLVA_SOURCE_DIR="Z:$top"
export TOLVA_CORPUS_FONT="Z:/usr/share/fonts/truetype/paratype/PTM75F.ttf"
export WINEPATH="Z:$run_build/prog"
"${ru_env[@]}" "$wine_cmd" "$run_build/testbin/fuzz_main.exe" make-corpus "Z:$corpus" </dev/null
"${ru_env[@]}" "$wine_cmd" "$run_build/testbin/fuzz_glyph.exe" make-corpus "Z:$corpus" </dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && python3 "$top/app/tracks/tests/data/make_logs.py" && python3 "$top/app/tracks/tests/data/make_ond.py")
mkdir -p "$corpus/nmea" "$corpus/dat" "$corpus/bdm" "$corpus/ond" "$corpus/gif" "$corpus/style"
cp "$tmp/good.dmp" "$tmp/talkers.dmp" "$corpus/nmea/"
cp "$tmp/good.dat" "$tmp/shuffled.dat" "$corpus/dat/"
cp "$tmp/good.bdm" "$corpus/bdm/"
cp "$tmp"/track*.ond "$corpus/ond/"
cp "$top"/library/tests/data/{anim3,clear_edge,still0}.gif "$corpus/gif/"
cp "$top/app/map/demo/0001.res" "$corpus/style/demo.res"  # written by the demo town generator
find "$corpus" -type f | sort
