// DLGTEST.EXE: a frame whose menu opens a dialog with one of every
// standard control, modally or modeless. The dialog records each
// WM_CONTROL, WM_COMMAND and WM_HELP it receives in the run directory
// (dlgtest/<dialog window>), where `velmar notifications` reads them.
//
// Command-line letters: a (open the dialog modally at start), m (open it
// modeless at start), b (show a message box at start), t (the main window counts timer ticks in its own
// record, which shows that posted messages run under a modal dialog).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "DLGTEST.H"
#include "prefix/Prefix.h"
#include "velmar.h"

// The list and entry-field messages, where the window system's headers
// do not bring them yet.
#ifndef LM_INSERTITEM
#define LM_INSERTITEM 0x0161
#endif
#ifndef LIT_END
#define LIT_END (-1)
#endif
#ifndef EM_SETTEXTLIMIT
#define EM_SETTEXTLIMIT 0x0143
#endif

namespace {

HWND hwndFrame = 0;
HWND hwndClient = 0;
ULONG cTicks = 0;
std::map<HWND, FILE*> records;

// One line per message received: what, the control or command id, and the
// notification code or command source.
void record(HWND hwnd, const char* what, ULONG id, ULONG code) {
  FILE*& f = records[hwnd];
  if (!f) {
    auto prefix = velmar::prefix::Prefix::open();
    if (!prefix) return;
    std::filesystem::path dir = prefix->runDir() / "dlgtest";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    f = std::fopen((dir / std::to_string(hwnd)).c_str(), "w");
    if (!f) return;
  }
  std::fprintf(f, "%s %lu %lu\n", what, static_cast<unsigned long>(id), static_cast<unsigned long>(code));
  std::fflush(f);
}

void fillControls(HWND hwnd) {
  // 441 entries, as many as the keys of the key table.
  char line[32];
  for (int i = 0; i < 441; ++i) {
    std::snprintf(line, sizeof line, "Key %03d", i);
    WinSendDlgItemMsg(hwnd, IDC_KEYS, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(line));
  }
  for (const char* s : {"MAIL", "EDITOR", "HOST A", "HOST B"})
    WinSendDlgItemMsg(hwnd, IDC_SESSION, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(s));
  for (const char* s : {"No Action", "Toggle Forward", "Lockup System"})
    WinSendDlgItemMsg(hwnd, IDC_ACTION, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(s));
  WinSendDlgItemMsg(hwnd, IDC_NAME, EM_SETTEXTLIMIT, MPFROMSHORT(12), nullptr);
  WinSendDlgItemMsg(hwnd, IDC_RED, BM_SETCHECK, MPFROMSHORT(TRUE), nullptr);
  WinSendDlgItemMsg(hwnd, IDC_SMALL, BM_SETCHECK, MPFROMSHORT(TRUE), nullptr);
}

// The modeless dialog destroys itself when it ends; the modal one is
// destroyed by WinDlgBox.
HWND hwndModeless = 0;

MRESULT EXPENTRY AllControlsDlg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      if (mp2) hwndModeless = hwnd;
      fillControls(hwnd);
      return MRFROMLONG(FALSE);
    case WM_CONTROL:
      record(hwnd, "control", SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
      return nullptr;
    case WM_HELP:
      record(hwnd, "help", SHORT1FROMMP(mp1), SHORT1FROMMP(mp2));
      return nullptr;
    case WM_COMMAND:
      record(hwnd, "command", SHORT1FROMMP(mp1), SHORT1FROMMP(mp2));
      // Apply keeps the dialog open; OK, Cancel and the rest end it.
      if (SHORT1FROMMP(mp1) == IDC_APPLY) return nullptr;
      if (hwnd == hwndModeless) {
        hwndModeless = 0;
        WinDestroyWindow(hwnd);
        return nullptr;
      }
      break;
    default: break;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

void openDialog(bool modal) {
  if (modal) {
    WinDlgBox(HWND_DESKTOP, hwndFrame, AllControlsDlg, 0, DLG_ALL, nullptr);
    return;
  }
  // Only one modeless copy at a time: a second opening brings the first.
  if (hwndModeless) {
    WinSetActiveWindow(HWND_DESKTOP, hwndModeless);
    return;
  }
  static int fModeless = 1;
  WinLoadDlg(HWND_DESKTOP, hwndFrame, AllControlsDlg, 0, DLG_ALL, &fModeless);
}

MRESULT EXPENTRY MainWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_COMMAND:
      switch (SHORT1FROMMP(mp1)) {
        case IDM_ALL: openDialog(true); return nullptr;
        case IDM_MODELESS: openDialog(false); return nullptr;
        case IDM_BOX: {
          ULONG answer = WinMessageBox(HWND_DESKTOP, hwndFrame,
                                       "The list of keys has changed. Save the changes before you leave? "
                                       "Choosing No discards them.",
                                       "Dialog test", 77, MB_YESNOCANCEL | MB_WARNING | MB_HELP | MB_MOVEABLE);
          record(hwndFrame, "box", answer, 0);
          return nullptr;
        }
        case IDM_EXIT: WinPostMsg(hwnd, WM_CLOSE, nullptr, nullptr); return nullptr;
        default: return nullptr;
      }
    case WM_TIMER:
      record(hwndFrame, "tick", ++cTicks, 0);
      return nullptr;
    case WM_PAINT: {
      RECTL r;
      HPS hps = WinBeginPaint(hwnd, 0, &r);
      WinQueryWindowRect(hwnd, &r);
      WinFillRect(hps, &r, SYSCLR_WINDOW);
      WinDrawText(hps, -1, "Dialogs: open one from the menu.", &r, SYSCLR_WINDOWTEXT, 0, DT_CENTER | DT_VCENTER);
      WinEndPaint(hps);
      return nullptr;
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string letters;
  for (int i = 1; i < argc; ++i) letters += argv[i];
  for (char c : letters)
    if (!std::strchr("ambt", c)) {
      std::fprintf(stderr, "usage: DLGTEST.EXE [a|m|b|t]...\n");
      return 2;
    }
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  if (!hmq) return 1;
  WinRegisterClass(hab, "DlgTestMain", MainWndProc, CS_SIZEREDRAW, 0);
  ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX | FCF_MENU | FCF_ICON | FCF_SHELLPOSITION |
              FCF_TASKLIST;
  hwndFrame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "DlgTestMain", "Dialog test", 0, 0, ID_MAIN,
                                 &hwndClient);
  if (!hwndFrame) return 1;
  if (letters.find('t') != std::string::npos) {
    WinStartTimer(hab, hwndClient, 1, 50);
  }
  if (letters.find('m') != std::string::npos) WinPostMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_MODELESS), nullptr);
  if (letters.find('a') != std::string::npos) WinPostMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_ALL), nullptr);
  if (letters.find('b') != std::string::npos) WinPostMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_BOX), nullptr);
  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, 0, 0, 0)) WinDispatchMsg(hab, &qmsg);
  WinDestroyWindow(hwndFrame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return 0;
}
