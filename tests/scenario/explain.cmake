# `zorvbind explain` against a desktop whose hook HOOKHOST.EXE installs.
velmar_scenario_test(explain_scenario_test ${CMAKE_CURRENT_LIST_DIR}/ExplainScenarioTest.cpp)
add_dependencies(explain_scenario_test zorvbind hookhost zorvhook)
