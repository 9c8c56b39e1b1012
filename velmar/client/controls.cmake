# The standard list box, entry field, combo box, MLE and scroll bar controls.
file(GLOB control_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/controls/*.cpp)
list(FILTER control_sources EXCLUDE REGEX "_test\\.cpp$")
target_sources(velmar PRIVATE ${control_sources})

# What the controls hold and how it changes, apart from any window.
add_executable(velmar_controls_test
  ${CMAKE_CURRENT_LIST_DIR}/controls/Models_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controls/ListModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controls/EditModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controls/TextModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controls/ScrollModel.cpp)
target_include_directories(velmar_controls_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/.. ${CMAKE_CURRENT_LIST_DIR}/../include)
target_link_libraries(velmar_controls_test PRIVATE GTest::gtest_main)
gtest_discover_tests(velmar_controls_test)
