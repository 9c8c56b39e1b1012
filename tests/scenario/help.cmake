# The help manager: help instances, the help window and help requests, in a
# private desktop with the test as the program.
velmar_scenario_test(help_manager_test ${CMAKE_CURRENT_LIST_DIR}/HelpManagerTest.cpp)
target_include_directories(help_manager_test PRIVATE ${CMAKE_SOURCE_DIR}/velmar)
target_link_libraries(help_manager_test PRIVATE velmar velmar_helpfile)
add_dependencies(help_manager_test zorvank_help)
