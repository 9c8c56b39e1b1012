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
// a reader in another thread never meets a plain write. It also keeps the
// titles as the switch list gave them, before matching upper-cases the
// snapshot's copies.
thread_local HOTSWLIST swlQuery;

// A constant title that matching may "upper-case in place": it already is.
CHAR szDesktop[HK_TITLESLOT] = "DESKTOP";

SWENTRY* SnapshotEntry(HotKeyStore* pStore, ULONG i) {
  return &pStore->swlist.aswentry[i];
}

HWND EntryWindow(HotKeyStore* pStore, ULONG i) {
  return StoreGetULong(&SnapshotEntry(pStore, i)->swctl.hwnd);
}

BOOL Acting(const HOTDECISION* pDecision) {
  return pDecision == 0 || !pDecision->fDecideOnly;
}

void Step(HOTDECISION* pDecision, const HOTSTEP& step) {
  if (pDecision != 0 && pDecision->pfnStep != 0) {
    pDecision->pfnStep(pDecision, &step);
  }
}

BOOL EntryMatches(HotKeyStore* pStore, ULONG i, CHAR* pchStored, BOOL fExact, HOTDECISION* pDecision) {
  BOOL fMatch = MatchTitle(pchStored, HK_TITLESLOT, SnapshotEntry(pStore, i)->swctl.szSwtitle, CB_SWTITLE, fExact);
  if (pDecision != 0 && pDecision->pfnStep != 0) {
    HOTSTEP step{};
    step.ulKind = HS_COMPARE;
    step.ulResult = fMatch;
    step.iSlot = pDecision->iSlot;
    step.iEntry = (LONG)i;
    step.fExact = fExact;
    step.hwnd = EntryWindow(pStore, i);
    step.pszStored = pchStored;
    step.pszWindow = SwitchEntryTitle(i);
    Step(pDecision, step);
  }
  return fMatch;
}

// The end of SwitchToSession: what it decided, for the caller and its steps.
BOOL Decided(HOTDECISION* pDecision, ULONG ulResult, HotKeyStore* pStore, LONG iEntry, const CHAR* pszStored,
             BOOL fSkipMinimized, BOOL fExact) {
  if (pDecision == 0) {
    return ulResult == HD_SWITCHED;
  }
  pDecision->ulResult = ulResult;
  pDecision->pszStored = pszStored;
  pDecision->pszWindow = iEntry >= 0 ? SwitchEntryTitle((ULONG)iEntry) : 0;
  HOTSTEP step{};
  step.ulKind = HS_DECIDED;
  step.ulResult = ulResult;
  step.iSlot = pDecision->iSlot;
  step.iEntry = iEntry;
  step.fExact = fExact;
  step.fSkipMinimized = fSkipMinimized;
  step.hwnd = iEntry >= 0 ? EntryWindow(pStore, (ULONG)iEntry) : 0;
  step.pszStored = pszStored;
  step.pszWindow = pDecision->pszWindow;
  Step(pDecision, step);
  return ulResult == HD_SWITCHED;
}

// Applies a system command to one window, passing over a window that is
// already in the state the command asks for.
void ApplyCommand(HotKeyStore* pStore, ULONG i, USHORT usCommand, HOTDECISION* pDecision) {
  HWND hwnd = EntryWindow(pStore, i);
  SWP swp{};
  WinQueryWindowPos(hwnd, &swp);
  BOOL fPost = TRUE;
  if (usCommand == SC_MINIMIZE && (swp.fl & (SWP_MINIMIZE | SWP_HIDE)) != 0) {
    fPost = FALSE;
  }
  if (usCommand == SC_MAXIMIZE && (swp.fl & SWP_MAXIMIZE) != 0) {
    fPost = FALSE;
  }
  if (usCommand == SC_RESTORE && (swp.fl & SWP_RESTORE) != 0) {
    fPost = FALSE;
  }
  if (pDecision != 0) {
    pDecision->cApplied += fPost ? 1 : 0;
    HOTSTEP step{};
    step.ulKind = HS_APPLY;
    step.ulResult = fPost;
    step.iSlot = pDecision->iSlot;
    step.iEntry = (LONG)i;
    step.usCommand = usCommand;
    step.hwnd = hwnd;
    step.pszWindow = SwitchEntryTitle(i);
    Step(pDecision, step);
  }
  if (!fPost || !Acting(pDecision)) {
    return;
  }
  WinPostMsg(hwnd, WM_SYSCOMMAND, MPFROMSHORT(usCommand), MPVOID);
  if (usCommand == SC_MINIMIZE) {
    WinPostMsg(hwnd, WM_SYSCOMMAND, MPFROMSHORT(SC_HIDE), MPVOID);
  }
}

