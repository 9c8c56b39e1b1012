# Benchmarks of the hot-key hook. Included from bench/CMakeLists.txt.
if(benchmark_FOUND)
  add_executable(hook_bench ${CMAKE_CURRENT_LIST_DIR}/hook_bench.cpp)
  target_link_libraries(hook_bench PRIVATE zorvhook zorvhook_store scenario_fixture benchmark::benchmark)
endif()

# End to end through the desktop: prints medians and their ratio.
add_executable(hook_e2e ${CMAKE_CURRENT_LIST_DIR}/hook_e2e.cpp)
target_include_directories(hook_e2e PRIVATE ${CMAKE_SOURCE_DIR}/velmar ${CMAKE_SOURCE_DIR}/tests/scenario)
target_link_libraries(hook_e2e PRIVATE velmar velmar_protocol velmar_keyboard scenario_fixture)
add_dependencies(hook_e2e hookhost zorvhook sample)
