// The status dialog: the installer's face while the worker copies. It starts
// the worker, shows the file being copied, a status line and the progress
// bar, puts the worker's questions to the user and hands back the answers.
#include <cmath>

#include "INSTALL.H"

namespace {

#define RGB_PROGRESS 0x0001E0L
#define RGB_DEFAULTBLUE 0x0000FFL

HBITMAP hbmStatus = NULLHANDLE;  // loaded at the first paint, kept for the process

void HideStatus(HWND hwnd) {
  WinSetParent(hwnd, HWND_OBJECT, TRUE);
  SetMenuItemAttr(gInstall.hwndFrame, FID_MENU, IDM_SHOWSTATUS, MIA_DISABLED, FALSE);
}

void InvalidateBar(HWND hwnd) { WinInvalidateRect(WinWindowFromID(hwnd, ID_PROGRESS), nullptr, FALSE); }

void DrawStatusPicture(HWND hwnd) {
  HPS hps = WinGetPS(hwnd);
  SWP swp{};
  WinQueryWindowPos(WinWindowFromID(hwnd, ID_STATUSPICTURE), &swp);
  if (!hbmStatus) hbmStatus = GpiLoadBitmap(hps, gInstall.hmodRes, ID_STATUSBITMAP, swp.cx, swp.cy);
  POINTL ptl = {swp.x, swp.y};
  WinDrawBitmap(hps, hbmStatus, nullptr, &ptl, 0, 0, DBM_NORMAL);
  WinReleasePS(hps);
}

void EndStatus(HWND hwnd, ULONG ulResult) {
  gInstall.hwndStatus = NULLHANDLE;
  WinPostMsg(gInstall.hwndClient, UM_INSTALLENDED, nullptr, nullptr);
  WinDismissDlg(hwnd, ulResult);
  WinDestroyWindow(hwnd);
}

}  // namespace

LONG ProgressFillWidth(LONG cxBar, ULONGLONG ulDone, ULONGLONG ulTotal) {
  if (ulTotal == 0 || cxBar <= 0) return 0;
  // More done than was reckoned (a size in the script too small) fills the
  // bar, never past it.
  if (ulDone >= ulTotal) return cxBar;
  return static_cast<LONG>(std::trunc(static_cast<double>(cxBar) * (static_cast<double>(ulDone) / ulTotal)));
}

MRESULT EXPENTRY StatusBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg != WM_PAINT) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  if (!WinIsWindowVisible(hwnd)) return nullptr;
  HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
  RECTL rcl{};
  WinQueryWindowRect(hwnd, &rcl);
  LONG lOldColor = GpiQueryColor(hps);
  const LONG alProgress[] = {1, RGB_PROGRESS};
  GpiCreateLogColorTable(hps, LCOL_RESET, LCOLF_INDRGB, 0, 2, alProgress);
  GpiSetColor(hps, 1);

  // The box takes in both corners: the last pixel inside is one short of
  // the rectangle's right and top.
  POINTL ptlOrigin = {rcl.xLeft, rcl.yBottom};
  POINTL ptlCorner = {rcl.xRight - 1, rcl.yTop - 1};
  GpiMove(hps, &ptlOrigin);
  GpiBox(hps, DRO_OUTLINE, &ptlCorner, 0, 0);

  LONG cxFill = ProgressFillWidth(rcl.xRight - rcl.xLeft, gInstall.ulDone, gInstall.ulTotal);
  if (cxFill > 0) {
    GpiMove(hps, &ptlOrigin);
    POINTL ptlFill = {rcl.xLeft + cxFill - 1, rcl.yTop - 1};
    GpiBox(hps, DRO_FILL, &ptlFill, 0, 0);
  }

  const LONG alDefault[] = {1, RGB_DEFAULTBLUE};
  if (GpiCreateLogColorTable(hps, LCOL_RESET, LCOLF_INDRGB, 0, 2, alDefault)) GpiSetColor(hps, lOldColor);
  WinEndPaint(hps);
  return nullptr;
}

