// Session name sources: switch-list titles for combo box 415, the terminal
// emulator's host sessions and profile title for combo box 416, and the
// filling of an empty toggle ring from the host sessions.
#include "SESSNAME.H"

#include <cstdio>
#include <cstring>

#include "SESSACT.H"

// List messages, as the combo boxes take them.
#ifndef LM_INSERTITEM
#define LM_INSERTITEM 0x0161
#endif
#ifndef LIT_SORTASCENDING
#define LIT_SORTASCENDING (-2)
#endif

#define CB_SWTITLE (MAXNAMEL + 4)

namespace {

HOTEMU emuProcess;

ULONG HllCall(USHORT usFunction, PCHAR pchData, PUSHORT pusLength) {
  PFNHLLAPI pfn = emuProcess.emuentry;
  USHORT usRc = 0;
  pfn(&usFunction, pchData, pusLength, &usRc);
  return usRc;
}

BOOL SessionUsable(const CHAR* pchDesc) {
  USHORT usSize = (USHORT)((BYTE)pchDesc[10] | ((BYTE)pchDesc[11] << 8));
  return pchDesc[9] == 'H' && usSize != 0;
}

// The host title of a usable session, made in the descriptor itself: the
// long name ends at byte 9 and is normalised there, then " - " and the
// short name follow it in szTitle.
VOID MakeHostTitle(CHAR* pchDesc, PCHAR pszTitle) {
  CHAR chShort = pchDesc[0];
  pchDesc[9] = 0;
  TrimTitle(pchDesc + 1, 9);
  UpperTitle(pchDesc + 1, 9);
  std::snprintf(pszTitle, HK_TITLESLOT, "%s - %c", pchDesc + 1, chShort);
}

VOID InsertTitle(HWND hwndCombo, PCSZ pszTitle) {
  WinSendMsg(hwndCombo, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP(pszTitle));
}

// The title the emulator's windowed program keeps under KRELVAN, "szTit":
// at most 31 characters, terminated here whether or not the data holds a
// terminator of its own. An empty title counts as none, since an empty ring
// entry would end the ring.
BOOL QueryProfileTitle(PCHAR pszTitle) {
  ULONG cb = HLL_PROFILETITLE;
  std::memset(pszTitle, 0, HLL_PROFILETITLE);
  if (!PrfQueryProfileData(HINI_PROFILE, "KRELVAN", "szTit", pszTitle, &cb)) {
    return FALSE;
  }
  pszTitle[cb < HLL_PROFILETITLE ? cb : HLL_PROFILETITLE - 1] = 0;
  return pszTitle[0] != 0;
}

VOID FillRing(ULONG n, PCHAR pchBuffer, PCSZ pszProfileTitle) {
  HotKeyStore* pStore = HotStore();
  CHAR szTitle[HK_TITLESLOT];
  // The host titles were made in the buffer itself: ask again.
  std::memset(pchBuffer, 0, n * HLL_DESCRIPTOR);
  HllQuerySessions(n, pchBuffer);
  ULONG j = 0;
  for (ULONG i = 0; i < n && j < HK_RINGSLOTS; i++) {
    CHAR* pchDesc = pchBuffer + i * HLL_DESCRIPTOR;
    if (!SessionUsable(pchDesc)) {
      continue;
    }
    PCSZ pszTake = 0;
    if (HllConnect(pchDesc[0]) == 0) {
      HllDisconnect(pchDesc[0]);
      MakeHostTitle(pchDesc, szTitle);
      pszTake = szTitle;
    } else {
      // Every session that cannot be connected stands for the emulator's
      // window: two such sessions give its title twice, which OK then
      // refuses until the user has made the ring his own.
      pszTake = pszProfileTitle;
    }
    if (pszTake == 0) {
      continue;
    }
    StoreSetTitle(pStore->togname[j], pszTake);
    j++;
  }
  for (; j < HK_RINGSLOTS; j++) {
    StoreSetTitle(pStore->togname[j], "");
  }
}

}  // namespace

HOTEMU* HotEmu(void) { return &emuProcess; }

ULONG HllQuerySessionCount(void) {
  if (emuProcess.emuentry == 0) {
    return 0;
  }
  CHAR achArea[HLL_DESCRIPTOR] = {0};
  USHORT usLength = 1;
  ULONG rc = HllCall(HLL_QUERYSESSIONS, achArea, &usLength);
  return rc <= 2 ? usLength : 0;
}

ULONG HllQuerySessions(ULONG n, PCHAR pchBuffer) {
  if (emuProcess.emuentry == 0) {
    return 1;
  }
  USHORT usLength = (USHORT)(n * HLL_DESCRIPTOR);
  return HllCall(HLL_QUERYSESSIONS, pchBuffer, &usLength);
}

