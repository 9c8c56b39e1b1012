# Opening a dialog of the keyboard definitions dialog's size beside a raw round trip.
add_executable(dialog_bench ${CMAKE_CURRENT_LIST_DIR}/DialogBench.cpp)
target_link_libraries(dialog_bench PRIVATE velmar)
velmar_resources(dialog_bench ${CMAKE_CURRENT_LIST_DIR}/DIALOGBENCH.RC)
add_dependencies(dialog_bench velmar_cli)
