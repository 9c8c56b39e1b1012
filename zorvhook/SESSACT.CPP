// Session actions: switching to a named session, stepping through the toggle
// ring, and minimizing, maximizing or restoring the ring's windows or all
// windows. They identify windows by their switch-list title and act by
// posting system commands and by switching to a program. Results of the
// window-system calls are not examined: a failed action shows only as a
// keystroke that passes through.
#include "SESSACT.H"

#include <cstring>

#define CB_SWTITLE (MAXNAMEL + 4)

namespace {

// The window system writes a switch-list query into memory of this thread
// only; the store's snapshot is then filled from it field by field, so that
// a reader in another thread never meets a plain write.
thread_local HOTSWLIST swlQuery;

// A constant title that matching may "upper-case in place": it already is.
CHAR szDesktop[HK_TITLESLOT] = "DESKTOP";

SWENTRY* SnapshotEntry(HotKeyStore* pStore, ULONG i) {
  return &pStore->swlist.aswentry[i];
}

HWND EntryWindow(HotKeyStore* pStore, ULONG i) {
  return StoreGetULong(&SnapshotEntry(pStore, i)->swctl.hwnd);
}

BOOL EntryMatches(HotKeyStore* pStore, ULONG i, CHAR* pchStored, BOOL fExact) {
  return MatchTitle(pchStored, HK_TITLESLOT, SnapshotEntry(pStore, i)->swctl.szSwtitle, CB_SWTITLE, fExact);
}

// Applies a system command to one window, passing over a window that is
// already in the state the command asks for.
void ApplyCommand(HWND hwnd, USHORT usCommand) {
  SWP swp{};
  WinQueryWindowPos(hwnd, &swp);
  if (usCommand == SC_MINIMIZE && (swp.fl & (SWP_MINIMIZE | SWP_HIDE)) != 0) {
    return;
  }
  if (usCommand == SC_MAXIMIZE && (swp.fl & SWP_MAXIMIZE) != 0) {
    return;
  }
  if (usCommand == SC_RESTORE && (swp.fl & SWP_RESTORE) != 0) {
    return;
  }
  WinPostMsg(hwnd, WM_SYSCOMMAND, MPFROMSHORT(usCommand), MPVOID);
  if (usCommand == SC_MINIMIZE) {
    WinPostMsg(hwnd, WM_SYSCOMMAND, MPFROMSHORT(SC_HIDE), MPVOID);
  }
}

BOOL RingSlotEmpty(HotKeyStore* pStore, ULONG iSlot) {
  return TrimTitle(pStore->togname[iSlot], HK_TITLESLOT) == 0;
}

// One attempt of a ring step: switch to the window of ring slot iSlot.
BOOL TryRingSlot(HotKeyStore* pStore, ULONG iSlot, BOOL fSkipMinimized) {
  ULONG msg = StoreGetUShort(&pStore->sessflag[0]) != 0 ? WM_SYSCOMMAND : 0;
  BOOL fExact = StoreGetUShort(&pStore->exacflag[0]) != 0;
  TrimTitle(pStore->togname[iSlot], HK_TITLESLOT);
  return SwitchToSession(pStore->togname[iSlot], msg, SC_MAXIMIZE, fSkipMinimized, fExact);
}

BOOL StepForward(HotKeyStore* pStore) {
  BOOL fSkip = StoreGetULong(&pStore->skipflag) != 0;
  ULONG p = FindRingPosition(RING_FORWARD);
  for (ULONG s = p; s < HK_RINGSLOTS; s++) {
    if (RingSlotEmpty(pStore, s)) {
      break;
    }
    if (TryRingSlot(pStore, s, fSkip)) {
      return TRUE;
    }
  }
  for (ULONG s = 0; s < p; s++) {
    if (RingSlotEmpty(pStore, s)) {
      break;
    }
    if (TryRingSlot(pStore, s, fSkip)) {
      return TRUE;
    }
  }
  return TryRingSlot(pStore, 0, FALSE);
}

BOOL StepBackward(HotKeyStore* pStore) {
  BOOL fSkip = StoreGetULong(&pStore->skipflag) != 0;
  ULONG p = FindRingPosition(RING_BACKWARD);
  for (LONG s = (LONG)p; s >= 0; s--) {
    if (TryRingSlot(pStore, (ULONG)s, fSkip)) {
      return TRUE;
    }
  }
  ULONG q = p;
  for (ULONG s = HK_RINGSLOTS - 1; s > p; s--) {
    if (!RingSlotEmpty(pStore, s)) {
      q = s;
      break;
    }
  }
  for (ULONG s = q; s > p; s--) {
    if (TryRingSlot(pStore, s, fSkip)) {
      return TRUE;
    }
  }
  return TryRingSlot(pStore, 0, FALSE);
}

}  // namespace

