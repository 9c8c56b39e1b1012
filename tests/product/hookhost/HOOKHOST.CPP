// HOOKHOST.EXE: hosts the hot-key hook for tests, in place of the main
// program.
//
//   HOOKHOST.EXE [--log FILE] [--title T] [--no-sethwnd]
//                [--bind KEY=ACTION]... [--sess K=TITLE]... [--ring K=TITLE]...
//                [--sessflag I=V]... [--exacflag I=V]... [--skip V]
//
// KEY is a display name of the key table ("ctrl-f5", "shift-ctrl-0") or #N
// for index N; ACTION is the raw action code (values above 43 are written
// as given). --sessflag/--exacflag take the index into the 33 flags
// (0 the ring, 1 + k session definition k). Titles are written as given,
// cut to 83 characters.
//
// Order of start-up: map the store and write the bindings, install the hook,
// create the frame, publish it with HotSetHwnd, and only then give the frame
// its title (HOOKHOST unless --title says otherwise), which tells a waiting
// test that everything is in place. Every UM_ message the frame receives is
// appended to the log as "0xMSG MP1 MP2".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "HOTSTORE.H"
#include "ZORVHOOK.H"

namespace {

const char* pszLogFile = 0;
PFNWP pfnFrameProc = 0;

void LogMessage(ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (pszLogFile == 0) {
    return;
  }
  FILE* pf = std::fopen(pszLogFile, "a");
  if (pf == 0) {
    return;
  }
  std::fprintf(pf, "0x%04lx %lu %lu\n", (unsigned long)msg, (unsigned long)LONGFROMMP(mp1),
               (unsigned long)LONGFROMMP(mp2));
  std::fclose(pf);
}

MRESULT EXPENTRY HostFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg >= WM_USER && msg < WM_USER + 0x100) {
    LogMessage(msg, mp1, mp2);
    return MRFROMLONG(0);
  }
  return pfnFrameProc(hwnd, msg, mp1, mp2);
}

MRESULT EXPENTRY HostClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

bool ParseNumber(const std::string& s, long lMin, long lMax, long* pl) {
  if (s.empty()) {
    return false;
  }
  char* pchEnd = 0;
  long l = std::strtol(s.c_str(), &pchEnd, 0);
  if (*pchEnd != 0 || l < lMin || l > lMax) {
    return false;
  }
  *pl = l;
  return true;
}

// Splits "LEFT=RIGHT" at the first '=' (titles may contain one).
bool SplitAtFirst(const std::string& s, std::string* psLeft, std::string* psRight) {
  size_t i = s.find('=');
  if (i == std::string::npos) {
    return false;
  }
  *psLeft = s.substr(0, i);
  *psRight = s.substr(i + 1);
  return true;
}

// Splits "KEY=ACTION" at the last '=' (key names such as "=" and "alt-="
// contain one).
bool SplitAtLast(const std::string& s, std::string* psLeft, std::string* psRight) {
  size_t i = s.rfind('=');
  if (i == std::string::npos || i == 0) {
    return false;
  }
  *psLeft = s.substr(0, i);
  *psRight = s.substr(i + 1);
  return true;
}

LONG KeyIndex(const std::string& sKey) {
  long l = 0;
  if (sKey.size() > 1 && sKey[0] == '#' && ParseNumber(sKey.substr(1), 0, HK_KEYCOUNT - 1, &l)) {
    return (LONG)l;
  }
  return KeyIndexFromName(sKey.c_str());
}

int Usage(const char* pszWhat, const char* pszArg) {
  std::fprintf(stderr, "HOOKHOST: %s: %s\n", pszWhat, pszArg ? pszArg : "");
  return 2;
}

