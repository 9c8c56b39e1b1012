// The installer's product information dialog, shown once at start-up as its
// logo and again from the menu, and the read-only viewer of a text file that
// fills the main window.
#include <cstdlib>

#include "INSTALL.H"

namespace {

#define CHAR_EOF 0x1A

// The system's logo time, read at the first opening in the process only.
LONG logoTime = 0;
BOOL fLogoTimeRead = FALSE;

void DrawLogo(HWND hwnd) {
  HPS hps = WinGetPS(hwnd);
  SWP swp{};
  WinQueryWindowPos(WinWindowFromID(hwnd, ID_LOGO), &swp);
  HBITMAP hbm = GpiLoadBitmap(hps, gInstall.hmodRes, ID_LOGO, swp.cx, swp.cy);
  POINTL ptl = {swp.x, swp.y};
  WinDrawBitmap(hps, hbm, nullptr, &ptl, SYSCLR_WINDOWSTATICTEXT, SYSCLR_DIALOGBACKGROUND, DBM_NORMAL);
  GpiDeleteBitmap(hbm);
  WinReleasePS(hps);
}

}  // namespace

MRESULT EXPENTRY ProductInfoDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      if (!fLogoTimeRead) {
        fLogoTimeRead = TRUE;
        logoTime = PrfQueryProfileInt(HINI_PROFILE, "GX_ControlPanel", "LogoDisplayTime", 60000);
        // A negative time would be a timeout of about fifty days: show the
        // logo no time at all instead.
        if (logoTime < 0) logoTime = 0;
        WinStartTimer(gInstall.hab, hwnd, ID_LOGOTIMER, static_cast<ULONG>(logoTime));
      }
      return nullptr;
    case WM_TIMER:
      WinStopTimer(gInstall.hab, hwnd, ID_LOGOTIMER);
      WinDismissDlg(hwnd, 1);
      return nullptr;
    case WM_PAINT:
      // The logo goes over the dialog once the dialog has painted itself.
      WinPostMsg(hwnd, UM_DRAWLOGO, nullptr, nullptr);
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case UM_DRAWLOGO:
      DrawLogo(hwnd);
      return nullptr;
    case WM_CHAR:
      return HelpKeyFilter(hwnd, msg, mp1, mp2, IDD_PRODUCTINFO, WinDefDlgProc);
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

ULONG ShowTextFile(HWND hwndParent, PCSZ pszFile) {
  HFILE hf = 0;
  ULONG ulAction = 0;
  APIRET rc = DosOpen(pszFile, &hf, &ulAction, 0, FILE_NORMAL, OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_SEQUENTIAL, nullptr);
  if (rc) return rc;

  FILESTATUS3 fs{};
  rc = DosQueryFileInfo(hf, FIL_STANDARD, &fs, sizeof fs);
  if (rc) {
    DosClose(hf);
    return rc;
  }

  // An empty file is an empty viewer, not a lack of memory: the buffer
  // always has at least one byte.
  PBYTE pbBuffer = static_cast<PBYTE>(std::malloc(fs.cbFile ? fs.cbFile : 1));
  if (!pbBuffer) {
    DosClose(hf);
    return ERROR_NOT_ENOUGH_MEMORY;
  }

  RECTL rcl{};
  WinQueryWindowRect(hwndParent, &rcl);
  HWND hwndViewer = WinCreateWindow(hwndParent, WC_MLE, nullptr, WS_VISIBLE | MLS_READONLY | MLS_HSCROLL | MLS_VSCROLL,
                                    0, 0, static_cast<USHORT>(rcl.xRight - rcl.xLeft),
                                    static_cast<USHORT>(rcl.yTop - rcl.yBottom), hwndParent, HWND_TOP, ID_README,
                                    nullptr, nullptr);
  if (!hwndViewer) {
    DosClose(hf);
    std::free(pbBuffer);
    return ERROR_NOT_ENOUGH_MEMORY;
  }

  ULONG cbRead = 0;
  rc = fs.cbFile ? DosRead(hf, pbBuffer, fs.cbFile, &cbRead) : NO_ERROR;
  if (rc) {
    WinDestroyWindow(hwndViewer);
    DosClose(hf);
    std::free(pbBuffer);
    return rc;
  }

  WinSendMsg(hwndViewer, MLM_SETIMPORTEXPORT, MPFROMP(pbBuffer), MPFROMLONG(fs.cbFile));
  while (cbRead > 0 && pbBuffer[cbRead - 1] == CHAR_EOF) --cbRead;
  if (cbRead > 0) {
    IPT ipt = 0;
    ULONG cbImport = cbRead;
    WinSendMsg(hwndViewer, MLM_IMPORT, MPFROMP(&ipt), MPFROMP(&cbImport));
  }
  WinSendMsg(hwndViewer, MLM_SETIMPORTEXPORT, nullptr, nullptr);

  WinSetFocus(HWND_DESKTOP, hwndViewer);
  DosClose(hf);
  std::free(pbBuffer);
  return 0;
}
