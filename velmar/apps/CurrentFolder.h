// The program's current Velmar folder ("C:\ZORVANK"), as the file calls
// resolve names against it: the shell sets it to a program object's
// start-up folder, a starting program passes on its own, `velmar run --cwd`
// names one.
#pragma once

#include <string>

#include "velmar.h"

namespace velmar::apps {

inline std::string currentFolder() {
  ULONG disk = 0, drives = 0;
  if (DosQueryCurrentDisk(&disk, &drives) != NO_ERROR || disk < 1 || disk > 26) return {};
  char below[CCHMAXPATH] = {};
  ULONG size = sizeof below;
  if (DosQueryCurrentDir(0, reinterpret_cast<PBYTE>(below), &size) != NO_ERROR) below[0] = '\0';
  return std::string{static_cast<char>('A' + disk - 1), ':', '\\'} + below;
}

}  // namespace velmar::apps