// Writes one option into the store. Returns 0, or 2 for a bad option.
int ApplyOption(HotKeyStore* pStore, const std::string& sOpt, const std::string& sArg) {
  std::string sLeft, sRight;
  long lIndex = 0, lValue = 0;
  if (sOpt == "--bind") {
    if (!SplitAtLast(sArg, &sLeft, &sRight)) return Usage("--bind needs KEY=ACTION", sArg.c_str());
    LONG iKey = KeyIndex(sLeft);
    if (iKey < 0) return Usage("no such key", sLeft.c_str());
    if (!ParseNumber(sRight, 0, 0xFFFF, &lValue)) return Usage("bad action code", sRight.c_str());
    StoreSetUShort(&pStore->defs[iKey], (USHORT)lValue);
    return 0;
  }
  if (sOpt == "--sess" || sOpt == "--ring") {
    if (!SplitAtFirst(sArg, &sLeft, &sRight) || !ParseNumber(sLeft, 0, 31, &lIndex)) {
      return Usage("needs K=TITLE with K 0 to 31", sArg.c_str());
    }
    CHAR* pchSlot = sOpt == "--sess" ? pStore->sessname[lIndex] : pStore->togname[lIndex];
    StoreSetTitle(pchSlot, sRight.c_str());
    return 0;
  }
  if (sOpt == "--sessflag" || sOpt == "--exacflag") {
    if (!SplitAtFirst(sArg, &sLeft, &sRight) || !ParseNumber(sLeft, 0, HK_FLAGCOUNT - 1, &lIndex) ||
        !ParseNumber(sRight, 0, 0xFFFF, &lValue)) {
      return Usage("needs I=V with I 0 to 32", sArg.c_str());
    }
    USHORT* pusFlags = sOpt == "--sessflag" ? pStore->sessflag : pStore->exacflag;
    StoreSetUShort(&pusFlags[lIndex], (USHORT)lValue);
    return 0;
  }
  if (sOpt == "--skip") {
    if (!ParseNumber(sArg, 0, 1, &lValue)) return Usage("--skip takes 0 or 1", sArg.c_str());
    StoreSetULong(&pStore->skipflag, (ULONG)lValue);
    return 0;
  }
  return Usage("unknown option", sOpt.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const char* pszTitle = "HOOKHOST";
  bool fSetHwnd = true;

  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  if (hab == NULLHANDLE || hmq == NULLHANDLE) {
    std::fprintf(stderr, "HOOKHOST: no desktop\n");
    return 1;
  }
  HotKeyStore* pStore = HotStore();

  for (int i = 1; i < argc; i++) {
    std::string sOpt = argv[i];
    if (sOpt == "--no-sethwnd") {
      fSetHwnd = false;
      continue;
    }
    if (i + 1 >= argc) {
      return Usage("option needs a value", argv[i]);
    }
    std::string sArg = argv[++i];
    if (sOpt == "--log") {
      pszLogFile = argv[i];
      continue;
    }
    if (sOpt == "--title") {
      pszTitle = argv[i];
      continue;
    }
    int rc = ApplyOption(pStore, sOpt, sArg);
    if (rc != 0) {
      return rc;
    }
  }

  HMODULE hmod = NULLHANDLE;
  PFN pfnHook = 0;
  if (DosQueryModuleHandle("ZORVHOOK", &hmod) != NO_ERROR ||
      DosQueryProcAddr(hmod, 0, "HotKeyHook", &pfnHook) != NO_ERROR) {
    std::fprintf(stderr, "HOOKHOST: ZORVHOOK or its hook not found\n");
    return 1;
  }
  if (!WinSetHook(hab, NULLHANDLE, HK_INPUT, pfnHook, hmod)) {
    std::fprintf(stderr, "HOOKHOST: the hook could not be installed\n");
    return 1;
  }

  WinRegisterClass(hab, "HookHostClient", HostClientProc, 0, 0);
  ULONG flCreate = FCF_TITLEBAR;
  HWND hwndClient = NULLHANDLE;
  HWND hwndFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &flCreate, "HookHostClient", "HOOKHOST-STARTING", 0,
                                      NULLHANDLE, 0, &hwndClient);
  if (hwndFrame == NULLHANDLE) {
    std::fprintf(stderr, "HOOKHOST: no frame\n");
    return 1;
  }
  pfnFrameProc = WinSubclassWindow(hwndFrame, HostFrameProc);
  if (fSetHwnd) {
    HotSetHwnd(hwndFrame, hab, hmod);
  }
  WinSetWindowText(hwndFrame, pszTitle);

  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) {
    WinDispatchMsg(hab, &qmsg);
  }
  WinReleaseHook(hab, NULLHANDLE, HK_INPUT, pfnHook, hmod);
  WinDestroyWindow(hwndFrame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return 0;
}
