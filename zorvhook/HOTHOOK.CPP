// The input hook and key matching. The window system calls HotKeyHook for
// every input message of the desktop, in whichever thread is about to
// receive it, so the hook returns at the first test for anything that is not
// a key-down WM_CHAR, never searches for a lone modifier key, and otherwise
// makes one pass over the 441 key codes. Nothing on the matching path
// allocates or touches a file or resource.
#include "ZORVHOOK.H"

#include "HOTHOOK.H"
#include "LASTKEYS.H"

#define SCAN_RIGHTCTRL 0x5B

namespace {

// The key code of the key table: scan code in the high byte,
// Shift 4, Ctrl 2, Alt 1 in the low byte.
USHORT KeyCodeFromChar(UCHAR uchScan, USHORT fsFlags) {
  USHORT usCode = (USHORT)(uchScan << 8);
  if (fsFlags & KC_SHIFT) {
    usCode |= 4;
  }
  if (fsFlags & KC_CTRL) {
    usCode |= 2;
  }
  if (fsFlags & KC_ALT) {
    usCode |= 1;
  }
  return usCode;
}

// A modifier key pressed by itself. Right Ctrl is the exception: it can be
// bound on its own.
bool IsLoneModifier(USHORT usVk, UCHAR uchScan) {
  switch (usVk) {
    case VK_SHIFT:
    case VK_ALT:
    case VK_CAPSLOCK:
    case VK_NUMLOCK:
      return true;
    case VK_CTRL:
      return uchScan != SCAN_RIGHTCTRL;
    default:
      return false;
  }
}

// Index of the key code in the key table, or -1. The key table is constant
// data that nothing writes, so it is read plainly.
LONG FindKeyCode(const HotKeyStore* pStore, USHORT usCode) {
  const USHORT* pusCodes = pStore->keycodes;
  for (LONG i = 0; i < HK_KEYCOUNT; i++) {
    if (pusCodes[i] == usCode) {
      return i;
    }
  }
  return -1;
}

BOOL PostToMain(HotKeyStore* pStore, ULONG msg, HOTDECISION* pDecision) {
  HWND hwndMain = StoreGetULong(&pStore->hwndMain);
  // Before HotSetHwnd there is no main window; a post to no window would
  // land in the queue of whatever program is receiving the key.
  if (hwndMain == NULLHANDLE) {
    pDecision->ulResult = HD_NOMAIN;
    return TRUE;
  }
  pDecision->ulResult = HD_POSTED;
  if (!pDecision->fDecideOnly) {
    WinPostMsg(hwndMain, msg, MPVOID, MPVOID);
  }
  return TRUE;
}

BOOL SwitchToDefinition(HotKeyStore* pStore, ULONG k, HOTDECISION* pDecision) {
  ULONG msg = StoreGetUShort(&pStore->sessflag[k + 1]) != 0 ? WM_SYSCOMMAND : 0;
  BOOL fExact = StoreGetUShort(&pStore->exacflag[k + 1]) != 0;
  return SwitchToSession(pStore->sessname[k], msg, SC_MAXIMIZE, FALSE, fExact, pDecision);
}

BOOL LockUp(HAB hab, HOTDECISION* pDecision) {
  pDecision->ulResult = HD_LOCKUP;
  if (!pDecision->fDecideOnly) {
    WinLockupSystem(hab);
  }
  return TRUE;
}

// Steps 1 to 6 of the hook. Written once, for the hook and for explain, and
// expanded into the hook itself so that its early returns stay as cheap as
// the first tests of a function can be.
// *ppStore receives the store the key was looked up in.
[[gnu::always_inline]] inline LONG MatchKeyMessage(const QMSG* pqmsg, USHORT* pusCode, HotKeyStore** ppStore) {
  if (pqmsg->msg != WM_CHAR) {
    return KI_NOTKEYDOWN;
  }
  USHORT fsFlags = SHORT1FROMMP(pqmsg->mp1);
  if (fsFlags & KC_KEYUP) {
    return KI_NOTKEYDOWN;
  }
  // Every key-down goes on, auto-repeated ones included. The virtual key is
  // taken whether or not KC_VIRTUALKEY is set.
  UCHAR uchScan = CHAR4FROMMP(pqmsg->mp1);
  USHORT usVk = SHORT2FROMMP(pqmsg->mp2);
  if (IsLoneModifier(usVk, uchScan)) {
    return KI_LONEMODIFIER;
  }
  *pusCode = KeyCodeFromChar(uchScan, fsFlags);
  *ppStore = HotStore();
  LONG iKey = FindKeyCode(*ppStore, *pusCode);
  return iKey >= 0 ? iKey : KI_NOENTRY;
}

// The decision goes to the last keys with what the key was and whether the
// program received it, written straight into the shared ring: nothing here
// allocates.
void KeepLastKey(LONG iKey, USHORT usCode, USHORT usAction, BOOL fSwallowed, const HOTDECISION* pDecision) {
  RecordLastKey(usCode, (USHORT)iKey, usAction, (USHORT)pDecision->ulResult, fSwallowed, pDecision->iSlot,
                pDecision->cApplied, pDecision->pszStored, pDecision->pszWindow);
}

// A bound key: its action, and the decision kept in the last keys. Out of
// line, so that the records it builds on the stack do not weigh on the
// hook's paths that perform no action.
[[gnu::noinline]] BOOL DecideBoundKey(HAB hab, LONG iKey, USHORT usCode, USHORT usAction) {
  HOTDECISION hd{};
  BOOL fSwallowed = PerformAction(hab, usAction, &hd);
  KeepLastKey(iKey, usCode, usAction, fSwallowed, &hd);
  return fSwallowed;
}

}  // namespace

