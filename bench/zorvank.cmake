# ZORVANK's start-up beside SAMPLE.EXE's. Included from bench/CMakeLists.txt.
if(TARGET zorvank)
  add_executable(zorvank_start ${CMAKE_CURRENT_LIST_DIR}/zorvank_start.cpp)
  target_link_libraries(zorvank_start PRIVATE velmar zorvhook_store scenario_fixture)
  target_include_directories(zorvank_start PRIVATE ${CMAKE_SOURCE_DIR}/tests/scenario ${CMAKE_SOURCE_DIR}/velmar)
  add_dependencies(zorvank_start zorvank sample)
endif()
