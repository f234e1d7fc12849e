# Outside libraries: zlib from Debian's mingw package, libpng and FreeType cross-built by tools/setup.sh,
# GoogleTest from its Debian source package.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_arch mingw32)
else()
  set(_arch mingw64)
endif()
set(_root /usr/${TOOLCHAIN_PREFIX})
find_library(TOLVA_ZLIB NAMES libz.a z PATHS ${_root}/lib NO_DEFAULT_PATH)
set(TOLVA_PNG_DIR ${TOLVA_CACHE}/${_arch}/libpng-1.6.39)
set(TOLVA_FT_DIR  ${TOLVA_CACHE}/${_arch}/freetype-2.12.1)

add_library(tolva_zlib INTERFACE)
target_link_libraries(tolva_zlib INTERFACE ${TOLVA_ZLIB})
target_include_directories(tolva_zlib INTERFACE ${_root}/include)

add_library(tolva_png INTERFACE)
file(GLOB _pnglib ${TOLVA_PNG_DIR}/lib/libpng16*.a)
target_include_directories(tolva_png INTERFACE ${TOLVA_PNG_DIR}/include)
target_link_libraries(tolva_png INTERFACE ${_pnglib} tolva_zlib)

add_library(tolva_freetype INTERFACE)
file(GLOB _ftlib ${TOLVA_FT_DIR}/lib/libfreetype*.a)
target_include_directories(tolva_freetype INTERFACE ${TOLVA_FT_DIR}/include/freetype2)
target_link_libraries(tolva_freetype INTERFACE ${_ftlib} tolva_png tolva_zlib)

if(NOT TOLVA_TESTS)
  return()
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