LONG HookKeyIndex(const QMSG* pqmsg, USHORT* pusCode) {
  HotKeyStore* pStore;
  return MatchKeyMessage(pqmsg, pusCode, &pStore);
}

BOOL PerformAction(HAB hab, USHORT usAction, HOTDECISION* pDecision) {
  HotKeyStore* pStore = DecisionStore(pDecision);
  pDecision->iSlot = -1;
  switch (usAction) {
    case ACT_NONE:
      return FALSE;
    case ACT_SHOWMAIN:
      return PostToMain(pStore, UM_SHOWMAIN, pDecision);
    case ACT_TOGGLEFORWARD:
      return StepRing(RING_FORWARD, pDecision);
    case ACT_TOGGLEBACKWARD:
      return StepRing(RING_BACKWARD, pDecision);
    case ACT_TOGGLEMINIMIZE:
      return ApplyToRing(SC_MINIMIZE, pDecision);
    case ACT_TOGGLEMAXIMIZE:
      return ApplyToRing(SC_MAXIMIZE, pDecision);
    case ACT_TOGGLERESTORE:
      return ApplyToRing(SC_RESTORE, pDecision);
    case ACT_MINIMIZEALL:
      return ApplyToAll(SC_MINIMIZE, pDecision);
    case ACT_MAXIMIZEALL:
      return ApplyToAll(SC_MAXIMIZE, pDecision);
    case ACT_RESTOREALL:
      return ApplyToAll(SC_RESTORE, pDecision);
    case ACT_LOCKUP:
      return LockUp(hab, pDecision);
    case ACT_SHUTDOWN:
      return PostToMain(pStore, UM_SHUTDOWN, pDecision);
    default:
      break;
  }
  if (usAction > HK_MAXACTION) {
    pDecision->ulResult = HD_NOACTION;
    return FALSE;
  }
  return SwitchToDefinition(pStore, usAction - ACT_SESSIONFIRST, pDecision);
}

ZORVEXPORT BOOL EXPENTRY HotKeyHook(HAB hab, PQMSG pqmsg, ULONG fs) {
  USHORT usCode;
  HotKeyStore* pStore;
  LONG iKey = MatchKeyMessage(pqmsg, &usCode, &pStore);
  if (iKey < 0) {
    return FALSE;
  }
  USHORT usAction = StoreGetUShort(&pStore->defs[iKey]);
  if (usAction == ACT_NONE) {
    return FALSE;  // not bound: no decision to keep
  }
  return DecideBoundKey(hab, iKey, usCode, usAction);
}

ZORVEXPORT VOID EXPENTRY HotSetHwnd(HWND hwndFrame, HAB hab, HMODULE hmodLib) {
  HotKeyStore* pStore = HotStore();
  StoreSetULong(&pStore->hwndMain, hwndFrame);
  StoreSetULong(&pStore->habMain, hab);
  StoreSetULong(&pStore->hmodLib, hmodLib);
  // The main program holds the last keys for as long as it runs, so that
  // they outlive the programs in which the hook kept them.
  HotLastKeys();
}
