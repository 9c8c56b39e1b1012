# Filling the list box, combo box and viewer beside the desktop's round trip.
add_executable(controls_bench ${CMAKE_CURRENT_LIST_DIR}/ControlsBench.cpp)
target_include_directories(controls_bench PRIVATE ${CMAKE_SOURCE_DIR}/velmar)
target_link_libraries(controls_bench PRIVATE velmar velmar_protocol)
add_dependencies(controls_bench velmar_cli)
