# Scenario tests of the list box, entry field, combo box, MLE and scroll
# bar, on CTLPROBE.EXE. Included from tests/scenario/CMakeLists.txt.
velmar_program(ctlprobe CTLPROBE.EXE ${CMAKE_SOURCE_DIR}/tests/controls/CtlProbe.cpp)
target_link_libraries(ctlprobe PRIVATE velmar_prefix)
velmar_scenario_test(controls_scenario_test ${CMAKE_SOURCE_DIR}/tests/controls/ControlsScenarioTest.cpp)
target_link_libraries(controls_scenario_test PRIVATE velmar velmar_draw)
target_include_directories(controls_scenario_test PRIVATE ${CMAKE_SOURCE_DIR}/velmar)
add_dependencies(controls_scenario_test ctlprobe dlgtest)
