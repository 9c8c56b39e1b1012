# Unit tests of the desktop's window state: activation, modal boxes, the
# switch list, the shell's desktop window in the z-order.
add_executable(velmar_desktop_test ${CMAKE_CURRENT_LIST_DIR}/tests/DesktopTest.cpp)
target_link_libraries(velmar_desktop_test PRIVATE velmar_server GTest::gtest_main)
gtest_discover_tests(velmar_desktop_test)
