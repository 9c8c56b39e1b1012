# The web viewer in Debian's headless Chromium, driven through its DevTools
# protocol. The tests skip, saying why, where Chromium is not installed.
find_package(Boost 1.70)
if(Boost_FOUND AND TARGET velmar_webview)
  add_library(scenario_browser STATIC ${CMAKE_CURRENT_LIST_DIR}/Browser.cpp)
  target_include_directories(scenario_browser PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(scenario_browser PUBLIC nlohmann_json::nlohmann_json Boost::headers)
  velmar_scenario_test(webview_scenario_test ${CMAKE_CURRENT_LIST_DIR}/WebViewerScenarioTest.cpp)
  target_link_libraries(webview_scenario_test PRIVATE scenario_browser velmar_draw)
  add_dependencies(webview_scenario_test velmar_webview zorvank zorvhook zorvbind probe)
endif()
