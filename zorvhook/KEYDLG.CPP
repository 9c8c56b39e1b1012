// KeyDlg: the keyboard definitions dialog. The user binds an action to each
// of the 441 key combinations, names the session definitions with their
// maximize and exact flags, and edits the toggle ring.
//
// Every edit lands in the shared store at once, so the hook acts on it in
// every process before OK is pressed. A backup of everything the dialog can
// change is taken at open; Cancel copies it back.
#include <cstring>

#include "HOTSTORE.H"
#include "SESSACT.H"
#include "SESSNAME.H"
#include "ZORVHOOK.H"

namespace {

#define CCH_DLGTEXT 84

typedef struct _KEYDLGDATA {
  ULONG fChanged;
  CHAR szCaption[CCH_DLGTEXT];
  CHAR szText[CCH_DLGTEXT];
  CHAR* pszSessName;
  USHORT* pusMaximize;
  USHORT* pusExact;
  CHAR* pszRingEntry;
  ULONG iRingEntry;
  // The backup, taken at open, each field as wide as in the store.
  USHORT defs[HK_KEYCOUNT];
  CHAR sessname[HK_SESSIONS][HK_TITLESLOT];
  USHORT sessflag[HK_FLAGCOUNT];
  USHORT exacflag[HK_FLAGCOUNT];
  CHAR togname[HK_RINGSLOTS][HK_TITLESLOT];
  ULONG skipflag;
} KEYDLGDATA, *PKEYDLGDATA;

PKEYDLGDATA DataOf(HWND hwnd) { return (PKEYDLGDATA)WinQueryWindowPtr(hwnd, QWL_USER); }

HAB LibHab(void) { return HotStore()->habMain; }
HMODULE LibModule(void) { return HotStore()->hmodLib; }

void LoadText(ULONG idString, PSZ psz) { WinLoadString(LibHab(), LibModule(), idString, CCH_DLGTEXT, psz); }

LONG QuerySelection(HWND hwnd, ULONG id) {
  return LONGFROMMR(WinSendDlgItemMsg(hwnd, id, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0));
}

void SelectItem(HWND hwnd, ULONG id, LONG lItem) {
  WinSendDlgItemMsg(hwnd, id, LM_SELECTITEM, MPFROMLONG(lItem), MPFROMLONG(TRUE));
}

void AppendItem(HWND hwnd, ULONG id, PCSZ pszText) {
  WinSendDlgItemMsg(hwnd, id, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(pszText));
}

void EnableItem(HWND hwnd, ULONG id, BOOL fEnable) { WinEnableWindow(WinWindowFromID(hwnd, id), fEnable); }

BOOL IsRingCode(USHORT usCode) { return usCode >= ACT_TOGGLEFORWARD && usCode <= ACT_TOGGLERESTORE; }

// Compares a title slot of the store with a text, byte for byte.
BOOL SlotEquals(const CHAR* pchSlot, PCSZ psz) {
  CHAR szSlot[HK_TITLESLOT];
  StoreGetTitle(pchSlot, HK_TITLESLOT, szSlot, sizeof szSlot);
  return strcmp(szSlot, psz) == 0;
}

BOOL SlotEmpty(const CHAR* pchSlot) { return StoreGetChar(pchSlot) == 0; }

// Reads an entry field (a combo box's) of at most 83 characters into szText
// and normalises it.
void ReadTitle(HWND hwnd, ULONG id, PKEYDLGDATA pkdd) {
  WinQueryDlgItemText(hwnd, id, HK_TITLESLOT, pkdd->szText);
  NormalizeTitle(pkdd->szText);
}

// Removes ring entry iEntry; the entries behind it move up one place and
// the last slot becomes empty.
void RemoveRingEntry(ULONG iEntry) {
  HotKeyStore* phks = HotStore();
  CHAR szNext[HK_TITLESLOT];
  for (ULONG i = iEntry; i + 1 < HK_RINGSLOTS; i++) {
    StoreGetTitle(phks->togname[i + 1], HK_TITLESLOT, szNext, sizeof szNext);
    StoreSetTitle(phks->togname[i], szNext);
  }
  StoreSetTitle(phks->togname[HK_RINGSLOTS - 1], "");
}

void CopyBackup(PKEYDLGDATA pkdd) {
  HotKeyStore* phks = HotStore();
  StoreCopyOut(pkdd->defs, phks->defs, sizeof pkdd->defs);
  StoreCopyOut(pkdd->sessname, phks->sessname, sizeof pkdd->sessname);
  StoreCopyOut(pkdd->sessflag, phks->sessflag, sizeof pkdd->sessflag);
  StoreCopyOut(pkdd->exacflag, phks->exacflag, sizeof pkdd->exacflag);
  StoreCopyOut(pkdd->togname, phks->togname, sizeof pkdd->togname);
  pkdd->skipflag = StoreGetULong(&phks->skipflag);
}

void RestoreBackup(PKEYDLGDATA pkdd) {
  HotKeyStore* phks = HotStore();
  StoreCopyIn(phks->defs, pkdd->defs, sizeof pkdd->defs);
  StoreCopyIn(phks->sessname, pkdd->sessname, sizeof pkdd->sessname);
  StoreCopyIn(phks->sessflag, pkdd->sessflag, sizeof pkdd->sessflag);
  StoreCopyIn(phks->exacflag, pkdd->exacflag, sizeof pkdd->exacflag);
  StoreCopyIn(phks->togname, pkdd->togname, sizeof pkdd->togname);
  StoreSetULong(&phks->skipflag, pkdd->skipflag);
}

// The dialog's block and the emulator's library live exactly as long as
// the dialog; both go before it is dismissed.
void EndDialog(HWND hwnd, PKEYDLGDATA pkdd, ULONG ulResult) {
  WinSetWindowPtr(hwnd, QWL_USER, 0);
  DosFreeMem(pkdd);
  FreeEmulator();
  WinDismissDlg(hwnd, ulResult);
}

// ---- Opening ---------------------------------------------------------------

void FillKeyNames(HWND hwnd, PKEYDLGDATA pkdd) {
  for (ULONG i = 0; i < HK_KEYCOUNT; i++) {
    LoadText(IDS_KEYNAMEBASE + i, pkdd->szText);
    AppendItem(hwnd, DID_KEYNAMES, pkdd->szText);
  }
}

void FillActions(HWND hwnd, PKEYDLGDATA pkdd) {
  HotKeyStore* phks = HotStore();
  for (ULONG usCode = 0; usCode <= HK_MAXACTION; usCode++) {
    pkdd->szText[0] = 0;
    if (usCode >= ACT_SESSIONFIRST) {
      StoreGetTitle(phks->sessname[usCode - ACT_SESSIONFIRST], HK_TITLESLOT, pkdd->szText, CCH_DLGTEXT);
    }
    if (pkdd->szText[0] == 0) {
      LoadText(IDS_ACTIONBASE + usCode, pkdd->szText);
    }
    AppendItem(hwnd, DID_ACTIONS, pkdd->szText);
  }
}

// TRUE when the dialog could take up its work; FALSE when its block could
// not be had, and the dialog has been ended with nothing changed.
BOOL OnInitDlg(HWND hwnd) {
  WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
  LoadEmulator();

  PVOID pv = 0;
  if (DosAllocMem(&pv, sizeof(KEYDLGDATA), PAG_COMMIT | PAG_READ | PAG_WRITE) != 0) {
    // Without its block the dialog cannot keep a backup: it changes nothing.
    FreeEmulator();
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
    WinAlarm(HWND_DESKTOP, WA_ERROR);
    WinDismissDlg(hwnd, 0);
    return FALSE;
  }
  PKEYDLGDATA pkdd = (PKEYDLGDATA)pv;
  memset(pkdd, 0, sizeof *pkdd);
  WinSetWindowPtr(hwnd, QWL_USER, pkdd);
  CopyBackup(pkdd);

  FillKeyNames(hwnd, pkdd);
  FillActions(hwnd, pkdd);
  AddHostTitles(WinWindowFromID(hwnd, DID_RINGTITLE));
  WinPostMsg(hwnd, UM_REFILLRING, 0, 0);
  WinSendDlgItemMsg(hwnd, DID_SESSNAME, EM_SETTEXTLIMIT, MPFROMSHORT(80), 0);
  WinSendDlgItemMsg(hwnd, DID_RINGTITLE, EM_SETTEXTLIMIT, MPFROMSHORT(80), 0);
  SelectItem(hwnd, DID_KEYNAMES, 0);
  WinSendDlgItemMsg(hwnd, DID_NOSHIFT, BM_SETCHECK, MPFROMSHORT(1), 0);
  WinSendDlgItemMsg(hwnd, DID_SKIPMIN, BM_SETCHECK, MPFROMSHORT(StoreGetULong(&HotStore()->skipflag) ? 1 : 0), 0);
  AddSwitchTitles(WinWindowFromID(hwnd, DID_SESSNAME));
  SubButton(hwnd, DID_OK);
  SubButton(hwnd, DID_CANCEL);
  SubButton(hwnd, DID_HELPBUTTON);
  WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
  return TRUE;
}

// ---- Keys and actions --------------------------------------------------------

void OnKeySelected(HWND hwnd) {
  LONG i = QuerySelection(hwnd, DID_KEYNAMES);
  if (i < 0 || i >= HK_KEYCOUNT) {
    return;
  }
  SelectItem(hwnd, DID_ACTIONS, StoreGetUShort(&HotStore()->defs[i]));
}

// A key button: the key's plain name behind the prefix of the shift state.
void OnKeyButton(HWND hwnd, PKEYDLGDATA pkdd, USHORT usId) {
  static const struct {
    ULONG idRadio;
    ULONG idPrefix;
  } aShift[] = {{DID_SHIFT, IDS_PREFIXSHIFT}, {DID_CTRL, IDS_PREFIXCTRL}, {DID_ALT, IDS_PREFIXALT},
                {DID_SHIFTCTRL, IDS_PREFIXSHIFTCTRL}};
  pkdd->szText[0] = 0;
  for (const auto& shift : aShift) {
    if (SHORT1FROMMR(WinSendDlgItemMsg(hwnd, shift.idRadio, BM_QUERYCHECK, 0, 0))) {
      LoadText(shift.idPrefix, pkdd->szText);
      break;
    }
  }
  ULONG cchPrefix = strlen(pkdd->szText);
  WinLoadString(LibHab(), LibModule(), IDS_KEYNAMEBASE + (usId - DID_KEYBUTTONBASE), CCH_DLGTEXT - cchPrefix,
                pkdd->szText + cchPrefix);
  LONG lItem = LONGFROMMR(WinSendDlgItemMsg(hwnd, DID_KEYNAMES, LM_SEARCHSTRING,
                                            MPFROM2SHORT(LSS_CASESENSITIVE, LIT_FIRST), MPFROMP(pkdd->szText)));
  if (lItem < 0) {
    WinAlarm(HWND_DESKTOP, WA_ERROR);
    return;
  }
  SelectItem(hwnd, DID_KEYNAMES, lItem);
}

void OnActionSelected(HWND hwnd, PKEYDLGDATA pkdd) {
  HotKeyStore* phks = HotStore();
  LONG i = QuerySelection(hwnd, DID_KEYNAMES);
  LONG lCode = QuerySelection(hwnd, DID_ACTIONS);
  if (i < 0 || i >= HK_KEYCOUNT || lCode < 0 || lCode > HK_MAXACTION) {
    return;
  }
  USHORT usCode = (USHORT)lCode;
  if (StoreGetUShort(&phks->defs[i]) != usCode) {
    StoreSetUShort(&phks->defs[i], usCode);
    pkdd->fChanged = 1;
  }

  BOOL fRing = IsRingCode(usCode);
  pkdd->pusMaximize = 0;
  pkdd->pusExact = 0;
  pkdd->pszSessName = 0;
  if (usCode == ACT_TOGGLEFORWARD || usCode == ACT_TOGGLEBACKWARD) {
    pkdd->pusMaximize = &phks->sessflag[0];
  }
  if (fRing) {
    pkdd->pusExact = &phks->exacflag[0];
  }
  if (usCode >= ACT_SESSIONFIRST) {
    ULONG k = usCode - ACT_SESSIONFIRST;
    pkdd->pusMaximize = &phks->sessflag[1 + k];
    pkdd->pusExact = &phks->exacflag[1 + k];
    pkdd->pszSessName = phks->sessname[k];
  }

  EnableItem(hwnd, DID_MAXIMIZE, pkdd->pusMaximize != 0);
  EnableItem(hwnd, DID_EXACT, pkdd->pusExact != 0);
  WinSendDlgItemMsg(hwnd, DID_MAXIMIZE, BM_SETCHECK,
                    MPFROMSHORT(pkdd->pusMaximize ? StoreGetUShort(pkdd->pusMaximize) : 0), 0);
  WinSendDlgItemMsg(hwnd, DID_EXACT, BM_SETCHECK, MPFROMSHORT(pkdd->pusExact ? StoreGetUShort(pkdd->pusExact) : 0),
                    0);

  pkdd->szText[0] = 0;
  if (fRing) {
    LoadText(IDS_TOGGLESESSIONS, pkdd->szText);
  } else if (pkdd->pszSessName) {
    StoreGetTitle(pkdd->pszSessName, HK_TITLESLOT, pkdd->szText, CCH_DLGTEXT);
  }
  WinSetWindowText(WinWindowFromID(hwnd, DID_SESSNAME), pkdd->szText);
  WinSendDlgItemMsg(hwnd, DID_SESSNAME, EM_SETFIRSTCHAR, MPFROMSHORT(0), 0);
  EnableItem(hwnd, DID_SESSNAME, pkdd->pszSessName != 0);

  EnableItem(hwnd, DID_RINGTITLE, fRing);
  EnableItem(hwnd, DID_RING, fRing);
  EnableItem(hwnd, DID_SKIPMIN, fRing);
}

// ---- Session definitions ---------------------------------------------------

void OnSessionNameChanged(HWND hwnd, PKEYDLGDATA pkdd) {
  LONG lCode = QuerySelection(hwnd, DID_ACTIONS);
  if (lCode < ACT_SESSIONFIRST || lCode > HK_MAXACTION) {
    return;
  }
  ReadTitle(hwnd, DID_SESSNAME, pkdd);
  if (pkdd->szText[0] == 0) {
    LoadText(IDS_ACTIONBASE + lCode, pkdd->szText);
  }
  if (pkdd->pszSessName && SlotEquals(pkdd->pszSessName, pkdd->szText)) {
    return;
  }
  WinSendDlgItemMsg(hwnd, DID_ACTIONS, LM_SETITEMTEXT, MPFROMLONG(lCode), MPFROMP(pkdd->szText));
  if (pkdd->pszSessName) {
    StoreSetTitle(pkdd->pszSessName, pkdd->szText);
    pkdd->fChanged = 1;
  }
}

void OnFlagBox(HWND hwnd, PKEYDLGDATA pkdd, ULONG id, USHORT* pusFlag) {
  if (!pusFlag) {
    return;
  }
  USHORT usState = SHORT1FROMMR(WinSendDlgItemMsg(hwnd, id, BM_QUERYCHECK, 0, 0)) ? 1 : 0;
  if (StoreGetUShort(pusFlag) != usState) {
    pkdd->fChanged = 1;
    StoreSetUShort(pusFlag, usState);
  }
}

// Compared with the value at open, not the previous one: checking and
// unchecking again is no change. Since fChanged, once set, stays set, the
// comparison is made when Cancel asks (SkipChanged), not here.
void OnSkipMinimized(HWND hwnd) {
  ULONG ulSkip = SHORT1FROMMR(WinSendDlgItemMsg(hwnd, DID_SKIPMIN, BM_QUERYCHECK, 0, 0)) ? 1 : 0;
  StoreSetULong(&HotStore()->skipflag, ulSkip);
}

BOOL SkipChanged(PKEYDLGDATA pkdd) { return StoreGetULong(&HotStore()->skipflag) != pkdd->skipflag; }

// ---- The toggle ring -------------------------------------------------------

void OnRingTitleChanged(HWND hwnd, PKEYDLGDATA pkdd) {
  LONG lSel = QuerySelection(hwnd, DID_RING);
  if (lSel < 0 || lSel >= HK_RINGSLOTS) {
    return;
  }
  ReadTitle(hwnd, DID_RINGTITLE, pkdd);
  if (pkdd->szText[0] == 0) {
    LoadText(IDS_ACTIONBASE + ACT_SESSIONFIRST + lSel, pkdd->szText);
  }
  if (pkdd->pszRingEntry && SlotEquals(pkdd->pszRingEntry, pkdd->szText)) {
    return;
  }
  WinSendDlgItemMsg(hwnd, DID_RING, LM_SETITEMTEXT, MPFROMLONG(lSel), MPFROMP(pkdd->szText));
  if (pkdd->pszRingEntry) {
    StoreSetTitle(pkdd->pszRingEntry, pkdd->szText);
    pkdd->fChanged = 1;
  }
}

void OnRingSelected(HWND hwnd, PKEYDLGDATA pkdd) {
  LONG lSel = QuerySelection(hwnd, DID_RING);
  if (pkdd->pszRingEntry) {
    ReadTitle(hwnd, DID_RINGTITLE, pkdd);
    if (!SlotEquals(pkdd->pszRingEntry, pkdd->szText)) {
      pkdd->fChanged = 1;
      if (!SlotEmpty(pkdd->pszRingEntry) && pkdd->szText[0] == 0) {
        RemoveRingEntry(pkdd->iRingEntry);
      } else {
        StoreSetTitle(pkdd->pszRingEntry, pkdd->szText);
      }
      WinPostMsg(hwnd, UM_REFILLRING, 0, 0);
    }
    pkdd->pszRingEntry = 0;
  }
  if (lSel < 0 || lSel >= HK_RINGSLOTS) {
    return;
  }
  HotKeyStore* phks = HotStore();
  StoreGetTitle(phks->togname[lSel], HK_TITLESLOT, pkdd->szText, CCH_DLGTEXT);
  WinSetDlgItemText(hwnd, DID_RINGTITLE, pkdd->szText);
  WinSendDlgItemMsg(hwnd, DID_RINGTITLE, EM_SETFIRSTCHAR, MPFROMSHORT(0), 0);
  pkdd->pszRingEntry = phks->togname[lSel];
  pkdd->iRingEntry = (ULONG)lSel;
}

void OnRefillRing(HWND hwnd, PKEYDLGDATA pkdd) {
  HotKeyStore* phks = HotStore();
  HWND hwndRing = WinWindowFromID(hwnd, DID_RING);
  WinEnableWindowUpdate(hwndRing, FALSE);
  LONG lSel = QuerySelection(hwnd, DID_RING);
  WinSendMsg(hwndRing, LM_DELETEALL, 0, 0);
  LONG cUsed = 0;
  for (ULONG k = 0; k < HK_RINGSLOTS; k++) {
    StoreGetTitle(phks->togname[k], HK_TITLESLOT, pkdd->szText, CCH_DLGTEXT);
    if (pkdd->szText[0]) {
      cUsed++;
    } else {
      LoadText(IDS_ACTIONBASE + ACT_SESSIONFIRST + k, pkdd->szText);
    }
    AppendItem(hwnd, DID_RING, pkdd->szText);
  }
  // No selection counts as beyond the used entries.
  if (lSel < 0 || lSel > cUsed) {
    lSel = 0;
  }
  SelectItem(hwnd, DID_RING, lSel);
  WinEnableWindowUpdate(hwndRing, TRUE);
}

// TRUE when two used ring entries, up to the first empty one, are equal.
BOOL RingHasDuplicates(void) {
  HotKeyStore* phks = HotStore();
  CHAR szD[HK_TITLESLOT];
  for (ULONG d = 0; d < HK_RINGSLOTS && !SlotEmpty(phks->togname[d]); d++) {
    StoreGetTitle(phks->togname[d], HK_TITLESLOT, szD, sizeof szD);
    for (ULONG e = d + 1; e < HK_RINGSLOTS && !SlotEmpty(phks->togname[e]); e++) {
      if (SlotEquals(phks->togname[e], szD)) {
        return TRUE;
      }
    }
  }
  return FALSE;
}

// ---- OK and Cancel -----------------------------------------------------------

void OnOk(HWND hwnd, PKEYDLGDATA pkdd) {
  if (pkdd->pszRingEntry && SlotEmpty(pkdd->pszRingEntry)) {
    RemoveRingEntry(pkdd->iRingEntry);
  }
  if (RingHasDuplicates()) {
    LoadText(IDS_TITLE, pkdd->szCaption);
    LoadText(IDS_DUPLICATERING, pkdd->szText);
    WinMessageBox(HWND_DESKTOP, hwnd, pkdd->szText, pkdd->szCaption, 0, MB_OK | MB_ERROR);
    return;
  }
  EndDialog(hwnd, pkdd, 1);
}

void OnCancel(HWND hwnd, PKEYDLGDATA pkdd) {
  if (pkdd->fChanged || SkipChanged(pkdd)) {
    LoadText(IDS_TITLE, pkdd->szCaption);
    LoadText(IDS_DISCARDCHANGES, pkdd->szText);
    if (WinMessageBox(HWND_DESKTOP, hwnd, pkdd->szText, pkdd->szCaption, 0, MB_YESNO | MB_ICONQUESTION) == MBID_NO) {
      return;
    }
  }
  RestoreBackup(pkdd);
  EndDialog(hwnd, pkdd, 0);
}

void OnControl(HWND hwnd, PKEYDLGDATA pkdd, USHORT usId, USHORT usCode) {
  switch (usId) {
    case DID_KEYNAMES:
      if (usCode == LN_SELECT) OnKeySelected(hwnd);
      break;
    case DID_ACTIONS:
      if (usCode == LN_SELECT) OnActionSelected(hwnd, pkdd);
      break;
    case DID_SESSNAME:
      if (usCode == CBN_EFCHANGE) OnSessionNameChanged(hwnd, pkdd);
      break;
    case DID_MAXIMIZE:
      OnFlagBox(hwnd, pkdd, DID_MAXIMIZE, pkdd->pusMaximize);
      break;
    case DID_EXACT:
      OnFlagBox(hwnd, pkdd, DID_EXACT, pkdd->pusExact);
      break;
    case DID_SKIPMIN:
      OnSkipMinimized(hwnd);
      break;
    case DID_RINGTITLE:
      OnRingTitleChanged(hwnd, pkdd);
      break;
    case DID_RING:
      if (usCode == LN_SELECT) OnRingSelected(hwnd, pkdd);
      break;
  }
}

void OnCommand(HWND hwnd, PKEYDLGDATA pkdd, USHORT usCommand) {
  switch (usCommand) {
    case DID_OK:
      OnOk(hwnd, pkdd);
      return;
    case DID_CANCEL:
      OnCancel(hwnd, pkdd);
      return;
  }
  // Only the key buttons' ids name a key; any other command is no key.
  if (usCommand >= DID_KEYBUTTONBASE && usCommand < DID_KEYBUTTONBASE + HK_KEYCOUNT) {
    OnKeyButton(hwnd, pkdd, usCommand);
  }
}

}  // namespace

ZORVEXPORT MRESULT EXPENTRY KeyDlg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_INITDLG) {
    OnInitDlg(hwnd);
    return 0;
  }
  PKEYDLGDATA pkdd = DataOf(hwnd);
  // Before the block exists and after it is freed, the dialog is opening or
  // closing: its controls' notifications find nothing to edit.
  if (!pkdd) {
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
  switch (msg) {
    case WM_CONTROL:
      OnControl(hwnd, pkdd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
      return 0;
    case WM_COMMAND:
      OnCommand(hwnd, pkdd, SHORT1FROMMP(mp1));
      return 0;
    case WM_CLOSE:
      OnCancel(hwnd, pkdd);
      return 0;
    case UM_REFILLRING:
      OnRefillRing(hwnd, pkdd);
      return 0;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
