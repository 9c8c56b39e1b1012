# ZORVANK.EXE end to end. Included from tests/scenario/CMakeLists.txt.
if(TARGET zorvank)
  velmar_scenario_test(zorvank_scenario_test ${CMAKE_CURRENT_LIST_DIR}/zorvank_scenario_test.cpp)
  target_include_directories(zorvank_scenario_test PRIVATE ${CMAKE_SOURCE_DIR}/velmar)
  target_link_libraries(zorvank_scenario_test PRIVATE velmar zorvhook_store velmar_draw)
  add_dependencies(zorvank_scenario_test zorvank zorvhook)
endif()

# The configuration dialogs of ZORVHOOK, opened from ZORVANK.EXE.
if(TARGET zorvank)
  velmar_scenario_test(keydlg_scenario_test ${CMAKE_CURRENT_LIST_DIR}/keydlg_scenario_test.cpp)
  target_link_libraries(keydlg_scenario_test PRIVATE velmar zorvhook_store)
  target_include_directories(keydlg_scenario_test PRIVATE ${CMAKE_SOURCE_DIR}/zorvhook)
  add_dependencies(keydlg_scenario_test zorvank zorvhook sample)
endif()
