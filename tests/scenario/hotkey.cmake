# Scenario tests of the hot-key hook. Included from tests/scenario/CMakeLists.txt.
# HOOKHOST.EXE (tests/hookhost) stands in for the main program.
add_executable(hotkey_scenario_test ${CMAKE_CURRENT_LIST_DIR}/hotkey_scenario_test.cpp)
target_link_libraries(hotkey_scenario_test PRIVATE scenario_fixture GTest::gtest_main)
add_dependencies(hotkey_scenario_test hookhost zorvhook)
gtest_discover_tests(hotkey_scenario_test)