MRESULT EXPENTRY StatusDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  MRESULT mr = nullptr;
  if (HelpNotification(hwnd, msg, mp1, mp2, &mr)) return mr;
  switch (msg) {
    case WM_INITDLG:
      if (gInstall.hwndHelp && !WinAssociateHelpInstance(gInstall.hwndHelp, hwnd))
        InstallMessageBox(hwnd, MSG_HFXERROR, nullptr);
      gInstall.hwndStatus = hwnd;
      gInstall.ulTotal = *static_cast<const ULONGLONG*>(PVOIDFROMMP(mp2));
      gInstall.ulDone = 0;
      WinSetDlgItemText(hwnd, ID_SOURCE, "");
      WinSetDlgItemText(hwnd, ID_TARGET, "");
      WinSendMsg(WinWindowFromID(hwnd, FID_SYSMENU), MM_SETITEMATTR, MPFROM2SHORT(SC_CLOSE, TRUE),
                 MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
      gInstall.fContinue = 1;
      gInstall.fStop = 0;
      WinPostMsg(gInstall.hwndWorker, UM_STARTINSTALL, nullptr, nullptr);
      return nullptr;
    case WM_COMMAND:
      switch (SHORT1FROMMP(mp1)) {
        case DID_CANCEL:
          return nullptr;  // Esc neither closes nor stops
        case ID_STOP:
          gInstall.fStop = 1;
          HideStatus(hwnd);
          return nullptr;
        case ID_CLOSECMD:
        case ID_CLOSE:
          HideStatus(hwnd);
          return nullptr;
        default:
          return WinDefDlgProc(hwnd, msg, mp1, mp2);
      }
    case WM_CLOSE:
      WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(ID_CLOSECMD), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
      return nullptr;
    case WM_PAINT: {
      MRESULT mrPaint = WinDefDlgProc(hwnd, msg, mp1, mp2);
      DrawStatusPicture(hwnd);
      return mrPaint;
    }
    case WM_CHAR:
      return HelpKeyFilter(hwnd, msg, mp1, mp2, IDD_STATUS, WinDefDlgProc);
    case UM_SHOWMESSAGE:
      if (InstallMessageBox(hwnd, SHORT1FROMMP(mp1), static_cast<const MessageArgs*>(PVOIDFROMMP(mp2))) == MBID_CANCEL)
        gInstall.fContinue = 0;
      DosPostEventSem(gInstall.hevInstall);
      return nullptr;
    case UM_SETFILES:
      WinSetDlgItemText(hwnd, ID_SOURCE, mp1 ? static_cast<PCSZ>(PVOIDFROMMP(mp1)) : "");
      WinSetDlgItemText(hwnd, ID_TARGET, mp2 ? static_cast<PCSZ>(PVOIDFROMMP(mp2)) : "");
      InvalidateBar(hwnd);
      DosPostEventSem(gInstall.hevInstall);
      return nullptr;
    case UM_PROGRESS:
      InvalidateBar(hwnd);
      DosPostEventSem(gInstall.hevInstall);
      return nullptr;
    case UM_SETSTATUS:
      WinSetDlgItemText(hwnd, ID_STATUSLINE, static_cast<PCSZ>(PVOIDFROMMP(mp1)));
      DosPostEventSem(gInstall.hevInstall);
      return nullptr;
    case UM_INSTALLSTOPPED:
      InstallMessageBox(hwnd, MSG_STOPPED, nullptr);
      EndStatus(hwnd, 0);
      return nullptr;
    case UM_INSTALLDONE: {
      CHAR szDone[256];
      WinLoadString(gInstall.hab, gInstall.hmodRes, IDS_COMPLETED, sizeof szDone, szDone);
      WinSetDlgItemText(hwnd, ID_STATUSLINE, szDone);
      InstallMessageBox(hwnd, MSG_COMPLETED, nullptr);
      gInstall.fCompleted = 1;
      EndStatus(hwnd, 1);
      return nullptr;
    }
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}
