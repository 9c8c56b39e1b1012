# The keyboard definitions dialog opened and used. Included from bench/CMakeLists.txt.
if(TARGET zorvhook)
  add_executable(keydlg_bench ${CMAKE_CURRENT_LIST_DIR}/keydlg_bench.cpp)
  target_link_libraries(keydlg_bench PRIVATE velmar zorvhook zorvhook_store scenario_fixture)
  target_include_directories(keydlg_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/scenario ${CMAKE_SOURCE_DIR}/zorvhook)
  add_dependencies(keydlg_bench zorvhook sample)
endif()
