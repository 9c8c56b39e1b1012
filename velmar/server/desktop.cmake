# Unit tests of the desktop's window state: activation, modal boxes, the
# switch list, the shell's desktop window in the z-order; the shared picture
# of it that programs read.
add_executable(velmar_desktop_test ${CMAKE_CURRENT_LIST_DIR}/tests/DesktopTest.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/tests/SnapshotTest.cpp)
target_link_libraries(velmar_desktop_test PRIVATE velmar_server GTest::gtest_main)
gtest_discover_tests(velmar_desktop_test)
