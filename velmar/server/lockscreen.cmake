# The lock screen's prompt and password checks, without a desktop.
add_executable(velmar_lockscreen_test ${CMAKE_CURRENT_LIST_DIR}/tests/LockScreenTest.cpp)
target_include_directories(velmar_lockscreen_test PRIVATE ${CMAKE_SOURCE_DIR}/velmar ${CMAKE_SOURCE_DIR}/velmar/include)
target_link_libraries(velmar_lockscreen_test PRIVATE velmar_server GTest::gtest_main)
gtest_discover_tests(velmar_lockscreen_test)
