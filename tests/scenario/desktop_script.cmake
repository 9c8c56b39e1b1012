# scripts/desktop, run as a new user would, a few times in fresh prefixes.
add_test(NAME DesktopScript.StartsInOrderAndOnlyOnce
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/desktop_script_test.sh ${CMAKE_SOURCE_DIR} ${VELMAR_BIN_DIR})
set_tests_properties(DesktopScript.StartsInOrderAndOnlyOnce PROPERTIES TIMEOUT 240)

# scripts/install-demo, as a new user runs it, in a fresh prefix.
add_test(NAME InstallDemoScript.SaysEachStepAndEndsWithTheNextCommands
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_demo_test.sh ${CMAKE_SOURCE_DIR} ${VELMAR_BIN_DIR})
set_tests_properties(InstallDemoScript.SaysEachStepAndEndsWithTheNextCommands PROPERTIES TIMEOUT 180)