// ---- Titles ---------------------------------------------------------------------

void UpperTitle(CHAR* pchSlot, ULONG cbSlot) {
  if (StoreGetChar(pchSlot + cbSlot - 1) != 0) {
    StoreSetChar(pchSlot + cbSlot - 1, 0);  // a slot always ends in a NUL
  }
  for (ULONG i = 0; i < cbSlot - 1; i++) {
    CHAR ch = StoreGetChar(pchSlot + i);
    if (ch == 0) {
      return;
    }
    if (ch >= 'a' && ch <= 'z') {
      StoreSetChar(pchSlot + i, (CHAR)(ch - 'a' + 'A'));
    }
  }
}

ULONG TrimTitle(CHAR* pchSlot, ULONG cbSlot) {
  if (StoreGetChar(pchSlot + cbSlot - 1) != 0) {
    StoreSetChar(pchSlot + cbSlot - 1, 0);
  }
  ULONG cch = 0;
  ULONG cchKeep = 0;
  for (; cch < cbSlot - 1; cch++) {
    UCHAR uch = (UCHAR)StoreGetChar(pchSlot + cch);
    if (uch == 0) {
      break;
    }
    if (uch > 0x20 && uch != '_') {
      cchKeep = cch + 1;
    }
  }
  if (cchKeep < cch) {
    StoreSetChar(pchSlot + cchKeep, 0);
  }
  return cchKeep;
}

BOOL MatchTitle(CHAR* pchStored, ULONG cbStored, CHAR* pchWindow, ULONG cbWindow, BOOL fExact) {
  UpperTitle(pchStored, cbStored);
  UpperTitle(pchWindow, cbWindow);
  CHAR szStored[HK_TITLESLOT];
  CHAR szWindow[HK_TITLESLOT];
  if (StoreGetTitle(pchStored, cbStored, szStored, sizeof szStored) == 0) {
    return FALSE;
  }
  StoreGetTitle(pchWindow, cbWindow, szWindow, sizeof szWindow);
  if (fExact) {
    return std::strcmp(szStored, szWindow) == 0;
  }
  return std::strstr(szWindow, szStored) != 0;
}

// ---- The switch list --------------------------------------------------------------

ULONG FillSwitchList(void) {
  HotKeyStore* pStore = HotStore();
  HAB hab = StoreGetULong(&pStore->habMain);
  ULONG cEntries = WinQuerySwitchList(hab, 0, 0);
  if (cEntries > HK_SWLISTMAX) {
    cEntries = HK_SWLISTMAX;
  }
  ULONG cCopied = WinQuerySwitchList(hab, (PSWBLOCK)&swlQuery, 4 + sizeof(SWENTRY) * cEntries);
  if (cCopied > cEntries) {
    cCopied = cEntries;  // never more than the room asked for
  }
  StoreCopyInEntries(pStore->swlist.aswentry, swlQuery.aswentry, cCopied);
  StoreSetULong(&pStore->swlist.cswentry, cCopied);
  return cCopied;
}

// ---- Operations ---------------------------------------------------------------------

BOOL SwitchToSession(PCHAR pszTitle, ULONG msg, USHORT usCommand, BOOL fSkipMinimized, BOOL fExact) {
  HotKeyStore* pStore = HotStore();
  ULONG cEntries = FillSwitchList();
  if (cEntries == 0) {
    return FALSE;
  }
  ULONG i = 0;
  while (i < cEntries && !EntryMatches(pStore, i, pszTitle, fExact)) {
    i++;
  }
  if (i == cEntries) {
    return FALSE;
  }
  // Only the first matching entry counts, even if a later one would do.
  SWENTRY* pswe = SnapshotEntry(pStore, i);
  if (StoreGetULong(&pswe->swctl.uchVisibility) == SWL_INVISIBLE ||
      StoreGetULong(&pswe->swctl.fbJump) == SWL_NOTJUMPABLE) {
    return FALSE;
  }
  HWND hwnd = StoreGetULong(&pswe->swctl.hwnd);
  SWP swp{};
  WinQueryWindowPos(hwnd, &swp);
  if (fSkipMinimized && (swp.fl & (SWP_MINIMIZE | SWP_HIDE)) != 0) {
    return FALSE;
  }
  WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_SHOW);
  if (msg != 0) {
    WinPostMsg(hwnd, msg, MPFROMSHORT(usCommand), MPVOID);
  }
  WinSwitchToProgram(StoreGetULong(&pswe->hswitch));
  return TRUE;
}

