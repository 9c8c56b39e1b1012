# What programs read from the desktop's shared picture and the one-way
# requests before it; several threads of one program waiting on one socket.
velmar_scenario_test(fast_path_test ${CMAKE_CURRENT_LIST_DIR}/FastPathTest.cpp)
target_link_libraries(fast_path_test PRIVATE velmar velmar_protocol)
target_include_directories(fast_path_test PRIVATE ${CMAKE_SOURCE_DIR}/velmar)
add_dependencies(fast_path_test probe)
