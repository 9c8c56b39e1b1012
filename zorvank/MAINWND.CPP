// The main window: a small fixed-size frame whose client shows a picture,
// and the receiver of the program's private messages. The hook and the
// program's own threads post to it whatever needs the program itself.
#include "ZORVANK.H"

namespace {

// The first start's missing settings open the configuration by themselves,
// with its help on top; the option ? shows the options' help.
void OnCreate(HWND hwnd) {
  if (!HasOption('d') && rpro() != 0) {
    WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(CMD_CONFIGURE), 0);
    WinPostMsg(hwnd, UM_SHOWHELP, MPFROMSHORT(PANEL_FIRSTSTART), 0);
  }
  if (HasOption('?')) WinPostMsg(hwnd, UM_SHOWHELP, MPFROMSHORT(PANEL_OPTIONHELP), 0);
}

// Activating the minimized or hidden window brings it back at its fixed
// size, except on the activation that comes with a start minimized (n).
void OnActivate(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  if (HWNDFROMMP(mp2) == hwndFrame && SHORT1FROMMP(mp1)) {
    SWP swp;
    WinQueryWindowPos(hwndFrame, &swp);
    if ((swp.fl & (SWP_MINIMIZE | SWP_HIDE)) && !HasOption('n')) WinPostMsg(hwnd, UM_SHOWMAIN, 0, 0);
  }
  szOptions[0] = 0;
}

void OnCommand(USHORT usCommand) {
  switch (usCommand) {
    case CMD_HIDE:
      WinShowWindow(hwndFrame, FALSE);
      SetSwitchEntry(SWL_INVISIBLE, SWL_NOTJUMPABLE);
      PassFocusOn();
      break;
    case CMD_USINGHELP:
      if (hwndHelp) WinSendMsg(hwndHelp, HM_DISPLAY_HELP, 0, 0);
      break;
    // The dialogs run their own message loops: posted messages such as
    // UM_SHOWHELP keep being dispatched while they are open.
    case CMD_CONFIGURE:
      // The profile is written here only, after the edits were kept (1).
      // A dialog that could not run, or that a shut-down ended, gives
      // DID_ERROR: nothing was confirmed, so nothing is written.
      if (WinDlgBox(HWND_DESKTOP, hwndFrame, KeyDlg, hmodLib, DLG_KEYDEFS, 0) == 1) {
        wpro();
      }
      break;
    case CMD_VIEWKEYS:
      WinDlgBox(HWND_DESKTOP, hwndFrame, ViewDlg, hmodLib, DLG_VIEWKEYS, 0);
      break;
    case CMD_PRODINFO:
      WinDlgBox(HWND_DESKTOP, hwndClient, ProdInfoDlg, hmodLib, 413, nullptr);
      break;
    default:
      break;
  }
}

// The picture is loaded afresh and stretched over the whole client.
void OnPaint(HWND hwnd) {
  RECTL rcl;
  HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &rcl);
  WinQueryWindowRect(hwnd, &rcl);
  HBITMAP hbm = GpiLoadBitmap(hps, hmodLib, ID_BITMAP_MAIN, rcl.xRight - rcl.xLeft, rcl.yTop - rcl.yBottom);
  POINTL ptl = {rcl.xLeft, rcl.yBottom};
  WinDrawBitmap(hps, hbm, nullptr, &ptl, 0, 0, DBM_NORMAL);
  GpiDeleteBitmap(hbm);
  WinEndPaint(hps);
}

void ShowMain(void) {
  WinSetWindowPos(hwndFrame, HWND_TOP, 0, 0, (SHORT)cxMain, (SHORT)cyMain,
                  SWP_RESTORE | SWP_SHOW | SWP_ZORDER | SWP_SIZE);
  SetSwitchEntry(SWL_VISIBLE, SWL_JUMPABLE);
  WinSetFocus(HWND_DESKTOP, hwndClient);
}

void ShowError(USHORT usString) {
  WinLoadString(hab, hmodLib, usString, CCH_SCRATCH, szScratch);
  WinMessageBox(HWND_DESKTOP, hwndFrame, szScratch, szTitle, 0, MB_OK | MB_ERROR);
}

// Its own queue, excused from the shut-down's quit message, so that the
// main thread's loop ends by the quit message and runs the exit sequence.
void APIENTRY ShutdownThread(ULONG) {
  HAB habShutdown = WinInitialize(0);
  HMQ hmqShutdown = WinCreateMsgQueue(habShutdown, 0);
  WinCancelShutdown(hmqShutdown, TRUE);
  WinShutdownSystem(habShutdown, NULLHANDLE);
  WinDestroyMsgQueue(hmqShutdown);
}

}  // namespace

MRESULT EXPENTRY MainWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE:
      OnCreate(hwnd);
      return 0;
    case WM_ACTIVATE:
      OnActivate(hwnd, mp1, mp2);
      break;
    case WM_COMMAND:
      OnCommand(SHORT1FROMMP(mp1));
      return 0;
    case WM_PAINT:
      OnPaint(hwnd);
      return 0;
    case HM_ERROR:
      WinSendMsg(hwndHelp, HM_DISPLAY_HELP, MPFROMSHORT(PANEL_HELPERROR), 0);
      return 0;
    case HM_HELPSUBITEM_NOT_FOUND:
      WinLoadString(hab, hmodLib, IDS_HELPSUBITEM, CCH_SCRATCH, szScratch);
      WinMessageBox(HWND_DESKTOP, hwndFrame, szScratch, szTitle, 0, MB_ENTER | MB_WARNING);
      return 0;
    case HM_QUERY_KEYS_HELP:
      return MRFROMSHORT(PANEL_KEYSHELP);
    case UM_SHOWMAIN:
      ShowMain();
      return 0;
    case UM_ERRORMSG:
      ShowError(SHORT1FROMMP(mp1));
      return 0;
    case UM_SHOWHELP:
      if (hwndHelp) WinSendMsg(hwndHelp, HM_DISPLAY_HELP, MPFROMSHORT(SHORT1FROMMP(mp1)), MPFROMSHORT(HM_RESOURCEID));
      return 0;
    case UM_SHUTDOWN: {
      TID tid = 0;
      DosCreateThread(&tid, ShutdownThread, 0, 0, 4096);
      return 0;
    }
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
