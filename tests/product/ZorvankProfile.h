// A complete ZORVANK.INI with the initial bindings and any extra ones, as
// every start after the first finds it: for tests and benchmarks that want
// ZORVANK.EXE to start without its first-start configuration.
#pragma once

#include <cstring>
#include <utility>
#include <vector>

#include "HOTSTORE.H"

// Writes the seven records on the boot drive; false if a key name is unknown
// or the file cannot be opened.
inline bool WriteZorvankProfile(const std::vector<std::pair<const char*, USHORT>>& extra = {}) {
  USHORT ausDefs[HK_KEYCOUNT];
  std::memcpy(ausDefs, hksInitial.defs, sizeof ausDefs);
  for (auto [pszName, usAction] : extra) {
    LONG i = KeyIndexFromName(pszName);
    if (i < 0) return false;
    ausDefs[i] = usAction;
  }
  std::vector<char> titles(HK_SESSIONS * HK_TITLESLOT, 0);
  USHORT ausFlags[HK_FLAGCOUNT] = {};
  ULONG ulZero = 0, ulLevel = 220;
  HINI hini = PrfOpenProfile(0, "C:\\VELMAR\\ZORVANK.INI");
  if (hini == NULLHANDLE) return false;
  bool ok = PrfWriteProfileData(hini, "HotKey", "defs", ausDefs, sizeof ausDefs) &&
            PrfWriteProfileData(hini, "HotKey", "sessname", titles.data(), (ULONG)titles.size()) &&
            PrfWriteProfileData(hini, "HotKey", "sessflag", ausFlags, sizeof ausFlags) &&
            PrfWriteProfileData(hini, "HotKey", "exacflag", ausFlags, sizeof ausFlags) &&
            PrfWriteProfileData(hini, "HotKey", "togname", titles.data(), (ULONG)titles.size()) &&
            PrfWriteProfileData(hini, "HotKey", "skipflag", &ulZero, 4) &&
            PrfWriteProfileData(hini, "HotKey", "inilevel", &ulLevel, 4);
  PrfCloseProfile(hini);
  return ok;
}