ULONG FindRingPosition(ULONG ulDirection) {
  HotKeyStore* pStore = HotStore();
  HWND hwndActive = WinQueryActiveWindow(HWND_DESKTOP);
  HSWITCH hswitch = WinQuerySwitchHandle(hwndActive, 0);
  SWCNTRL swctl{};
  WinQuerySwitchEntry(hswitch, &swctl);
  StoreCopyIn(&pStore->actentry, &swctl, sizeof swctl);

  CHAR szActive[HK_TITLESLOT] = {0};
  swctl.szSwtitle[CB_SWTITLE - 1] = 0;
  std::strcpy(szActive, swctl.szSwtitle);
  StoreCopyIn(pStore->acttitle, szActive, HK_TITLESLOT);
  UpperTitle(pStore->acttitle, HK_TITLESLOT);

  ULONG iLast = ulDirection == RING_FORWARD ? HK_RINGSLOTS - 2 : HK_RINGSLOTS - 1;
  for (ULONG i = 0; i <= iLast; i++) {
    if (RingSlotEmpty(pStore, i)) {
      break;
    }
    if (!MatchTitle(pStore->togname[i], HK_TITLESLOT, pStore->acttitle, HK_TITLESLOT, FALSE)) {
      continue;
    }
    if (ulDirection == RING_FORWARD) {
      return RingSlotEmpty(pStore, i + 1) ? 0 : i + 1;
    }
    if (i > 0) {
      return i - 1;
    }
    for (ULONG j = HK_RINGSLOTS - 1; j >= 1; j--) {
      if (!RingSlotEmpty(pStore, j)) {
        return j;
      }
    }
    return 0;
  }

  // The step begins outside the ring: remember where it began.
  CHAR szReturn[HK_TITLESLOT];
  StoreCopyOut(szReturn, pStore->acttitle, HK_TITLESLOT);
  StoreCopyIn(pStore->rettitle, szReturn, HK_TITLESLOT);
  return 0;
}

BOOL StepRing(ULONG ulDirection) {
  HotKeyStore* pStore = HotStore();
  if (ulDirection == RING_FORWARD) {
    return StepForward(pStore);
  }
  return StepBackward(pStore);
}

BOOL ApplyToRing(USHORT usCommand) {
  HotKeyStore* pStore = HotStore();
  ULONG cEntries = FillSwitchList();
  BOOL fExact = StoreGetUShort(&pStore->exacflag[0]) != 0;
  for (ULONG j = 0; j < HK_RINGSLOTS; j++) {
    if (RingSlotEmpty(pStore, j)) {
      break;
    }
    // Every matching window is treated, whatever its visibility.
    for (ULONG i = 0; i < cEntries; i++) {
      if (EntryMatches(pStore, i, pStore->togname[j], fExact)) {
        ApplyCommand(EntryWindow(pStore, i), usCommand);
      }
    }
  }
  if (usCommand == SC_MINIMIZE && StoreGetChar(&pStore->rettitle[0]) != 0) {
    SwitchToSession(pStore->rettitle, 0, 0, FALSE, FALSE);
  }
  return TRUE;
}

BOOL ApplyToAll(USHORT usCommand) {
  HotKeyStore* pStore = HotStore();
  ULONG cEntries = FillSwitchList();
  for (ULONG i = 0; i < cEntries; i++) {
    ApplyCommand(EntryWindow(pStore, i), usCommand);
  }
  if (usCommand == SC_MINIMIZE) {
    SwitchToSession(szDesktop, 0, 0, FALSE, FALSE);
  }
  return TRUE;
}

void NormalizeTitle(PSZ pszTitle) {
  ULONG cb = strlen(pszTitle) + 1;
  TrimTitle(pszTitle, cb);
  UpperTitle(pszTitle, cb);
}
