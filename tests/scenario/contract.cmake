# The contract of every velmar command, over the registered commands.
velmar_scenario_test(command_contract_test ${CMAKE_CURRENT_LIST_DIR}/CommandContractTest.cpp)
add_dependencies(command_contract_test uiprobe probe)
# The fixture makes a desktop object itself, as a program would.
target_link_libraries(command_contract_test PRIVATE velmar)
