# The bridge to the host's own X desktop, on a private Xvfb with openbox and
# host windows of our own (host-window). Skipped where Xvfb or openbox is
# not installed.
find_package(X11)
if(X11_FOUND AND X11_Xtst_FOUND)
  add_executable(host_window ${CMAKE_CURRENT_LIST_DIR}/HostWin.cpp)
  set_target_properties(host_window PROPERTIES OUTPUT_NAME host-window)
  target_link_libraries(host_window PRIVATE X11::X11)
  velmar_scenario_test(bridge_scenario_test ${CMAKE_CURRENT_LIST_DIR}/BridgeScenarioTest.cpp
                       ${CMAKE_CURRENT_LIST_DIR}/HostDisplay.cpp)
  target_link_libraries(bridge_scenario_test PRIVATE zorvhook_store velmar_draw X11::X11 X11::Xtst)
  add_dependencies(bridge_scenario_test velmar_bridge host_window zorvank zorvhook)
endif()
