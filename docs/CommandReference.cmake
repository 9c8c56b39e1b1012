# Writes the command reference (Markdown) from what `velmar commands` prints,
# so that the reference says exactly what the command registers and cannot
# drift from it:
#   cmake -DVELMAR=path/to/velmar -DOUT=velmar.md -P CommandReference.cmake
execute_process(COMMAND ${VELMAR} commands OUTPUT_VARIABLE json RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "velmar commands failed (${rc})")
endif()

set(md "# The `velmar` command\n\n")
string(APPEND md "<!-- Made by the build from `velmar commands` (docs/CommandReference.cmake); "
                 "edit the commands' registrations, not this file. -->\n\n")
string(APPEND md "`velmar` drives and watches the desktop of a prefix (`VELMAR_PREFIX`, "
                 "default `~/.velmar`). Every command follows one contract:\n\n"
                 "| exit | meaning |\n|---|---|\n"
                 "| 0 | success: one JSON value on standard output |\n"
                 "| 1 | a thing that is not there, a wait that timed out, a desktop that does not run: "
                 "a message on standard error |\n"
                 "| 2 | bad usage (unknown option, wrong number of arguments, a value out of range): "
                 "the message and the command's usage on standard error |\n\n"
                 "Window handles are written `0x80000004` (decimal is accepted too). "
                 "`velmar help COMMAND` prints one command's entry below.\n\n")

string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")
set(index "")
set(body "")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" ${i} name)
  string(JSON usage GET "${json}" ${i} usage)
  string(JSON summary GET "${json}" ${i} summary)
  string(JSON person GET "${json}" ${i} actsAsPerson)
  string(JSON starts GET "${json}" ${i} startsDesktop)
  string(APPEND index "[`${name}`](#velmar-${name}) ")
  string(APPEND body "## velmar ${name}\n\n```\nvelmar ${name} ${usage}\n```\n\n${summary}\n\n")
  string(JSON nopt LENGTH "${json}" ${i} options)
  if(nopt GREATER 0)
    math(EXPR olast "${nopt} - 1")
    set(opts "")
    foreach(o RANGE ${olast})
      string(JSON oname GET "${json}" ${i} options ${o} name)
      string(JSON ovalue GET "${json}" ${i} options ${o} takesValue)
      if(ovalue)
        list(APPEND opts "`${oname} VALUE`")
      else()
        list(APPEND opts "`${oname}`")
      endif()
    endforeach()
    list(JOIN opts ", " opts)
    string(APPEND body "Options: ${opts}.\n\n")
  endif()
  set(notes "")
  if(person)
    list(APPEND notes "acts as a person at the screen would (refused while the desktop is locked)")
  endif()
  if(starts)
    list(APPEND notes "starts the desktop if it is not running")
  endif()
  if(notes)
    list(JOIN notes "; " notes)
    string(APPEND body "It ${notes}.\n\n")
  endif()
  string(JSON nex LENGTH "${json}" ${i} examples)
  if(nex GREATER 0)
    math(EXPR elast "${nex} - 1")
    string(APPEND body "Examples:\n\n```sh\n")
    foreach(e RANGE ${elast})
      string(JSON example GET "${json}" ${i} examples ${e})
      string(APPEND body "${example}\n")
    endforeach()
    string(APPEND body "```\n\n")
  endif()
endforeach()
string(STRIP "${index}" index)
string(APPEND md "Commands: ${index}\n\n${body}")
string(REGEX REPLACE "\n\n$" "\n" md "${md}")
file(WRITE ${OUT} "${md}")
