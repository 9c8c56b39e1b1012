// SAMPLE.EXE: a plain windowed program for trying the desktop out. Its
// title, start state and switch-list flags come from the command line; it
// records every WM_CHAR its window receives, so that one can see which keys
// reached it and which a hook kept away, and shows the last of them in its
// window as readable lines.
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>

#include "keyboard/Keyboard.h"
#include "prefix/Prefix.h"
#include "velmar.h"
#include "velmar/gpi.h"

namespace {

struct Options {
  std::string title = "Sample";
  std::string state = "normal";
  bool invisible = false;
  bool noJump = false;
  bool stayOnShutdown = false;
};

FILE* gLog = nullptr;

// The newest lines last; as many are kept as a maximized window can show.
constexpr std::size_t kShownLines = 48;
std::deque<std::string> gLines;
unsigned long gReceived = 0;
constexpr LONG kMargin = 6;

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--title" && i + 1 < argc) o.title = argv[++i];
    else if (a == "--state" && i + 1 < argc) o.state = argv[++i];
    else if (a == "--invisible") o.invisible = true;
    else if (a == "--nojump") o.noJump = true;
    else if (a == "--stay") o.stayOnShutdown = true;
    else return false;
  }
  return o.state == "normal" || o.state == "minimized" || o.state == "maximized" || o.state == "hidden";
}

void openLog(HWND hwndFrame) {
  auto prefix = velmar::prefix::Prefix::open();
  if (!prefix) return;
  std::filesystem::path dir = prefix->runDir() / "received";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  gLog = std::fopen((dir / std::to_string(hwndFrame)).c_str(), "w");
}

LONG lineHeightOf(HPS hps) {
  RECTL r{0, 0, 10000, 1000};
  WinDrawText(hps, -1, "Ay", &r, 0, 0, DT_LEFT | DT_BOTTOM | DT_QUERYEXTENT);
  LONG h = r.yTop - r.yBottom;
  return h > 0 && h < 1000 ? h + 2 : 14;
}

// A heading, then the received keys from the top down, the newest last; the
// oldest give way when the window is full.
void paint(HWND hwnd) {
  HPS hps = WinBeginPaint(hwnd, 0, nullptr);
  if (!hps) return;
  RECTL area{};
  WinQueryWindowRect(hwnd, &area);
  WinFillRect(hps, &area, SYSCLR_WINDOW);
  VelmarSetFont(hps, "10.System Monospaced");
  const LONG line = lineHeightOf(hps);
  RECTL row{area.xLeft + kMargin, area.yTop - kMargin - line, area.xRight - kMargin, area.yTop - kMargin};
  std::string heading = gReceived == 0 ? "No keys received yet: type here."
                                       : "Keys received: " + std::to_string(gReceived);
  WinDrawText(hps, -1, heading.c_str(), &row, SYSCLR_WINDOWTEXT, SYSCLR_WINDOW, DT_LEFT | DT_TOP);
  row.yTop -= line + line / 2;
  row.yBottom = row.yTop - line;
  LONG room = (row.yTop - area.yBottom - kMargin) / line;
  if (room < 0) room = 0;
  std::size_t first = gLines.size() > static_cast<std::size_t>(room) ? gLines.size() - room : 0;
  for (std::size_t i = first; i < gLines.size(); ++i) {
    WinDrawText(hps, -1, gLines[i].c_str(), &row, SYSCLR_WINDOWTEXT, SYSCLR_WINDOW, DT_LEFT | DT_TOP);
    row.yTop -= line;
    row.yBottom -= line;
  }
  WinEndPaint(hps);
}

void received(HWND hwnd, ULONG mp1, ULONG mp2) {
  if (gLog) {
    std::fprintf(gLog, "%lu %lu\n", static_cast<unsigned long>(mp1), static_cast<unsigned long>(mp2));
    std::fflush(gLog);
  }
  ++gReceived;
  gLines.push_back(velmar::keyboard::describeLine({mp1, mp2}));
  if (gLines.size() > kShownLines) gLines.pop_front();
  WinInvalidateRect(hwnd, nullptr, FALSE);
}

MRESULT EXPENTRY SampleWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CHAR:
      received(hwnd, LONGFROMMP(mp1), LONGFROMMP(mp2));
      return MRFROMLONG(TRUE);
    case WM_PAINT:
      paint(hwnd);
      return nullptr;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: SAMPLE.EXE [--title T] [--state normal|minimized|maximized|hidden] [--invisible] "
                 "[--nojump] [--stay]\n");
    return 2;
  }
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  if (!hmq) return 1;
  // A program that refuses the shut-down keeps the desktop up after it.
  if (o.stayOnShutdown) WinCancelShutdown(hmq, TRUE);
  WinRegisterClass(hab, "SampleWindow", SampleWndProc, CS_SIZEREDRAW, 0);
  ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX | FCF_SHELLPOSITION;
  HWND hwndClient = 0;
  HWND hwndFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "SampleWindow", o.title.c_str(), 0, 0, 1,
                                      &hwndClient);
  if (!hwndFrame) return 1;
  // The log is named after the frame, the handle the window list knows.
  openLog(hwndFrame);

  SWCNTRL sw{};
  sw.hwnd = hwndFrame;
  WinQueryWindowProcess(hwndFrame, &sw.idProcess, nullptr);
  sw.uchVisibility = o.invisible ? SWL_INVISIBLE : SWL_VISIBLE;
  sw.fbJump = o.noJump ? SWL_NOTJUMPABLE : SWL_JUMPABLE;
  std::strncpy(sw.szSwtitle, o.title.c_str(), MAXNAMEL + 3);
  WinAddSwitchEntry(&sw);

  if (o.state != "hidden") {
    ULONG fl = SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER;
    if (o.state == "minimized") fl |= SWP_MINIMIZE;
    if (o.state == "maximized") fl |= SWP_MAXIMIZE;
    WinSetWindowPos(hwndFrame, HWND_TOP, 0, 0, 0, 0, fl);
    if (o.state != "minimized") WinSetFocus(HWND_DESKTOP, hwndClient);
  }

  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, 0, 0, 0)) WinDispatchMsg(hab, &qmsg);
  WinDestroyWindow(hwndFrame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  if (gLog) std::fclose(gLog);
  return 0;
}