// The end of ApplyToRing and ApplyToAll. The window they returned to, if
// any, stays the decision's window; a return that switched nowhere leaves
// its reason in the steps, not in the outcome.
BOOL Applied(HOTDECISION* pDecision) {
  if (pDecision != 0) {
    if (pDecision->ulResult != HD_SWITCHED) {
      pDecision->pszWindow = 0;
    }
    pDecision->ulResult = HD_APPLIED;
  }
  return TRUE;
}

BOOL RingSlotEmpty(HotKeyStore* pStore, ULONG iSlot) {
  return TrimTitle(pStore->togname[iSlot], HK_TITLESLOT) == 0;
}

// One attempt of a ring step: switch to the window of ring slot iSlot.
BOOL TryRingSlot(HotKeyStore* pStore, ULONG iSlot, BOOL fSkipMinimized, HOTDECISION* pDecision) {
  ULONG msg = StoreGetUShort(&pStore->sessflag[0]) != 0 ? WM_SYSCOMMAND : 0;
  BOOL fExact = StoreGetUShort(&pStore->exacflag[0]) != 0;
  TrimTitle(pStore->togname[iSlot], HK_TITLESLOT);
  if (pDecision != 0) {
    pDecision->iSlot = (LONG)iSlot;
  }
  return SwitchToSession(pStore->togname[iSlot], msg, SC_MAXIMIZE, fSkipMinimized, fExact, pDecision);
}

BOOL StepForward(HotKeyStore* pStore, HOTDECISION* pDecision) {
  BOOL fSkip = StoreGetULong(&pStore->skipflag) != 0;
  ULONG p = FindRingPosition(RING_FORWARD, pDecision);
  for (ULONG s = p; s < HK_RINGSLOTS; s++) {
    if (RingSlotEmpty(pStore, s)) {
      break;
    }
    if (TryRingSlot(pStore, s, fSkip, pDecision)) {
      return TRUE;
    }
  }
  for (ULONG s = 0; s < p; s++) {
    if (RingSlotEmpty(pStore, s)) {
      break;
    }
    if (TryRingSlot(pStore, s, fSkip, pDecision)) {
      return TRUE;
    }
  }
  return TryRingSlot(pStore, 0, FALSE, pDecision);
}

BOOL StepBackward(HotKeyStore* pStore, HOTDECISION* pDecision) {
  BOOL fSkip = StoreGetULong(&pStore->skipflag) != 0;
  ULONG p = FindRingPosition(RING_BACKWARD, pDecision);
  for (LONG s = (LONG)p; s >= 0; s--) {
    if (TryRingSlot(pStore, (ULONG)s, fSkip, pDecision)) {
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
    if (TryRingSlot(pStore, s, fSkip, pDecision)) {
      return TRUE;
    }
  }
  return TryRingSlot(pStore, 0, FALSE, pDecision);
}

}  // namespace

HotKeyStore* DecisionStore(const HOTDECISION* pDecision) {
  if (pDecision != 0 && pDecision->pStore != 0) {
    return pDecision->pStore;
  }
  return HotStore();
}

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

