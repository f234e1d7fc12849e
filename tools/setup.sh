#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine,
# cross-builds libpng and FreeType into a cache (the Wine prefixes and their fonts come from env.sh).
# A second run skips whatever is already done.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cache=${TOLVARAN_CACHE:-/var/cache/tolvaran}
export DEBIAN_FRONTEND=noninteractive

need_pkgs=(mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64 wine32:i386 fonts-wine xvfb xauth locales
           cmake ninja-build googletest libz-mingw-w64-dev imagemagick
           fonts-dejavu-core fonts-liberation fonts-liberation2 fonts-paratype
           dpkg-dev xz-utils ccache
           python3-openpyxl libreoffice-calc-nogui  # the tests read the written workbooks back with them
           lua5.4  # the script benchmark's baseline
           clang)  # the native fuzz build of the portable readers (libFuzzer and the sanitizers)

missing=()
for p in "${need_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

sources=/etc/apt/sources.list.d/debian.sources
if [ ${#missing[@]} -gt 0 ] || ! grep -q 'deb-src' "$sources" 2>/dev/null; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  if [ -f "$sources" ] && ! grep -q 'deb-src' "$sources"; then
    # the same archive as the binary entry, for the source packages of libpng and FreeType
    uri=$(awk '/^URIs:/{print $2; exit}' "$sources")
    printf '\nTypes: deb-src\nURIs: %s\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' "$uri" >> "$sources"
  fi
  apt-get update -q
  [ ${#missing[@]} -gt 0 ] && apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if ! locale -a 2>/dev/null | grep -qi '^ru_RU.utf8$'; then
  grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo "ru_RU.UTF-8 UTF-8" >> /etc/locale.gen
  locale-gen
fi

# libpng and FreeType: static mingw builds from Debian's source packages
build_dep() { # arch name version srcpkg cmake-args...
  local arch=$1 name=$2 ver=$3 src=$4; shift 4
  local prefix=$cache/$arch/$name-$ver
  [ -f "$prefix/.done" ] && return 0
  local work; work=$(mktemp -d)
  (cd "$work" && apt-get source --download-only "$src" >/dev/null)
  local tarball; tarball=$(ls "$work"/*.orig.tar.* | grep -v '\.asc$' | head -n1)
  mkdir -p "$work/src" && tar -xf "$tarball" -C "$work/src" --strip-components=1
  cmake -S "$work/src" -B "$work/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$top/cmake/$arch.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$work/build" >/dev/null
  cmake --install "$work/build" >/dev/null
  touch "$prefix/.done"
  rm -rf "$work"
}
mkdir -p "$cache"
for arch in mingw32 mingw64; do
  tri=$([ $arch = mingw32 ] && echo i686-w64-mingw32 || echo x86_64-w64-mingw32)
  build_dep $arch libpng 1.6.39 libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
            -DCMAKE_PREFIX_PATH=/usr/$tri
  build_dep $arch freetype 2.12.1 freetype -DFT_REQUIRE_ZLIB=ON -DFT_REQUIRE_PNG=ON -DFT_DISABLE_BZIP2=ON \
            -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON \
            -DCMAKE_PREFIX_PATH="$cache/$arch/libpng-1.6.39;/usr/$tri"
done
echo "setup: tools, locale and libraries are in place ($cache)"
