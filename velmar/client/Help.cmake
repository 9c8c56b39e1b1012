# The help manager reads compiled help files.
target_link_libraries(velmar PRIVATE velmar_helpfile)