ULONG HllConnect(CHAR chShortName) {
  if (emuProcess.emuentry == 0) {
    return 1;
  }
  USHORT usLength = 1;
  ULONG rc = HllCall(HLL_CONNECTPS, &chShortName, &usLength);
  // Connected, though the host is busy or input is inhibited.
  return rc == 4 || rc == 5 ? 0 : rc;
}

ULONG HllDisconnect(CHAR chShortName) {
  if (emuProcess.emuentry == 0) {
    return 1;
  }
  USHORT usLength = 1;
  return HllCall(HLL_DISCONNECTPS, &chShortName, &usLength);
}

VOID LoadEmulator(void) {
  emuProcess.emumod = 0;
  emuProcess.emuentry = 0;
  if (DosLoadModule(emuProcess.emufail, sizeof emuProcess.emufail, "TAVROLIN", &emuProcess.emumod) != NO_ERROR) {
    emuProcess.emumod = 0;
    return;
  }
  PFN pfn = 0;
  if (DosQueryProcAddr(emuProcess.emumod, 0, "HLLAPI", &pfn) == NO_ERROR) {
    // An entry point found by name has the type its library gives it.
    emuProcess.emuentry = reinterpret_cast<PFNHLLAPI>(reinterpret_cast<void (*)()>(pfn));
  }
}

ULONG AddHostTitles(HWND hwndRing) {
  ULONG n = HllQuerySessionCount();
  if (n == 0) {
    return 0;
  }
  // A count beyond what one query can return is the emulator's fault.
  if (n > HLL_MAXSESSIONS) {
    n = HLL_MAXSESSIONS;
  }
  PVOID pv = 0;
  if (DosAllocMem(&pv, n * HLL_DESCRIPTOR, PAG_COMMIT | PAG_READ | PAG_WRITE) != NO_ERROR) {
    return n;
  }
  PCHAR pchBuffer = static_cast<PCHAR>(pv);
  std::memset(pchBuffer, 0, n * HLL_DESCRIPTOR);
  HllQuerySessions(n, pchBuffer);
  CHAR szTitle[HK_TITLESLOT];
  for (ULONG i = 0; i < n; i++) {
    CHAR* pchDesc = pchBuffer + i * HLL_DESCRIPTOR;
    if (SessionUsable(pchDesc)) {
      MakeHostTitle(pchDesc, szTitle);
      InsertTitle(hwndRing, szTitle);
    }
  }
  CHAR szProfileTitle[HLL_PROFILETITLE];
  BOOL fProfileTitle = QueryProfileTitle(szProfileTitle);
  if (fProfileTitle) {
    InsertTitle(hwndRing, szProfileTitle);
  }
  if (StoreGetChar(&HotStore()->togname[0][0]) == 0) {
    FillRing(n, pchBuffer, fProfileTitle ? szProfileTitle : 0);
  }
  DosFreeMem(pv);
  return n;
}

ULONG AddSwitchTitles(HWND hwndSessions) {
  HAB hab = StoreGetULong(&HotStore()->habMain);
  ULONG m = WinQuerySwitchList(hab, 0, 0);
  if (m > HK_SWLISTMAX) {
    m = HK_SWLISTMAX;
  }
  if (m == 0) {
    return 0;
  }
  // A block of the dialog's own: the store's snapshot belongs to the session
  // actions, which fill it in other processes at any moment.
  ULONG cb = sizeof(ULONG) + m * sizeof(SWENTRY);
  PVOID pv = 0;
  if (DosAllocMem(&pv, cb, PAG_COMMIT | PAG_READ | PAG_WRITE) != NO_ERROR) {
    return 0;
  }
  PSWBLOCK pswblk = static_cast<PSWBLOCK>(pv);
  ULONG c = WinQuerySwitchList(hab, pswblk, cb);
  if (c > m) {
    c = m;
  }
  CHAR szTitle[CB_SWTITLE];
  for (ULONG i = 0; i < c; i++) {
    std::memcpy(szTitle, pswblk->aswentry[i].swctl.szSwtitle, CB_SWTITLE);
    szTitle[CB_SWTITLE - 1] = 0;
    InsertTitle(hwndSessions, szTitle);
  }
  DosFreeMem(pv);
  return c;
}

VOID FreeEmulator(void) {
  if (emuProcess.emumod != 0) {
    DosFreeModule(emuProcess.emumod);
  }
  emuProcess.emumod = 0;
  emuProcess.emuentry = 0;
}
