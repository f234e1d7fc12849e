# Build conventions shared by every module of the program.

# Narrow literals are Windows-1251, as the whole interface expects; runtimes are linked in
# so that the program folder runs on a bare Windows or Wine.
add_compile_options(-finput-charset=UTF-8 $<$<COMPILE_LANGUAGE:C,CXX>:-fexec-charset=CP1251>
                    -Wall -Wno-unknown-pragmas -Wno-sign-compare
                    $<$<COMPILE_LANGUAGE:CXX>:-Werror=reorder> -Werror=return-local-addr)
add_compile_definitions(WINVER=0x0601 _WIN32_WINNT=0x0601 _WIN32_IE=0x0800 NOMINMAX)
add_link_options(-static -static-libgcc -static-libstdc++)
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 65001")

set(TOLVA_WINE_ENV
    "WINEDEBUG=-all"
    "LANG=ru_RU.UTF-8"
    "LC_ALL=ru_RU.UTF-8")

# tolva_module_sources(<var> <dir>): every .cpp/.c/.rc directly in <dir>.
function(tolva_module_sources var dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c ${dir}/*.rc)
  set(${var} ${srcs} PARENT_SCOPE)
endfunction()

# tolva_add_test(<name> SOURCES ... [LIBS ...] [GLOB <dir>] [SHARDS n] [TIMEOUT s])
# A GoogleTest program in testbin/, run by CTest under Wine with the program folder on the path.
# SHARDS splits a large program into n processes that CTest runs side by side. DESKTOP marks a
# program whose tests move the mouse cursor or hold the focus: each of its processes runs on a
# virtual display and a Wine prefix of its own (tools/desktop-test.sh), so that they run side by
# side without taking each other's cursor or focus.
function(tolva_add_test name)
  cmake_parse_arguments(T "DESKTOP" "GLOB;TIMEOUT;SHARDS" "SOURCES;LIBS" ${ARGN})
  if(NOT TOLVA_TESTS)
    return()
  endif()
  set(srcs ${T_SOURCES})
  if(T_GLOB)
    file(GLOB globbed CONFIGURE_DEPENDS ${T_GLOB}/*.cpp ${T_GLOB}/*.rc)
    list(APPEND srcs ${globbed})
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tolva_testsupport)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TOLVA_TEST_DIR})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env "${TOLVA_WINE_ENV};WINEPATH=Z:${TOLVA_PROG_DIR};TOLVA_PROG_DIR=${TOLVA_PROG_DIR};TOLVA_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  set(tests)
  if(NOT T_SHARDS OR T_SHARDS LESS 2)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
    list(APPEND tests ${name})
  else()
    math(EXPR last "${T_SHARDS} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${name}_${i} COMMAND ${name})
      set_tests_properties(${name}_${i} PROPERTIES TIMEOUT ${T_TIMEOUT}
          ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${i}")
      list(APPEND tests ${name}_${i})
    endforeach()
  endif()
  if(T_DESKTOP)
    tolva_desktop_program(${name})
  endif()
endfunction()

# tolva_desktop_program(<target>): CTest starts the program through tools/desktop-test.sh (its
# own display and prefix) with the build's Wine loader.
function(tolva_desktop_program target)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
                        "bash;${PROJECT_SOURCE_DIR}/tools/desktop-test.sh;${CMAKE_CROSSCOMPILING_EMULATOR}")
endfunction()

# tolva_add_plugin(<name> SOURCES ... [DEF file.def] [LIBS ...])
# Every plug-in library lands in sys/Plugins of the program folder with the same flags.
function(tolva_add_plugin name)
  cmake_parse_arguments(P "" "DEF;OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${P_SOURCES} ${P_DEF})
  target_link_libraries(${name} PRIVATE tolva_contract Zorb ${P_LIBS})
  if(NOT P_OUTPUT_DIR)
    set(P_OUTPUT_DIR ${TOLVA_PLUGIN_DIR})
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${P_OUTPUT_DIR}
                        LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIR})
  if(P_DEF)
    target_link_options(${name} PRIVATE -Wl,--kill-at)
  endif()
endfunction()

# tolva_add_workbook(<target> <script> <file>): the template workbook <file> in sys/Plugins/models,
# written by the Python <script> with the spreadsheet plug-in's workbook module.
function(tolva_add_workbook target script file)
  find_program(TOLVA_PYTHON NAMES python3 REQUIRED)
  set(out ${TOLVA_PLUGIN_DIR}/models/${file})
  add_custom_command(OUTPUT ${out}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${TOLVA_PLUGIN_DIR}/models
                     COMMAND ${TOLVA_PYTHON} ${script} ${out}
                     DEPENDS ${script} ${PROJECT_SOURCE_DIR}/plugins/gridout/models/workbook.py VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${out})
endfunction()

# A DLL that is part of the program folder itself (Zorb, glyphkit, pennant, memtune ...).
function(tolva_add_module_dll name)
  cmake_parse_arguments(M "" "OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${M_SOURCES})
  target_link_libraries(${name} PRIVATE ${M_LIBS})
  if(NOT M_OUTPUT_DIR)
    set(M_OUTPUT_DIR ${TOLVA_PROG_DIR})
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${M_OUTPUT_DIR}
                        LIBRARY_OUTPUT_DIRECTORY ${M_OUTPUT_DIR} ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
endfunction()

# tolva_static_lib(<name> <dir> [LIBS ...]): the helper classes of a subsystem, compiled into each
# deliverable that uses them. Tests in <dir>/tests become <name>_tests.
function(tolva_static_lib name dir)
  cmake_parse_arguments(S "DESKTOP" "" "LIBS;TEST_LIBS" ${ARGN})
  tolva_module_sources(srcs ${dir})
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${dir})
    target_link_libraries(${name} PUBLIC ${S_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${dir})
    target_link_libraries(${name} INTERFACE ${S_LIBS})
  endif()
  if(S_DESKTOP)
    tolva_add_test(${name}_tests GLOB ${dir}/tests LIBS ${name} ${S_TEST_LIBS} DESKTOP)
  else()
    tolva_add_test(${name}_tests GLOB ${dir}/tests LIBS ${name} ${S_TEST_LIBS})
  endif()
endfunction()

# tolva_add_bench(<name> SOURCES ... [LIBS ...]): a benchmark program; CTest runs it once with
# "--small" so it keeps building and working, a person runs it without arguments for the figures.
# It includes tests/support/bench.h, the part every benchmark shares.
function(tolva_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TOLVA_TESTS)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TOLVA_TEST_DIR})
  add_test(NAME ${name} COMMAND ${name} --small)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS bench
      ENVIRONMENT "${TOLVA_WINE_ENV};WINEPATH=Z:${TOLVA_PROG_DIR};TOLVA_PROG_DIR=${TOLVA_PROG_DIR}")
endfunction()
