# Composing the screen: a full frame of 20 windows beside a blank frame.
if(benchmark_FOUND)
  add_executable(render_bench ${CMAKE_CURRENT_LIST_DIR}/RenderBench.cpp)
  target_include_directories(render_bench PRIVATE ${CMAKE_SOURCE_DIR}/velmar)
  target_link_libraries(render_bench PRIVATE velmar_server benchmark::benchmark)
endif()
