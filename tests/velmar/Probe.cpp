// PROBE.EXE: a program of the desktop that does one thing the scenario tests
// need from a second process, chosen by its first argument.
//   post HWND MSG MP1          post from a thread without a message queue
//   send HWND MSG MP1          send and print the result
//   window TITLE               a frame whose client answers 0x1234 with mp1 + 1,
//                              posts 0x1236 back to the window in mp1 on 0x1235,
//                              and records other private messages in run/probe/TITLE
//   hook MODULE PROC TITLE     install an input hook, then run a window as above
//   sem-post NAME              open and post a named event semaphore
//   sem-hold NAME TITLE        create a named semaphore and keep it, with a window
//   nocancel TITLE             a window whose queue refuses the shut-down
//   shm-add NAME               add 1 to the first 32-bit word of named shared memory
//   painter TITLE              a frame whose client paints bitmap 301 (a test picture of
//                              four coloured quarters) stretched over itself on every
//                              WM_PAINT, and records its mouse messages in run/probe/TITLE
//   slowpaint TITLE            a frame whose client counts the keys let go and draws
//                              "keys N", each paint a third of a second late
//   child PARENT ID TITLE      a tab stop of its own in another program's window, until
//                              its window is destroyed
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "prefix/Prefix.h"
#include "velmar.h"

namespace {

constexpr ULONG kAskPlusOne = 0x1234;
constexpr ULONG kPing = 0x1235;  // answered by posting kPong to the window in mp1
constexpr ULONG kPong = 0x1236;
FILE* gRecord = nullptr;

MRESULT EXPENTRY ProbeWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == kAskPlusOne) return MRFROMLONG(LONGFROMMP(mp1) + 1);
  if (msg == kPing) {
    WinPostMsg(LONGFROMMP(mp1), kPong, mp2, 0);
    return nullptr;
  }
  if (msg >= WM_USER && gRecord) {
    std::fprintf(gRecord, "%lu %lu\n", static_cast<unsigned long>(msg), static_cast<unsigned long>(LONGFROMMP(mp1)));
    std::fflush(gRecord);
    return nullptr;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

bool isMouseMessage(ULONG msg) {
  return (msg >= WM_MOUSEMOVE && msg <= WM_BUTTON3DBLCLK) || msg == WM_BUTTON1CLICK || msg == WM_BUTTON2CLICK ||
         msg == WM_BUTTON3CLICK;
}

// Paints as the main window of the hot-key program does: bitmap 301
// stretched to the whole client, loaded afresh each time.
MRESULT EXPENTRY PainterWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_PAINT) {
    if (gRecord) {
      std::fprintf(gRecord, "%lu 0\n", static_cast<unsigned long>(msg));
      std::fflush(gRecord);
    }
    RECTL rcl;
    HPS hps = WinBeginPaint(hwnd, 0, &rcl);
    WinQueryWindowRect(hwnd, &rcl);
    HBITMAP hbm = GpiLoadBitmap(hps, 0, 301, rcl.xRight - rcl.xLeft, rcl.yTop - rcl.yBottom);
    POINTL at{0, 0};
    WinDrawBitmap(hps, hbm, nullptr, &at, 0, 0, DBM_NORMAL);
    GpiDeleteBitmap(hbm);
    WinEndPaint(hps);
    return nullptr;
  }
  if (isMouseMessage(msg) && gRecord) {
    std::fprintf(gRecord, "%lu %lu\n", static_cast<unsigned long>(msg), static_cast<unsigned long>(LONGFROMMP(mp1)));
    std::fflush(gRecord);
    return MRFROMLONG(TRUE);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A program slow to paint: what a key's release changed shows on the
// screen only some time after the key was taken.
int gKeysUp = 0;
MRESULT EXPENTRY SlowPainterWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CHAR) {
    if (SHORT1FROMMP(mp1) & KC_KEYUP) {
      ++gKeysUp;
      WinInvalidateRect(hwnd, nullptr, FALSE);
    }
    return MRFROMLONG(TRUE);
  }
  if (msg == WM_PAINT) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    HPS hps = WinBeginPaint(hwnd, 0, nullptr);
    RECTL rcl;
    WinQueryWindowRect(hwnd, &rcl);
    WinFillRect(hps, &rcl, SYSCLR_WINDOW);
    std::string text = "keys " + std::to_string(gKeysUp);
    WinDrawText(hps, -1, text.c_str(), &rcl, SYSCLR_WINDOWTEXT, SYSCLR_WINDOW, DT_LEFT | DT_TOP);
    WinEndPaint(hps);
    return nullptr;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// 163 x 153, 16 colours: red, green, blue and yellow quarters from the lower left.
