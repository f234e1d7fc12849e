# Sourced by the build, test and run scripts: the build folders, Wine and the display.
#
# The program is a 32-bit Windows program and is always built as one ($build/i686).
# Where the kernel cannot run 32-bit code at all (no IA-32 emulation), Wine cannot start a
# 32-bit process, so the same sources are also built for 64-bit Windows ($build/x64) and the
# tests and the run command use that build under wine64.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TOLVA_BUILD:-$top/build}
case "$build" in /*) ;; *) build=$top/$build ;; esac
export WINEDEBUG=-all
# Wine takes its code page from the locale: the program runs in ru_RU (code page 1251); the
# build itself keeps the caller's locale.
ru_env=(env LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8)

if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  run_arch=i686; wine_cmd=/usr/lib/wine/wine; export WINEARCH=win32
else
  run_arch=x64; wine_cmd=/usr/lib/wine/wine64; export WINEARCH=win64
fi
run_build=$build/$run_arch
export WINEPREFIX=$run_build/wineprefix

tolva_configure() { # dir toolchain tests(ON/OFF)
  if [ ! -f "$1/build.ninja" ]; then
    cmake -S "$top" -B "$1" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/$2.cmake" \
          -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVA_TESTS="$3" >/dev/null
  fi
  cmake --build "$1" -- -j"$(nproc)"
}

tolva_build_all() {
  bash "$top/tools/setup.sh"
  if [ "$run_arch" = i686 ]; then
    tolva_configure "$build/i686" mingw32 ON
  else
    tolva_configure "$build/i686" mingw32 OFF
    tolva_configure "$build/x64" mingw64 ON
  fi
}

tolva_wine_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    WINEDLLOVERRIDES="mscoree,mshtml=" "${ru_env[@]}" "$wine_cmd" wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
}

tolva_display() {
  # A virtual display when there is none; $xvfb_pid is set when we started it. Xvfb picks a
  # free display number itself, so parallel runs never share one.
  xvfb_pid=
  if [ -z "${DISPLAY:-}" ]; then
    local fdfile i
    fdfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
    xvfb_pid=$!
    for i in $(seq 1 200); do [ -s "$fdfile" ] && break; sleep 0.05; done
    export DISPLAY=:$(head -n1 "$fdfile")
    rm -f "$fdfile"
  fi
}

tolva_cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  return 0
}
