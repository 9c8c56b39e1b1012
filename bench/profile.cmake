# wpro + rpro beside a plain atomic file write. Included from bench/CMakeLists.txt.
add_executable(profile_bench ${CMAKE_CURRENT_LIST_DIR}/profile_bench.cpp)
target_link_libraries(profile_bench PRIVATE zorvhook zorvhook_store velmar scenario_fixture)

# kill -9 during wpro, counted over many kills.
add_executable(wpro_kill ${CMAKE_CURRENT_LIST_DIR}/wpro_kill.cpp)
target_link_libraries(wpro_kill PRIVATE zorvhook_core scenario_fixture)
add_dependencies(wpro_kill wpro_writer)