ULONG number(const char* text) { return static_cast<ULONG>(std::strtoul(text, nullptr, 0)); }

int runWindow(HAB hab, const std::string& title, bool refuseShutdown, PFNWP proc = ProbeWndProc) {
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  if (refuseShutdown) WinCancelShutdown(hmq, TRUE);
  auto prefix = velmar::prefix::Prefix::open();
  if (prefix) {
    std::filesystem::path dir = prefix->runDir() / "probe";
    std::filesystem::create_directories(dir);
    gRecord = std::fopen((dir / title).c_str(), "w");
  }
  WinRegisterClass(hab, "ProbeWindow", proc, CS_SIZEREDRAW, 0);
  ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SHELLPOSITION | FCF_TASKLIST;
  HWND client = 0;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "ProbeWindow", title.c_str(), 0, 0, 1, &client);
  if (!frame) return 1;
  WinSetFocus(HWND_DESKTOP, client);
  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, 0, 0, 0)) WinDispatchMsg(hab, &qmsg);
  WinDestroyWindow(frame);
  WinDestroyMsgQueue(hmq);
  return 0;
}

// A window put into another program's window; the program ends with it.
MRESULT EXPENTRY ChildWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_DESTROY) WinPostMsg(0, WM_QUIT, nullptr, nullptr);
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

int runChild(HAB hab, HWND parent, ULONG id, const char* title) {
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "ProbeChild", ChildWndProc, 0, 0);
  HWND child = WinCreateWindow(parent, "ProbeChild", title, WS_VISIBLE | WS_TABSTOP, 4, 4, 40, 20, parent, HWND_BOTTOM,
                               id, nullptr, nullptr);
  if (!child) return 1;
  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, 0, 0, 0)) WinDispatchMsg(hab, &qmsg);
  WinDestroyMsgQueue(hmq);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string verb = argv[1];
  HAB hab = WinInitialize(0);
  if (!hab) return 3;
  if (verb == "lock" && argc == 2) return WinLockupSystem(hab) ? 0 : 1;
  if (verb == "post" && argc == 5) return WinPostMsg(number(argv[2]), number(argv[3]), MPFROMLONG(number(argv[4])), 0) ? 0 : 1;
  if (verb == "send" && argc == 5) {
    MRESULT r = WinSendMsg(number(argv[2]), number(argv[3]), MPFROMLONG(number(argv[4])), 0);
    std::printf("%lu\n", static_cast<unsigned long>(LONGFROMMR(r)));
    return 0;
  }
  if (verb == "window" && argc == 3) return runWindow(hab, argv[2], false);
  if (verb == "child" && argc == 5) return runChild(hab, number(argv[2]), number(argv[3]), argv[4]);
  if (verb == "nocancel" && argc == 3) return runWindow(hab, argv[2], true);
  if (verb == "painter" && argc == 3) {
    return runWindow(hab, argv[2], false, PainterWndProc);
  }
  if (verb == "slowpaint" && argc == 3) return runWindow(hab, argv[2], false, SlowPainterWndProc);
  if (verb == "hook" && argc == 5) {
    HMODULE hmod = 0;
    PFN pfn = nullptr;
    char failed[260] = "";
    if (DosLoadModule(failed, sizeof failed, argv[2], &hmod) || DosQueryProcAddr(hmod, 0, argv[3], &pfn)) return 4;
    if (!WinSetHook(hab, 0, HK_INPUT, pfn, hmod)) return 5;
    return runWindow(hab, argv[4], false);
  }
  if (verb == "shm-add" && argc == 3) {
    PVOID p = nullptr;
    if (DosGetNamedSharedMem(&p, argv[2], PAG_READ | PAG_WRITE)) return 1;
    ++*static_cast<ULONG*>(p);
    return 0;
  }
  if (verb == "set-text" && argc == 4) return WinSetWindowText(number(argv[2]), argv[3]) ? 0 : 1;
  if (verb == "sem-post" && argc == 3) {
    HEV hev = 0;
    if (DosOpenEventSem(argv[2], &hev)) return 1;
    return DosPostEventSem(hev) == 0 ? 0 : 1;
  }
  if (verb == "sem-post-handle" && argc == 3) {
    // A handle this program never opened: 1 when the post is refused as it should be.
    APIRET rc = DosPostEventSem(static_cast<HEV>(std::strtoul(argv[2], nullptr, 0)));
    return rc == ERROR_INVALID_HANDLE ? 1 : rc == NO_ERROR ? 0 : 2;
  }
  if (verb == "sem-hold" && argc == 4) {
    HEV hev = 0;
    if (DosCreateEventSem(argv[2], &hev, DC_SEM_SHARED, FALSE)) return 1;
    return runWindow(hab, argv[3], false);
  }
  return 2;
}
