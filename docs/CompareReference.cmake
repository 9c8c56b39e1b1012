# Fails, saying how to mend it, when the committed command reference is not
# the one the build makes from `velmar commands`.
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${MADE} ${COMMITTED} RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "docs/velmar.md is not what the commands register; "
                      "copy ${MADE} to docs/velmar.md and commit it")
endif()
