# Scenario tests of window basics, dialogs and the standard controls.
# Included from tests/scenario/CMakeLists.txt.
velmar_scenario_test(window_basics_test ${CMAKE_CURRENT_LIST_DIR}/WindowBasicsTest.cpp)
target_link_libraries(window_basics_test PRIVATE velmar)
