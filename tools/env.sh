# Sourced by the build, test and run scripts: the build folders, Wine and the display.
#
# The program is a 32-bit Windows program and is always built as one, with its tests
# ($build/i686), and where a 32-bit process runs that build is the one tested and run. Where the
# kernel cannot run 32-bit code at all (no IA-32 emulation), Wine cannot start a 32-bit process,
# so the same sources are also built for 64-bit Windows ($build/x64) and the tests and the run
# command use that build under wine64. Which of the two it is can only be known once the set-up has installed Wine:
# tolva_build_all decides it (tolva_choose_run) after running the set-up.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TOLVA_BUILD:-$top/build}
case "$build" in /*) ;; *) build=$top/$build ;; esac
export WINEDEBUG=-all
# The compiler cache lives beside the cross-built libraries; paths inside the checkout are taken
# relative to it and the working folder is left out of the key, so any clone reuses the objects.
export CCACHE_DIR=${CCACHE_DIR:-${TOLVARAN_CACHE:-/var/cache/tolvaran}/ccache}
export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=true CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
# Wine takes its code page from the locale: the program runs in ru_RU (code page 1251); the
# build itself keeps the caller's locale.
ru_env=(env LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8)
# The symbol font of the windows' caption buttons. Debian's fonts-wine installs it where a fresh
# prefix does not look, so every prefix gets its own copy in windows/Fonts.
marlett_ttf=/usr/share/wine/fonts/marlett.ttf

# Set by tolva_choose_run.
run_arch=; wine_cmd=; run_build=

# tolva_wine_prefix [prefix loader arch]: makes the prefix (by default the one of the tested
# build) when it is not there yet and puts the symbol font into it.
tolva_wine_prefix() {
  local prefix=${1:-$WINEPREFIX} loader=${2:-$wine_cmd} arch=${3:-$WINEARCH}
  if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$prefix"
    WINEPREFIX=$prefix WINEARCH=$arch WINEDLLOVERRIDES="mscoree,mshtml=" "${ru_env[@]}" "$loader" wineboot -i \
      >/dev/null 2>&1 </dev/null || true
    WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
  fi
  [ -f "$prefix/system.reg" ] || return 1
  tolva_font_faces "$prefix" "$loader" "$arch"
  tolva_sheet_server "$prefix" "$loader" "$arch"
  local fonts=$prefix/drive_c/windows/Fonts
  if [ -f "$marlett_ttf" ] && ! cmp -s "$marlett_ttf" "$fonts/marlett.ttf"; then
    mkdir -p "$fonts" && cp "$marlett_ttf" "$fonts/marlett.ttf"
  fi
}

# tolva_font_faces prefix loader arch: the faces the map styles and dialogs name are Windows
# faces; Wine would draw them with a serif fallback. The metric-compatible Liberation faces
# (fonts-liberation2) stand in for them, as Wine's own font replacements.
tolva_font_faces() {
  local prefix=$1 loader=$2 arch=$3 reg
  grep -q '^"Courier New"="Liberation Mono"' "$prefix/user.reg" 2>/dev/null && return 0
  reg=$(mktemp --suffix=.reg)
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n"Arial"="Liberation Sans"\r\n"Times New Roman"="Liberation Serif"\r\n"Courier New"="Liberation Mono"\r\n\r\n' >"$reg"
  WINEPREFIX=$prefix WINEARCH=$arch "${ru_env[@]}" "$loader" regedit /S "Z:$(echo "$reg" | sed 's|/|\\|g')" \
    >/dev/null 2>&1 </dev/null || true
  # the registry reaches the disk when the server ends (one left running by a test run is not waited for)
  WINEPREFIX=$prefix timeout 20 wineserver -w 2>/dev/null || true
  rm -f "$reg"
}

# tolva_sheet_server prefix loader arch: no machine here has a spreadsheet program, so the
# build's automation stand-in (standin/sheetserver.dll beside the prefix) is registered as
# "Excel.Application" under HKLM\Software\Classes (Wine does not merge per-user classes). The
# library itself refuses to register over another server of that name. Nothing before the build.
tolva_sheet_server() {
  local prefix=$1 loader=$2 arch=$3 dll win
  dll=$(dirname "$prefix")/standin/sheetserver.dll
  [ -f "$dll" ] || return 0
  win=Z:$(echo "$dll" | sed 's|/|\\|g')
  # registered already when the prefix's registry names this very file
  grep -qF "@=\"$(echo "$win" | sed 's|\\|\\\\|g')\"" "$prefix/system.reg" 2>/dev/null && return 0
  WINEPREFIX=$prefix WINEARCH=$arch "${ru_env[@]}" "$loader" regsvr32 /s "$win" \
    >/dev/null 2>&1 </dev/null || echo "env: the spreadsheet stand-in was not registered in $prefix (another server holds the name?)" >&2
  WINEPREFIX=$prefix timeout 20 wineserver -w 2>/dev/null || true
}

# True when a 32-bit Windows process runs here: the command interpreter of a 32-bit prefix,
# itself a 32-bit program, must start and answer. Asking Wine for its version is no proof:
# the loader answers that without starting any Windows code.
tolva_runs_32bit() {
  local prefix=$build/i686/wineprefix loader=/usr/lib/wine/wine out
  [ -x "$loader" ] || return 1
  if ! tolva_wine_prefix "$prefix" "$loader" win32; then
    # a prefix that could not be made is only a leftover of this attempt
    [ -f "$prefix/system.reg" ] || rm -rf "$prefix"
    return 1
  fi
  out=$(WINEPREFIX=$prefix WINEARCH=win32 "${ru_env[@]}" "$loader" cmd /c echo tolva32 2>/dev/null </dev/null) || return 1
  [[ $out == tolva32* ]]
}

# Chooses the build the tests and the run command use; the set-up must have run first.
tolva_choose_run() {
  # TOLVA_RUN_ARCH=x64 takes the road of a machine without 32-bit code on one that has it.
  if [ "${TOLVA_RUN_ARCH:-}" != x64 ] && tolva_runs_32bit; then
    run_arch=i686; wine_cmd=/usr/lib/wine/wine; export WINEARCH=win32
  else
    echo "build: no 32-bit Windows process starts here; the x64 build is the one tested and run"
    run_arch=x64; wine_cmd=/usr/lib/wine/wine64; export WINEARCH=win64
  fi
  run_build=$build/$run_arch
  export WINEPREFIX=$run_build/wineprefix
}

# tolva_on_off value: a CMake truth value as ON or OFF.
tolva_on_off() {
  case "${1^^}" in ON|1|TRUE|YES|Y) echo ON ;; *) echo OFF ;; esac
}

tolva_configure() { # dir toolchain tests(ON/OFF)
  # Two runs at once take turns in one folder (the 64-bit test run builds the 32-bit folder
  # too): two builds there would write the same objects at the same time.
  mkdir -p "$1"
  if command -v flock >/dev/null 2>&1; then
    ( flock 9; tolva_configure_now "$@" ) 9>"$1/.build.lock"
  else
    tolva_configure_now "$@"
  fi
}

tolva_configure_now() { # dir toolchain tests(ON/OFF)
  # A build folder made with the other test setting is configured again: a folder built
  # without tests would otherwise be tested as one with none.
  local want have=
  want=$(tolva_on_off "$3")
  if [ -f "$1/CMakeCache.txt" ]; then
    have=$(sed -n 's/^TOLVA_TESTS:[A-Z]*=//p' "$1/CMakeCache.txt")
    have=$(tolva_on_off "$have")
  fi
  if [ ! -f "$1/build.ninja" ] || [ "$have" != "$want" ]; then
    echo "configure: $1 (tests $want)"
    cmake -S "$top" -B "$1" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/$2.cmake" \
          -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVA_TESTS="$want" >/dev/null
  fi
  cmake --build "$1" -- -j"$(nproc)"
}

# The 32-bit build is what ships, so it is always compiled with its tests, whether or not they
# can run here: a callback without CALLBACK or a record of another size must fail on every
# machine. Where no 32-bit process starts, the 64-bit build is compiled too and its tests run.
tolva_build_all() {
  bash "$top/tools/setup.sh"
  tolva_choose_run
  tolva_configure "$build/i686" mingw32 ON
  if [ "$run_arch" = x64 ]; then
    tolva_configure "$build/x64" mingw64 ON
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
