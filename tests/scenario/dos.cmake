# Scenario tests of the base services: files, devices, diskettes, the printer
# and child programs, through DOSPROBE.EXE and the test's own calls.
velmar_program(dosprobe DOSPROBE.EXE ${CMAKE_CURRENT_LIST_DIR}/DosProbe.cpp)
velmar_scenario_test(dos_scenario_test ${CMAKE_CURRENT_LIST_DIR}/DosScenarioTest.cpp)
target_link_libraries(dos_scenario_test PRIVATE velmar)
add_dependencies(dos_scenario_test dosprobe)
