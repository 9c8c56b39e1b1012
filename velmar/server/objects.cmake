# Unit tests of the shell's objects as the desktop server keeps them.
add_executable(velmar_shellobjects_test ${CMAKE_CURRENT_LIST_DIR}/tests/ShellObjectsTest.cpp)
target_link_libraries(velmar_shellobjects_test PRIVATE velmar_server GTest::gtest_main)
gtest_discover_tests(velmar_shellobjects_test)
