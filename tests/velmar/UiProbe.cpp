// UIPROBE.EXE TITLE [--trim] [--plain]: a frame like the main program's (title bar,
// system menu, menu bar, thin border, minimize button, accelerators), whose
// menu bar holds menu 301 built in code and whose accelerator table maps
// Alt+F11 to 303 and Ctrl+F12 to SC_MINIMIZE. It records in run/uiprobe/TITLE what reaches it:
//   COMMAND id source | SYSCOMMAND id source | HELP id source (client) |
//   FRAMEHELP id source | CHAR mp1 mp2
//   PING | BOX result
// Posted to its client, 0x1001 (mp1 = style) opens a message box owned by
// the frame, and 0x1002 is recorded as PING. With --trim it disables the
// four help items and removes Restore, Size, Maximize and Hide from the
// system menu, as the main program does. With --plain the bar has two more
// items without submenus: "~Now" (320) and "~Later" (321, disabled).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "prefix/Prefix.h"
#include "velmar.h"

namespace {

constexpr ULONG UM_BOX = 0x1001;
constexpr ULONG UM_PING = 0x1002;

FILE* gRecord = nullptr;
HWND gFrame = 0;
PFNWP gFrameProc = nullptr;

void record(const char* what, ULONG a, ULONG b) {
  if (!gRecord) return;
  std::fprintf(gRecord, "%s %lu %lu\n", what, static_cast<unsigned long>(a), static_cast<unsigned long>(b));
  std::fflush(gRecord);
}

MRESULT EXPENTRY ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_COMMAND: record("COMMAND", SHORT1FROMMP(mp1), SHORT1FROMMP(mp2)); return nullptr;
    case WM_HELP: record("HELP", SHORT1FROMMP(mp1), SHORT1FROMMP(mp2)); return nullptr;
    case WM_CHAR: record("CHAR", LONGFROMMP(mp1), LONGFROMMP(mp2)); return MRFROMLONG(TRUE);
    case UM_PING: record("PING", 0, 0); return nullptr;
    case UM_BOX: {
      ULONG result = WinMessageBox(HWND_DESKTOP, gFrame, "Text of the box.", "Probe box", 77, LONGFROMMP(mp1));
      record("BOX", result, 0);
      return nullptr;
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

MRESULT EXPENTRY FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_SYSCOMMAND) record("SYSCOMMAND", SHORT1FROMMP(mp1), SHORT1FROMMP(mp2));
  if (msg == WM_HELP) record("FRAMEHELP", SHORT1FROMMP(mp1), SHORT1FROMMP(mp2));
  return gFrameProc(hwnd, msg, mp1, mp2);
}

void insert(HWND menu, USHORT id, USHORT style, const char* text, HWND submenu = 0) {
  MENUITEM mi{};
  mi.iPosition = MIT_END;
  mi.afStyle = style;
  mi.id = id;
  mi.hwndSubMenu = submenu;
  WinSendMsg(menu, MM_INSERTITEM, &mi, const_cast<char*>(text));
}

HWND pulldown(HWND bar, USHORT id, const char* text) {
  HWND sub = WinCreateWindow(bar, WC_MENU, nullptr, 0, 0, 0, 0, 0, bar, HWND_TOP, id, nullptr, nullptr);
  insert(bar, id, MIS_TEXT | MIS_SUBMENU, text, sub);
  return sub;
}

void buildMenu301(HWND bar) {
  HWND actions = pulldown(bar, 302, "~Actions");
  insert(actions, 303, MIS_TEXT, "~Hide\tAlt+F11");
  HWND options = pulldown(bar, 305, "~Options");
  insert(options, 306, MIS_TEXT, "~Configure...");
  insert(options, 312, MIS_TEXT, "~View keys...");
  HWND help = pulldown(bar, 308, "~Help");
  insert(help, 0x8013, MIS_TEXT | MIS_HELP, "Help ~index");
  insert(help, 0x8014, MIS_TEXT | MIS_HELP, "~General help");
  insert(help, 0x8012, MIS_TEXT | MIS_HELP, "~Keys help");
  insert(help, 309, MIS_TEXT, "~Using help");
  insert(help, 0, MIS_SEPARATOR, nullptr);
  insert(help, 310, MIS_TEXT, "~Product information");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string title = argv[1];
  bool trim = false, plain = false;
  for (int i = 2; i < argc; ++i) {
    trim = trim || std::string(argv[i]) == "--trim";
    plain = plain || std::string(argv[i]) == "--plain";
  }
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  if (!hmq) return 1;
  if (auto prefix = velmar::prefix::Prefix::open()) {
    std::filesystem::path dir = prefix->runDir() / "uiprobe";
    std::filesystem::create_directories(dir);
    gRecord = std::fopen((dir / title).c_str(), "w");
  }
  WinRegisterClass(hab, "UiProbe", ClientProc, 0, 0);
  ULONG fcf = 0xC617;
  HWND client = 0;
  gFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "UiProbe", title.c_str(), 0, 0, 301, &client);
  if (!gFrame) return 1;
  gFrameProc = WinSubclassWindow(gFrame, FrameProc);
  buildMenu301(WinWindowFromID(gFrame, FID_MENU));
  if (plain) {
    HWND bar = WinWindowFromID(gFrame, FID_MENU);
    insert(bar, 320, MIS_TEXT, "~Now");
    insert(bar, 321, MIS_TEXT, "~Later");
    WinSendMsg(bar, MM_SETITEMATTR, MPFROM2SHORT(321, FALSE), MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
  }
  // Alt+F11 is the main program's Hide; Ctrl+F12 a system command besides.
  alignas(ACCELTABLE) unsigned char storage[sizeof(ACCELTABLE) + sizeof(ACCEL)] = {};
  auto* table = reinterpret_cast<PACCELTABLE>(storage);
  table->cAccel = 2;
  table->aaccel[0] = {AF_VIRTUALKEY | AF_ALT, VK_F11, 303};
  ACCEL second{AF_VIRTUALKEY | AF_CONTROL, VK_F12, SC_MINIMIZE};
  std::memcpy(reinterpret_cast<unsigned char*>(table->aaccel) + sizeof(ACCEL), &second, sizeof second);
  WinSetAccelTable(hab, WinCreateAccelTable(hab, table), gFrame);
  if (trim) {
    HWND menu = WinWindowFromID(gFrame, FID_MENU);
    for (USHORT id : {0x8013, 0x8014, 0x8012, 309})
      WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE), MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
    HWND sysmenu = WinWindowFromID(gFrame, FID_SYSMENU);
    for (USHORT id : {SC_RESTORE, SC_SIZE, SC_MAXIMIZE, SC_HIDE})
      WinSendMsg(sysmenu, MM_REMOVEITEM, MPFROM2SHORT(id, TRUE), 0);
  }
  WinSetWindowPos(gFrame, HWND_TOP, 0, 0, 300, 200, SWP_SHOW | SWP_SIZE | SWP_ZORDER | SWP_ACTIVATE);
  WinSetFocus(HWND_DESKTOP, client);
  // Ready: what the tests wait for before they act.
  record("READY", gFrame, client);
  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, 0, 0, 0)) WinDispatchMsg(hab, &qmsg);
  WinDestroyWindow(gFrame);
  WinDestroyMsgQueue(hmq);
  return 0;
}
