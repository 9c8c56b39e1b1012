# INSTALL.EXE installing the distribution set beside the zstd command. Included from bench/CMakeLists.txt.
if(TARGET diskettes)
  add_executable(install_bench ${CMAKE_CURRENT_LIST_DIR}/install_bench.cpp)
  target_link_libraries(install_bench PRIVATE velmar scenario_fixture)
  target_include_directories(install_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/scenario)
  add_dependencies(install_bench diskettes)
endif()
