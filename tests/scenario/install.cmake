# INSTALL.EXE from the build's distribution diskettes on a private desktop.
velmar_scenario_test(install_scenario_test ${CMAKE_CURRENT_LIST_DIR}/InstallScenarioTest.cpp)
target_compile_definitions(install_scenario_test PRIVATE DIST_DIR="${CMAKE_SOURCE_DIR}/dist")
add_dependencies(install_scenario_test installer diskettes unpack velmar_e velmar_view zorvank)
