# The loaders read the compiled form of resources that the resource compiler writes.
target_link_libraries(velmar PRIVATE velmar_resformat)
