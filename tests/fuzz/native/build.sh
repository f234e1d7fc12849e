#!/usr/bin/env bash
# Builds the portable readers natively with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer: build/native-fuzz/fuzz_kmp and fuzz_block.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
out=${TOLVA_BUILD:-$top/build}/native-fuzz
mkdir -p "$out"
cxx=${CXX_NATIVE:-clang++}
flags=(-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -finput-charset=UTF-8 -Wno-everything
       -I"$here/compat" -I"$top/app/map" -I"$top/app/shared" -I"$top/net" -I"$top/library/include"
       -I"$top/app/tracks" -I"$top/contract")
map_srcs=("$top"/app/map/{kmpload,maplayers,slovary,rasterline,matfunl,matfunf,projection}.cpp "$top/app/shared/shifr.cpp" "$top/app/tracks/geodist.cpp")
"$cxx" "${flags[@]}" -DTOLVA_NATIVE_TARGET=1 "$here/native_targets.cpp" "${map_srcs[@]}" -o "$out/fuzz_kmp"
"$cxx" "${flags[@]}" -DTOLVA_NATIVE_TARGET=2 "$here/native_targets.cpp" "$top/net/MakeMasCmd.cpp" -o "$out/fuzz_block"
echo "native fuzzers: $out/fuzz_kmp $out/fuzz_block"
