# wpro + rpro beside a plain atomic file write. Included from bench/CMakeLists.txt.
add_executable(profile_bench ${CMAKE_CURRENT_LIST_DIR}/profile_bench.cpp)
target_link_libraries(profile_bench PRIVATE zorvhook zorvhook_store velmar scenario_fixture)
