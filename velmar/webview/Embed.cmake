# Writes OUT, a C++ source holding each of the page's files as a string:
# the page is served from the program itself, nothing read or fetched at
# run time. Called with -DOUT=... -DFILES="name=path;..."
set(text "// Made by the build from velmar/webview/page: edit the files there.\n#include \"webview/Pages.h\"\n\nnamespace velmar::webview {\n\n")
foreach(entry ${FILES})
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  file(READ "${path}" content)
  string(FIND "${content}" ")velmarpage\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${path} holds the string's end marker")
  endif()
  string(APPEND text "extern const std::string_view ${name} = R\"velmarpage(${content})velmarpage\";\n\n")
endforeach()
string(APPEND text "}  // namespace velmar::webview\n")
file(WRITE "${OUT}.new" "${text}")
file(RENAME "${OUT}.new" "${OUT}")