ULONG FillSwitchList(HOTDECISION* pDecision) {
  HotKeyStore* pStore = DecisionStore(pDecision);
  HAB hab = StoreGetULong(&pStore->habMain);
  ULONG cEntries = WinQuerySwitchList(hab, 0, 0);
  if (cEntries > HK_SWLISTMAX) {
    cEntries = HK_SWLISTMAX;
  }
  ULONG cCopied = WinQuerySwitchList(hab, (PSWBLOCK)&swlQuery, 4 + sizeof(SWENTRY) * cEntries);
  if (cCopied > cEntries) {
    cCopied = cEntries;  // never more than the room asked for
  }
  if (pDecision != 0 && pDecision->pszAskTitle != 0 && cCopied < HK_SWLISTMAX) {
    // A window that opens now gets the last entry: visible and switchable.
    SWENTRY* pswe = &swlQuery.aswentry[cCopied++];
    *pswe = SWENTRY{};
    pswe->swctl.uchVisibility = SWL_VISIBLE;
    pswe->swctl.fbJump = SWL_JUMPABLE;
    std::strncpy(pswe->swctl.szSwtitle, pDecision->pszAskTitle, MAXNAMEL);
  }
  StoreCopyInEntries(pStore->swlist.aswentry, swlQuery.aswentry, cCopied);
  StoreSetULong(&pStore->swlist.cswentry, cCopied);
  return cCopied;
}

const CHAR* SwitchEntryTitle(ULONG i) {
  swlQuery.aswentry[i].swctl.szSwtitle[CB_SWTITLE - 1] = 0;
  return swlQuery.aswentry[i].swctl.szSwtitle;
}

// ---- Operations ---------------------------------------------------------------------

BOOL SwitchToSession(PCHAR pszTitle, ULONG msg, USHORT usCommand, BOOL fSkipMinimized, BOOL fExact,
                     HOTDECISION* pDecision) {
  HotKeyStore* pStore = DecisionStore(pDecision);
  ULONG cEntries = FillSwitchList(pDecision);
  if (cEntries == 0) {
    return Decided(pDecision, HD_NOWINDOWS, pStore, -1, pszTitle, fSkipMinimized, fExact);
  }
  ULONG i = 0;
  while (i < cEntries && !EntryMatches(pStore, i, pszTitle, fExact, pDecision)) {
    i++;
  }
  if (i == cEntries) {
    return Decided(pDecision, HD_NOMATCH, pStore, -1, pszTitle, fSkipMinimized, fExact);
  }
  // Only the first matching entry counts, even if a later one would do.
  SWENTRY* pswe = SnapshotEntry(pStore, i);
  if (StoreGetULong(&pswe->swctl.uchVisibility) == SWL_INVISIBLE) {
    return Decided(pDecision, HD_INVISIBLE, pStore, (LONG)i, pszTitle, fSkipMinimized, fExact);
  }
  if (StoreGetULong(&pswe->swctl.fbJump) == SWL_NOTJUMPABLE) {
    return Decided(pDecision, HD_NOTJUMPABLE, pStore, (LONG)i, pszTitle, fSkipMinimized, fExact);
  }
  HWND hwnd = StoreGetULong(&pswe->swctl.hwnd);
  SWP swp{};
  WinQueryWindowPos(hwnd, &swp);
  if (fSkipMinimized && (swp.fl & (SWP_MINIMIZE | SWP_HIDE)) != 0) {
    return Decided(pDecision, HD_MINIMIZED, pStore, (LONG)i, pszTitle, fSkipMinimized, fExact);
  }
  if (Acting(pDecision)) {
    WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_SHOW);
    if (msg != 0) {
      WinPostMsg(hwnd, msg, MPFROMSHORT(usCommand), MPVOID);
    }
    WinSwitchToProgram(StoreGetULong(&pswe->hswitch));
  }
  return Decided(pDecision, HD_SWITCHED, pStore, (LONG)i, pszTitle, fSkipMinimized, fExact);
}

