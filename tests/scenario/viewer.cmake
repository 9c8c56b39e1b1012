# The live viewer on a private X display (Xvfb), driven with xdotool.
find_package(X11)
if(X11_FOUND)
  velmar_scenario_test(viewer_scenario_test ViewerScenarioTest.cpp HostDisplay.cpp)
  target_link_libraries(viewer_scenario_test PRIVATE velmar_draw velmar_keyboard velmar_viewing X11::X11)
  add_dependencies(viewer_scenario_test velmar_viewer)
endif()
