// TESTHOOK.DLL: an input hook for the scenario tests. It keeps the "x" key
// from every program and notes, for each call, the process it ran in.
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "prefix/Prefix.h"
#include "velmar.h"

extern "C" __attribute__((visibility("default"))) BOOL EXPENTRY DiscardXHook(HAB, PQMSG pqmsg, ULONG) {
  if (pqmsg->msg != WM_CHAR) return FALSE;
  static FILE* log = [] {
    auto prefix = velmar::prefix::Prefix::open();
    if (!prefix) return static_cast<FILE*>(nullptr);
    return std::fopen((prefix->runDir() / "testhook.log").c_str(), "a");
  }();
  if (log) {
    std::fprintf(log, "%d\n", static_cast<int>(::getpid()));
    std::fflush(log);
  }
  ULONG scan = CHAR4FROMMP(pqmsg->mp1);
  return scan == 0x2D ? TRUE : FALSE;
}

// Passes everything on: for timing the way from the keyboard to a hook.
extern "C" __attribute__((visibility("default"))) BOOL EXPENTRY PassHook(HAB, PQMSG, ULONG) { return FALSE; }

// Keeps every message of the second mouse button from every program.
extern "C" __attribute__((visibility("default"))) BOOL EXPENTRY DiscardButton2Hook(HAB, PQMSG pqmsg, ULONG) {
  ULONG m = pqmsg->msg;
  return m == WM_BUTTON2DOWN || m == WM_BUTTON2UP || m == WM_BUTTON2CLICK ? TRUE : FALSE;
}