ULONG FindRingPosition(ULONG ulDirection, HOTDECISION* pDecision) {
  HotKeyStore* pStore = DecisionStore(pDecision);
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

  HOTSTEP step{};
  step.ulKind = HS_RINGPOS;
  step.iSlot = -1;
  step.iEntry = -1;
  step.hwnd = hwndActive;
  step.pszWindow = szActive;
  ULONG iLast = ulDirection == RING_FORWARD ? HK_RINGSLOTS - 2 : HK_RINGSLOTS - 1;
  for (ULONG i = 0; i <= iLast; i++) {
    if (RingSlotEmpty(pStore, i)) {
      break;
    }
    BOOL fMatch = MatchTitle(pStore->togname[i], HK_TITLESLOT, pStore->acttitle, HK_TITLESLOT, FALSE);
    if (pDecision != 0 && pDecision->pfnStep != 0) {
      HOTSTEP compare = step;
      compare.ulKind = HS_COMPARE;
      compare.ulResult = fMatch;
      compare.iSlot = (LONG)i;
      compare.pszStored = pStore->togname[i];
      Step(pDecision, compare);
    }
    if (!fMatch) {
      continue;
    }
    step.iSlot = (LONG)i;
    step.pszStored = pStore->togname[i];
    if (ulDirection == RING_FORWARD) {
      step.ulResult = RingSlotEmpty(pStore, i + 1) ? 0 : i + 1;
    } else if (i > 0) {
      step.ulResult = i - 1;
    } else {
      for (ULONG j = HK_RINGSLOTS - 1; j >= 1; j--) {
        if (!RingSlotEmpty(pStore, j)) {
          step.ulResult = j;
          break;
        }
      }
    }
    Step(pDecision, step);
    return step.ulResult;
  }

  // The step begins outside the ring: remember where it began.
  CHAR szReturn[HK_TITLESLOT];
  StoreCopyOut(szReturn, pStore->acttitle, HK_TITLESLOT);
  StoreCopyIn(pStore->rettitle, szReturn, HK_TITLESLOT);
  step.ulResult = 0;
  Step(pDecision, step);
  return 0;
}

BOOL StepRing(ULONG ulDirection, HOTDECISION* pDecision) {
  HotKeyStore* pStore = DecisionStore(pDecision);
  if (ulDirection == RING_FORWARD) {
    return StepForward(pStore, pDecision);
  }
  return StepBackward(pStore, pDecision);
}

BOOL ApplyToRing(USHORT usCommand, HOTDECISION* pDecision) {
  HotKeyStore* pStore = DecisionStore(pDecision);
  ULONG cEntries = FillSwitchList(pDecision);
  BOOL fExact = StoreGetUShort(&pStore->exacflag[0]) != 0;
  for (ULONG j = 0; j < HK_RINGSLOTS; j++) {
    if (RingSlotEmpty(pStore, j)) {
      break;
    }
    if (pDecision != 0) {
      pDecision->iSlot = (LONG)j;
    }
    // Every matching window is treated, whatever its visibility.
    for (ULONG i = 0; i < cEntries; i++) {
      if (EntryMatches(pStore, i, pStore->togname[j], fExact, pDecision)) {
        ApplyCommand(pStore, i, usCommand, pDecision);
      }
    }
  }
  if (usCommand == SC_MINIMIZE && StoreGetChar(&pStore->rettitle[0]) != 0) {
    if (pDecision != 0) {
      pDecision->iSlot = -1;
    }
    SwitchToSession(pStore->rettitle, 0, 0, FALSE, FALSE, pDecision);
  }
  return Applied(pDecision);
}

BOOL ApplyToAll(USHORT usCommand, HOTDECISION* pDecision) {
  HotKeyStore* pStore = DecisionStore(pDecision);
  ULONG cEntries = FillSwitchList(pDecision);
  for (ULONG i = 0; i < cEntries; i++) {
    ApplyCommand(pStore, i, usCommand, pDecision);
  }
  if (usCommand == SC_MINIMIZE) {
    SwitchToSession(szDesktop, 0, 0, FALSE, FALSE, pDecision);
  }
  return Applied(pDecision);
}

void NormalizeTitle(PSZ pszTitle) {
  ULONG cb = strlen(pszTitle) + 1;
  TrimTitle(pszTitle, cb);
  UpperTitle(pszTitle, cb);
}
