# Unit tests of the rings that carry messages between two programs, and the
# same under two threads for the ThreadSanitizer build (scripts/run-tests).
add_executable(velmar_ring_test ${CMAKE_CURRENT_LIST_DIR}/tests/MessageRingTest.cpp)
target_link_libraries(velmar_ring_test PRIVATE velmar_server GTest::gtest_main)
gtest_discover_tests(velmar_ring_test)
add_executable(channel_race_test ${CMAKE_CURRENT_LIST_DIR}/tests/ChannelRaceTest.cpp)
target_link_libraries(channel_race_test PRIVATE velmar_protocol GTest::gtest_main Threads::Threads)
gtest_discover_tests(channel_race_test)
