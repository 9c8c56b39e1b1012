# ZORVANK.EXE's own resources: icon 301 (the library's icon, the same file)
# and bitmap 299. Every other resource the program shows is the library's.
# zorvank/CMakeLists.txt includes this file and calls
#   zorvank_resources(<the ZORVANK.EXE target>)
set(ZORVANK_RC ${CMAKE_CURRENT_LIST_DIR}/ZORVANK.RC)

function(zorvank_resources target)
  velmar_resources(${target} ${ZORVANK_RC})
endfunction()
