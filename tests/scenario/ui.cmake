# Scenario tests of frame controls, menus, accelerators, message boxes and
# alarms. Included from tests/scenario/CMakeLists.txt.
velmar_program(uiprobe UIPROBE.EXE ${CMAKE_CURRENT_LIST_DIR}/UiProbe.cpp)
target_link_libraries(uiprobe PRIVATE velmar_prefix)
velmar_scenario_test(ui_scenario_test ${CMAKE_CURRENT_LIST_DIR}/UiScenarioTest.cpp)
# The tests also ask the desktop directly what `velmar` does not show.
target_include_directories(ui_scenario_test PRIVATE ${CMAKE_SOURCE_DIR}/velmar)
target_link_libraries(ui_scenario_test PRIVATE velmar velmar_protocol velmar_prefix)
add_dependencies(ui_scenario_test uiprobe probe)
