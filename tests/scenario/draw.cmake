# Drawing, painting, screenshots and the mouse, seen through `velmar`.
velmar_scenario_test(draw_scenario_test DrawScenarioTest.cpp)
target_link_libraries(draw_scenario_test PRIVATE velmar velmar_draw)
velmar_resources(draw_scenario_test ${CMAKE_CURRENT_LIST_DIR}/DRAWTEST.RC)
