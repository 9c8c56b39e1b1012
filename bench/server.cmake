# The server's own work on the hot key's path at 2, 256 and 1,000 windows.
if(benchmark_FOUND)
  add_executable(server_bench ${CMAKE_CURRENT_LIST_DIR}/ServerBench.cpp)
  target_include_directories(server_bench PRIVATE ${CMAKE_SOURCE_DIR}/velmar)
  target_link_libraries(server_bench PRIVATE velmar_server benchmark::benchmark)
endif()
