# Bindings imported as text with zorvbind, used by ZORVANK.EXE.
velmar_scenario_test(zorvbind_scenario_test ${CMAKE_CURRENT_LIST_DIR}/ZorvbindScenarioTest.cpp)
add_dependencies(zorvbind_scenario_test zorvbind zorvank zorvhook)
