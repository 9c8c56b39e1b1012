// The resource compiler: reads a module's resource script, with the files it
// includes and the pictures it names, into the module's resources.
//
//   #include "ZORVHOOK.H"           symbolic ids: #define NAME value lines
//   #include "KEYNAMES.RC"          another script
//   #define IDM_HIDE 303
//
//   STRINGTABLE { 4001, "Zorvank/2"  4011, "Toggle Sessions-\x10" }
//   MESSAGETABLE { 100, "text" }
//   MENU 301 {
//     SUBMENU "~Actions", 302 { MENUITEM "~Hide\tAlt+F11", 303 }
//     SUBMENU "~Help", 308 {
//       MENUITEM "Help ~index", 0x8013, HELP              or MIS_* style, then MIA_* attribute
//       MENUITEM SEPARATOR
//       MENUITEM "~Product information", 310, DISABLED     HELP, CHECKED, DISABLED
//     }
//   }
//   ACCELTABLE 301 { VK_F11, 303, VIRTUALKEY, ALT   "q", 304, CONTROL   0x3F, 305, SCANCODE }
//   HELPTABLE 301 { HELPITEM 301, 502, 501 }             window, subtable, extended panel
//   HELPSUBTABLE 502 { HELPSUBITEM 302, 302 }            item, panel
//   BITMAP 301 "BMP301.TXI"       ICON 301 "ICON301.TXI"       POINTER 1 "PTR1.TXI"
//   RESOURCE RT_RCDATA, 7 "TABLE.BIN"                    type, id, raw file
//
// Blocks open with { or BEGIN and close with } or END; comments are // and /* */.
#pragma once

#include <string>
#include <vector>

#include "common/Result.h"
#include "rc/ResourceFormat.h"

namespace velmar::rc {

struct Options {
  std::vector<std::string> includeDirs;  // searched for includes and pictures after the including file's folder
  std::vector<std::string> preincludes;  // headers read before the script, for their symbolic values
};

struct Compiled {
  std::vector<resfmt::Resource> resources;
  std::vector<std::string> dependencies;  // every file read, the script first
};

// A failure's message starts with the file and line it is about: "FILE:LINE: error: ...".
Result<Compiled> compileScript(const std::string& scriptPath, const Options& options);

// C++ source that puts a chunk into the module's resource section.
std::string generateSource(const resfmt::Bytes& chunk, const std::string& scriptName);

}  // namespace velmar::rc
