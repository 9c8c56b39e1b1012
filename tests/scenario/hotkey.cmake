# Scenario tests of the hot-key hook. Included from tests/scenario/CMakeLists.txt.
if(NOT TARGET hookhost)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/hookhost ${CMAKE_BINARY_DIR}/tests/hookhost)
endif()
add_executable(hotkey_scenario_test ${CMAKE_CURRENT_LIST_DIR}/hotkey_scenario_test.cpp)
target_link_libraries(hotkey_scenario_test PRIVATE scenario_fixture GTest::gtest_main)
add_dependencies(hotkey_scenario_test hookhost zorvhook)
gtest_discover_tests(hotkey_scenario_test)
