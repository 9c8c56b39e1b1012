# ZORVANK.HLP: the main program's help file, compiled from zorvank/help at
# build time into the folder of the programs.
include_guard(GLOBAL)

set(ZORVANK_HELP_SOURCE ${CMAKE_CURRENT_LIST_DIR}/help/zorvank.hls)
set(ZORVANK_HELP_FILE ${VELMAR_BIN_DIR}/ZORVANK.HLP)
add_custom_command(
  OUTPUT ${ZORVANK_HELP_FILE}
  COMMAND helpc ${ZORVANK_HELP_SOURCE} -o ${ZORVANK_HELP_FILE}
  DEPENDS helpc ${ZORVANK_HELP_SOURCE}
  COMMENT "Compiling ZORVANK.HLP")
add_custom_target(zorvank_help ALL DEPENDS ${ZORVANK_HELP_FILE})

add_executable(zorvank_help_test ${CMAKE_CURRENT_LIST_DIR}/help/ZorvankHelpTest.cpp)
target_link_libraries(zorvank_help_test PRIVATE velmar_helpfile GTest::gtest_main)
target_compile_definitions(zorvank_help_test PRIVATE ZORVANK_HLP="${ZORVANK_HELP_FILE}")
add_dependencies(zorvank_help_test zorvank_help)
gtest_discover_tests(zorvank_help_test)
