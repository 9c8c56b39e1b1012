# The web viewer in headless Chromium beside the X viewer under Xvfb: a key
# typed, a drag step drawn, and the bytes of a title bar's change.
find_package(X11)
if(X11_FOUND AND X11_Xtst_FOUND AND TARGET scenario_browser)
  add_executable(webview_bench ${CMAKE_CURRENT_LIST_DIR}/WebViewBench.cpp ${CMAKE_SOURCE_DIR}/tests/scenario/HostDisplay.cpp)
  target_include_directories(webview_bench PRIVATE ${CMAKE_SOURCE_DIR}/velmar ${CMAKE_SOURCE_DIR}/tests/scenario
                                                   ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(webview_bench PRIVATE velmar velmar_protocol scenario_browser X11::X11 X11::Xtst)
  add_dependencies(webview_bench velmar_cli velmar_viewer velmar_webview probe sample)
endif()
