# The desktop shell's objects, E.EXE and VIEW.EXE, and the installer's
# desktop objects made by a real process (INSTOBJS.EXE) on a private desktop.
velmar_scenario_test(shell_scenario_test ${CMAKE_CURRENT_LIST_DIR}/ShellScenarioTest.cpp)
add_dependencies(shell_scenario_test instobjs instmsgs velmar_e velmar_view zorvank_help)
target_compile_definitions(shell_scenario_test PRIVATE VELMAR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

velmar_scenario_test(install_message_scenario_test ${CMAKE_CURRENT_LIST_DIR}/InstallMessageScenarioTest.cpp)
add_dependencies(install_message_scenario_test instmsgs)
