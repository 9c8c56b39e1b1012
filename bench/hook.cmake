# Benchmarks of the hot-key hook. Included from bench/CMakeLists.txt.
if(benchmark_FOUND)
  add_executable(hook_bench ${CMAKE_CURRENT_LIST_DIR}/hook_bench.cpp)
  target_link_libraries(hook_bench PRIVATE zorvhook zorvhook_store scenario_fixture benchmark::benchmark)
endif()
