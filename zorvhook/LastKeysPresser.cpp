// A program that takes keys, for the test of the last keys: it calls the hook
// as the window system would, for one key, in two bursts. Between them it
// says it is done and waits, so that the test can let every presser's second
// burst go at the same moment.
//
//   lastkeys_presser KEY N1 N2 DONESEM GOSEM1 GOSEM2
#include <cstdlib>

#include "HOTSTORE.H"
#include "ZORVHOOK.H"

namespace {

QMSG KeyDown(HAB hab, PCSZ pszKey) {
  USHORT usCode = hksInitial.keycodes[KeyIndexFromName(pszKey)];
  USHORT fs = (usCode & 4 ? KC_SHIFT : 0) | (usCode & 2 ? KC_CTRL : 0) | (usCode & 1 ? KC_ALT : 0);
  QMSG qmsg{};
  qmsg.msg = WM_CHAR;
  qmsg.mp1 = MPFROMLONG((ULONG)(fs | KC_SCANCODE) | (1UL << 16) | ((ULONG)(usCode >> 8) << 24));
  return qmsg;
}

void Press(HAB hab, PCSZ pszKey, int n) {
  for (int i = 0; i < n; i++) {
    QMSG qmsg = KeyDown(hab, pszKey);
    HotKeyHook(hab, &qmsg, PM_REMOVE);
  }
}

void Wait(PCSZ pszSem) {
  HEV hev = 0;
  if (DosOpenEventSem(pszSem, &hev) == NO_ERROR) {
    DosWaitEventSem(hev, 30000);
    DosCloseEventSem(hev);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 || KeyIndexFromName(argv[1]) < 0) {
    return 2;
  }
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  Wait(argv[5]);
  Press(hab, argv[1], std::atoi(argv[2]));
  HEV hevDone = 0;
  if (DosOpenEventSem(argv[4], &hevDone) == NO_ERROR) {
    DosPostEventSem(hevDone);
    DosCloseEventSem(hevDone);
  }
  Wait(argv[6]);
  Press(hab, argv[1], std::atoi(argv[3]));
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return 0;
}
