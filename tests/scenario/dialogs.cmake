# Scenario tests of window basics, dialogs and the standard controls.
# Included from tests/scenario/CMakeLists.txt.
velmar_scenario_test(window_basics_test ${CMAKE_CURRENT_LIST_DIR}/WindowBasicsTest.cpp)
target_link_libraries(window_basics_test PRIVATE velmar)
velmar_scenario_test(dialog_scenario_test ${CMAKE_CURRENT_LIST_DIR}/DialogScenarioTest.cpp)
target_include_directories(dialog_scenario_test PRIVATE ${CMAKE_SOURCE_DIR}/velmar)
target_link_libraries(dialog_scenario_test PRIVATE velmar velmar_draw)
add_dependencies(dialog_scenario_test dlgtest)
