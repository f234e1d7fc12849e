# The faces the program folder carries in sys/Fonts, where the text renderer looks for them
# (without any it switches itself off and the program's labels stay blank): the Liberation faces,
# metric twins of the platform's default faces, and the PT faces, from Debian's fonts-liberation,
# fonts-liberation2 and fonts-paratype (tools/setup.sh installs them). Copied at build time.
set(TOLVA_FONT_ROOT "/usr/share/fonts" CACHE PATH "Where the system's font packages put their files")
set(TOLVA_FONT_DIR ${TOLVA_PROG_DIR}/sys/Fonts)

file(GLOB_RECURSE _ttf ${TOLVA_FONT_ROOT}/*.ttf)
# One file per name: the newer Liberation 2 files stand in for the older ones of the same name.
set(_font_names)
foreach(_pass liberation liberation2 paratype)
  foreach(_f ${_ttf})
    get_filename_component(_dir ${_f} DIRECTORY)
    get_filename_component(_pkg ${_dir} NAME)
    get_filename_component(_name ${_f} NAME)
    if(NOT _pkg STREQUAL _pass)
      continue()
    endif()
    if(_pass MATCHES "^liberation" AND NOT _name MATCHES "^Liberation")
      continue()
    endif()
    if(_pass STREQUAL "paratype" AND NOT _name MATCHES "^PT")
      continue()
    endif()
    list(APPEND _font_names ${_name})
    set(_font_from_${_name} ${_f})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES _font_names)

set(_font_srcs)
set(_font_outs)
set(_have_liberation OFF)
set(_have_pt OFF)
foreach(_name ${_font_names})
  list(APPEND _font_srcs ${_font_from_${_name}})
  list(APPEND _font_outs ${TOLVA_FONT_DIR}/${_name})
  if(_name STREQUAL "LiberationSerif-Regular.ttf")
    set(_have_liberation ON)
  endif()
  if(_name MATCHES "^PT")
    set(_have_pt ON)
  endif()
endforeach()
if(NOT _have_liberation)
  message(FATAL_ERROR "No Liberation fonts (LiberationSerif-Regular.ttf) under ${TOLVA_FONT_ROOT}: "
                      "install fonts-liberation (tools/setup.sh does) or set TOLVA_FONT_ROOT")
endif()
if(NOT _have_pt)
  message(FATAL_ERROR "No PT fonts under ${TOLVA_FONT_ROOT}/*/paratype: "
                      "install fonts-paratype (tools/setup.sh does) or set TOLVA_FONT_ROOT")
endif()

add_custom_command(OUTPUT ${_font_outs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TOLVA_FONT_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_font_srcs} ${TOLVA_FONT_DIR}
  DEPENDS ${_font_srcs}
  COMMENT "Fonts of the program folder"
  VERBATIM)
add_custom_target(tolva_program_fonts ALL DEPENDS ${_font_outs})
