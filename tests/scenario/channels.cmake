# Two programs that talk often, through a channel of their own: order across
# the switch from the desktop's path, sends both ways at once, either end
# killed, a destroyed window, a peer that writes garbage.
velmar_program(chanpeer CHANPEER.EXE ${CMAKE_CURRENT_LIST_DIR}/ChanPeer.cpp)
target_include_directories(chanpeer PRIVATE ${CMAKE_SOURCE_DIR}/velmar)
target_link_libraries(chanpeer PRIVATE velmar_prefix)
velmar_scenario_test(channel_scenario_test ${CMAKE_CURRENT_LIST_DIR}/ChannelScenarioTest.cpp)
target_include_directories(channel_scenario_test PRIVATE ${CMAKE_SOURCE_DIR}/velmar)
target_link_libraries(channel_scenario_test PRIVATE velmar velmar_protocol velmar_prefix)
add_dependencies(channel_scenario_test chanpeer)
