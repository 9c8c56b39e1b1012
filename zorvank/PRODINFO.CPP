// The product information dialog (command 310): the logo, the icon, the
// product name and a version line that a click toggles with a credit line.
#include "ZORVANK.H"

namespace {

#define UM_DRAWLOGO WM_USER
#define ID_PLACEHOLDER 401
#define ID_VERSIONLINE 402
#define ID_BITMAP_LOGO 401
#define IDS_VERSION 4003
#define IDS_CREDIT 4012

// The version line the first time, then each click the other line.
void ToggleLine(HWND hwnd) {
  WinLoadString(hab, hmodLib, fShowVersion ? IDS_VERSION : IDS_CREDIT, CCH_SCRATCH, szScratch);
  WinSetDlgItemText(hwnd, ID_VERSIONLINE, szScratch);
  fShowVersion = !fShowVersion;
}

// The logo stretched over the placeholder, after the default painting.
void DrawLogo(HWND hwnd) {
  HPS hps = WinGetPS(hwnd);
  SWP swp;
  WinQueryWindowPos(WinWindowFromID(hwnd, ID_PLACEHOLDER), &swp);
  HBITMAP hbm = GpiLoadBitmap(hps, hmodLib, ID_BITMAP_LOGO, swp.cx, swp.cy);
  POINTL ptl = {swp.x, swp.y};
  WinDrawBitmap(hps, hbm, nullptr, &ptl, SYSCLR_WINDOWSTATICTEXT, SYSCLR_DIALOGBACKGROUND, DBM_NORMAL);
  GpiDeleteBitmap(hbm);
  WinReleasePS(hps);
}

}  // namespace

MRESULT EXPENTRY ProdInfoDlg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      SubButton(hwnd, DID_OK);
      fShowVersion = 1;
      ToggleLine(hwnd);
      return 0;
    case WM_BUTTON1CLICK:
    case WM_BUTTON2CLICK:
    case WM_BUTTON3CLICK:
      ToggleLine(hwnd);
      return 0;
    case WM_PAINT:
      WinPostMsg(hwnd, UM_DRAWLOGO, 0, 0);
      break;
    case UM_DRAWLOGO:
      DrawLogo(hwnd);
      return 0;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
