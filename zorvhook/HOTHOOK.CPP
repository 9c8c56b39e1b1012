// The input hook and key matching. The window system calls HotKeyHook for
// every input message of the desktop, in whichever thread is about to
// receive it, so the hook returns at the first test for anything that is not
// a key-down WM_CHAR, never searches for a lone modifier key, and otherwise
// makes one pass over the 441 key codes. Nothing on the matching path
// allocates or touches a file or resource.
#include "ZORVHOOK.H"

#include "HOTSTORE.H"
#include "SESSACT.H"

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

void PostToMain(HotKeyStore* pStore, ULONG msg) {
  HWND hwndMain = StoreGetULong(&pStore->hwndMain);
  // Before HotSetHwnd there is no main window; a post to no window would
  // land in the queue of whatever program is receiving the key.
  if (hwndMain != NULLHANDLE) {
    WinPostMsg(hwndMain, msg, MPVOID, MPVOID);
  }
}

BOOL SwitchToDefinition(HotKeyStore* pStore, ULONG k) {
  ULONG msg = StoreGetUShort(&pStore->sessflag[k + 1]) != 0 ? WM_SYSCOMMAND : 0;
  BOOL fExact = StoreGetUShort(&pStore->exacflag[k + 1]) != 0;
  return SwitchToSession(pStore->sessname[k], msg, SC_MAXIMIZE, FALSE, fExact);
}

BOOL PerformAction(HAB hab, HotKeyStore* pStore, USHORT usAction) {
  switch (usAction) {
    case ACT_NONE:
      return FALSE;
    case ACT_SHOWMAIN:
      PostToMain(pStore, UM_SHOWMAIN);
      return TRUE;
    case ACT_TOGGLEFORWARD:
      return StepRing(RING_FORWARD);
    case ACT_TOGGLEBACKWARD:
      return StepRing(RING_BACKWARD);
    case ACT_TOGGLEMINIMIZE:
      return ApplyToRing(SC_MINIMIZE);
    case ACT_TOGGLEMAXIMIZE:
      return ApplyToRing(SC_MAXIMIZE);
    case ACT_TOGGLERESTORE:
      return ApplyToRing(SC_RESTORE);
    case ACT_MINIMIZEALL:
      return ApplyToAll(SC_MINIMIZE);
    case ACT_MAXIMIZEALL:
      return ApplyToAll(SC_MAXIMIZE);
    case ACT_RESTOREALL:
      return ApplyToAll(SC_RESTORE);
    case ACT_LOCKUP:
      WinLockupSystem(hab);
      return TRUE;
    case ACT_SHUTDOWN:
      PostToMain(pStore, UM_SHUTDOWN);
      return TRUE;
    default:
      return SwitchToDefinition(pStore, usAction - ACT_SESSIONFIRST);
  }
}

}  // namespace

ZORVEXPORT BOOL EXPENTRY HotKeyHook(HAB hab, PQMSG pqmsg, ULONG fs) {
  if (pqmsg->msg != WM_CHAR) {
    return FALSE;
  }
  USHORT fsFlags = SHORT1FROMMP(pqmsg->mp1);
  if (fsFlags & KC_KEYUP) {
    return FALSE;
  }
  // Every key-down goes on, auto-repeated ones included. The virtual key is
  // taken whether or not KC_VIRTUALKEY is set.
  UCHAR uchScan = CHAR4FROMMP(pqmsg->mp1);
  USHORT usVk = SHORT2FROMMP(pqmsg->mp2);
  if (IsLoneModifier(usVk, uchScan)) {
    return FALSE;
  }
  HotKeyStore* pStore = HotStore();
  LONG iKey = FindKeyCode(pStore, KeyCodeFromChar(uchScan, fsFlags));
  if (iKey < 0) {
    return FALSE;
  }
  USHORT usAction = StoreGetUShort(&pStore->defs[iKey]);
  if (usAction > HK_MAXACTION) {
    return FALSE;
  }
  return PerformAction(hab, pStore, usAction);
}

ZORVEXPORT VOID EXPENTRY HotSetHwnd(HWND hwndFrame, HAB hab, HMODULE hmodLib) {
  HotKeyStore* pStore = HotStore();
  StoreSetULong(&pStore->hwndMain, hwndFrame);
  StoreSetULong(&pStore->habMain, hab);
  StoreSetULong(&pStore->hmodLib, hmodLib);
}
