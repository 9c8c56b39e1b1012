# A host key in the live viewer to WM_CHAR, beside the desktop's own key path.
find_package(X11)
if(X11_FOUND)
  add_executable(viewer_bench ${CMAKE_CURRENT_LIST_DIR}/ViewerBench.cpp ${CMAKE_SOURCE_DIR}/tests/scenario/HostDisplay.cpp)
  target_include_directories(viewer_bench PRIVATE ${CMAKE_SOURCE_DIR}/velmar ${CMAKE_SOURCE_DIR}/tests/scenario ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(viewer_bench PRIVATE velmar velmar_protocol X11::X11)
  add_dependencies(viewer_bench velmar_cli velmar_viewer probe)
endif()
