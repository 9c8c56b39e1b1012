# Menus take their mnemonics from the keyboard's key table.
target_link_libraries(velmar PRIVATE velmar_keyboard)
