#!/usr/bin/env bash
# Builds the portable readers natively with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer: build/native-fuzz/fuzz_<reader> for each reader of the shared
# table of targets (targets_portable.cpp) that is built here. The sources are compiled once;
# each reader's program is the same objects with its own entry.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fz=$(cd "$here/.." && pwd)
top=$(cd "$here/../../.." && pwd)
out=${TOLVA_BUILD:-$top/build}/native-fuzz
mkdir -p "$out/obj"
cxx=${CXX_NATIVE:-clang++}
flags=(-std=c++17 -g -O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
       -finput-charset=UTF-8 -Wno-everything -DZORB_STANDALONE
       -I"$here/compat" -I"$fz" -I"$top/app/map" -I"$top/app/shared" -I"$top/net" -I"$top/library/include"
       -I"$top/app/tracks" -I"$top/contract" -I"$top/plugins/livewatch/client"
       -I"$top/plugins/tilesource/core")
lw=$top/plugins/livewatch/client
srcs=("$top"/app/map/{kmpload,maplayers,slovary,rasterline,matfunl,matfunf,projection}.cpp
      "$top/app/shared/shifr.cpp" "$top/app/tracks/geodist.cpp"
      "$top"/net/{MakeMasCmd,StringCmd}.cpp "$top/library/KMultiStruct.cpp" "$top/library/core/NumText.cpp"
      "$lw"/{CurData,DeviceOndrel,ChangedDevices}.cpp "$top/plugins/tilesource/core/tileindex.cpp"
      "$fz/targets_portable.cpp")
objs=()
for s in "${srcs[@]}"; do
  o=$out/obj/$(basename "${s%.cpp}").o
  "$cxx" "${flags[@]}" -c "$s" -o "$o" &
  objs+=("$o")
  while [ "$(jobs -rp | wc -l)" -ge "${TOLVA_NATIVE_JOBS:-2}" ]; do wait -n; done
done
wait
readers=${TOLVA_NATIVE_READERS:-"kmp block curdata online"}
for r in $readers; do
  "$cxx" "${flags[@]}" -fsanitize=fuzzer -DTOLVA_NATIVE_TARGET="\"$r\"" "$here/native_main.cpp" "${objs[@]}" \
    -lpthread -o "$out/fuzz_$r"
done
echo "native fuzzers: $(for r in $readers; do printf '%s ' "$out/fuzz_$r"; done)"
