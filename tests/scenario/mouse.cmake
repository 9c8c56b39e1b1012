# The mouse on menus and message boxes, clicked where the screen shows them.
velmar_scenario_test(menu_mouse_test ${CMAKE_CURRENT_LIST_DIR}/MenuMouseTest.cpp)
# The places come from the layout the desktop draws with.
target_include_directories(menu_mouse_test PRIVATE ${CMAKE_SOURCE_DIR}/velmar)
target_link_libraries(menu_mouse_test PRIVATE velmar velmar_draw velmar_protocol)
add_dependencies(menu_mouse_test uiprobe probe)
