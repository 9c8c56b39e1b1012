# The render thread held inside a frame: the desktop serves the programs on.
velmar_scenario_test(render_thread_scenario_test ${CMAKE_CURRENT_LIST_DIR}/RenderThreadScenarioTest.cpp)
target_link_libraries(render_thread_scenario_test PRIVATE velmar velmar_viewing velmar_draw)
add_dependencies(render_thread_scenario_test probe)
