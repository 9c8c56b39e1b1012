# velmar_resources(<target> <script> [INCLUDE <dir>...] [DEPENDS <file-or-target>...])
#
# Builds the resource script into the program or module <target>. The
# script's folder, the INCLUDE folders and the desktop's public headers are
# searched for its includes and pictures; velmar/win.h and velmar/gpi.h are
# read first, so that VK_, MIS_, MIA_, AF_, RT_, WS_, BS_, SS_ and DT_ names
# can be used. A bad script fails the build
# with the file and line of the fault.
set(VELMAR_RC_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR}/../include CACHE INTERNAL "")

function(velmar_resources target script)
  cmake_parse_arguments(RES "" "" "INCLUDE;DEPENDS" ${ARGN})
  get_filename_component(script_path ${script} ABSOLUTE)
  get_filename_component(script_name ${script} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${script_name}_res.cpp)
  set(include_args -I ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(dir ${RES_INCLUDE})
    list(APPEND include_args -I ${dir})
  endforeach()
  list(APPEND include_args -I ${VELMAR_RC_INCLUDE_DIR})
  add_custom_command(
    OUTPUT ${out}
    COMMAND velmar_rc ${include_args} --preinclude velmar/win.h --preinclude velmar/gpi.h -o ${out} --depfile ${out}.d ${script_path}
    DEPENDS velmar_rc ${script_path} ${RES_DEPENDS}
    DEPFILE ${out}.d
    COMMENT "Building the resources of ${target} from ${script}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
