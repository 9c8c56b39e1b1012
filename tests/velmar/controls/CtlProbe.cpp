// CTLPROBE.EXE TITLE [--disable]: a frame whose client holds one of each of the list
// box, entry field, combo box, MLE and scroll bar controls, made with
// WinCreateWindow as a program makes them. It records in run/ctlprobe/TITLE
// what it hears from them, one line each:
//   READY frame client | HWND id hwnd | RECT id x y cx cy (on the screen)
//   CONTROL id code value [text] (WM_CONTROL; value: a list's selection, a text's length)
//   VSCROLL id pos command | HSCROLL id pos command
//   SORTED item|item|... | MLE bytes length same | BAD what result
// List 109 scrolls sideways (LS_HORZSCROLL); entry field 110 shows
// asterisks for what is typed (ES_UNREADABLE), at its right (ES_RIGHT).
// The scroll bars 107 and 108 are moved as a program moves them: by a line,
// a page, or to where the thumb was dropped. Posted to the client, 0x1010
// asks list 101 for items that do not exist and records the answers;
// 0x1011 sets combo box 104's text as a dialog procedure does
// (WinSetDlgItemText, then EM_SETFIRSTCHAR 0) and records
// TEXT combo-text entry-text as WinQueryDlgItemText reads them back.
// With --disable the sorted list 102, the entry field 103 and the drive
// list 105 start disabled.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "prefix/Prefix.h"
#include "velmar.h"

namespace {

constexpr ULONG UM_BADINDEX = 0x1010;
constexpr ULONG UM_SETTEXT = 0x1011;

enum : ULONG { kKeys = 101, kSorted = 102, kEntry = 103, kCombo = 104, kDrives = 105, kViewer = 106,
               kVert = 107, kHorz = 108, kWide = 109, kSecret = 110 };

FILE* gRecord = nullptr;
HWND gClient = 0;
LONG gPos[2] = {0, 0};  // of the scroll bars 107 and 108

void record(const std::string& line) {
  if (!gRecord) return;
  std::fprintf(gRecord, "%s\n", line.c_str());
  std::fflush(gRecord);
}

std::string textOf(HWND hwnd) {
  char buf[512] = {};
  WinQueryWindowText(hwnd, sizeof buf, buf);
  return buf;
}

// What the 441 keys' list shows: names that begin with many letters.
std::string keyName(int i) {
  static const char* const words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
                                      "india", "juliet", "kilo", "lima", "mike"};
  return std::string(words[i % 13]) + " " + std::to_string(i);
}

// A text of 100 KiB and more: numbered lines, tabs in them, carriage
// return and line feed at their ends.
std::string bigText() {
  std::string t;
  for (int i = 1; t.size() < 100 * 1024; ++i)
    t += "line " + std::to_string(i) + "\tof the long text, with words enough to need scrolling sideways\r\n";
  t += "the last line";
  return t;
}

void fillViewer(HWND mle) {
  std::string text = bigText();
  // Imported in pieces through a buffer smaller than the text, as a caller
  // with a small transfer buffer does; the pieces cut line ends in two.
  constexpr ULONG kPiece = 30001;
  std::vector<char> buffer(kPiece);
  WinSendMsg(mle, MLM_SETIMPORTEXPORT, buffer.data(), MPFROMLONG(kPiece));
  WinSendMsg(mle, MLM_FORMAT, MPFROMLONG(MLFIE_CFTEXT), nullptr);
  IPT ipt = 0;
  for (std::size_t at = 0; at < text.size(); at += kPiece) {
    ULONG n = static_cast<ULONG>(std::min<std::size_t>(kPiece, text.size() - at));
    std::memcpy(buffer.data(), text.data() + at, n);
    WinSendMsg(mle, MLM_IMPORT, &ipt, &n);
  }
  // Read back whole, in pieces again.
  std::string back;
  IPT from = 0;
  for (;;) {
    ULONG n = kPiece;
    ULONG got = LONGFROMMR(WinSendMsg(mle, MLM_EXPORT, &from, &n));
    if (!got) break;
    back.append(buffer.data(), got);
  }
  WinSendMsg(mle, MLM_SETIMPORTEXPORT, nullptr, nullptr);
  ULONG length = LONGFROMMR(WinSendMsg(mle, MLM_QUERYTEXTLENGTH, nullptr, nullptr));
  record("MLE " + std::to_string(text.size()) + " " + std::to_string(length) + " " + (back == text ? "1" : "0"));
}

void badIndexes(HWND list) {
  struct Case {
    const char* what;
    ULONG msg;
    LONG index;
  };
  static const Case cases[] = {
      {"select-5", LM_SELECTITEM, -5},         {"select100000", LM_SELECTITEM, 100000},
      {"length-5", LM_QUERYITEMTEXTLENGTH, -5}, {"length100000", LM_QUERYITEMTEXTLENGTH, 100000},
      {"delete-5", LM_DELETEITEM, -5},         {"delete100000", LM_DELETEITEM, 100000},
      {"top-5", LM_SETTOPINDEX, -5},           {"top100000", LM_SETTOPINDEX, 100000},
      {"settext-5", LM_SETITEMTEXT, -5},       {"insert1000", LM_INSERTITEM, 1000},
  };
  for (const Case& c : cases) {
    MRESULT r = WinSendMsg(list, c.msg, MPFROMLONG(c.index), c.msg == LM_SELECTITEM ? MPFROMLONG(TRUE) : MPFROMP("x"));
    record(std::string("BAD ") + c.what + " " + std::to_string(static_cast<SHORT>(SHORT1FROMMR(r))));
  }
  for (LONG index : {-5L, 100000L}) {
    char buf[32] = "untouched";
    LONG n = LONGFROMMR(WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(index, sizeof buf), buf));
    record("BAD text" + std::to_string(index) + " " + std::to_string(n) + (buf[0] ? " nonempty" : " empty"));
  }
  record("BAD count " + std::to_string(LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, nullptr, nullptr))));
}

void scrolled(ULONG msg, MPARAM mp1, MPARAM mp2) {
  ULONG id = SHORT1FROMMP(mp1);
  LONG pos = static_cast<SHORT>(SHORT1FROMMP(mp2));
  USHORT cmd = SHORT2FROMMP(mp2);
  record(std::string(msg == WM_VSCROLL ? "VSCROLL " : "HSCROLL ") + std::to_string(id) + " " + std::to_string(pos) +
         " " + std::to_string(cmd));
  LONG& at = gPos[id == kVert ? 0 : 1];
  switch (cmd) {
    case SB_LINEUP: at -= 1; break;
    case SB_LINEDOWN: at += 1; break;
    case SB_PAGEUP: at -= 10; break;
    case SB_PAGEDOWN: at += 10; break;
    case SB_SLIDERTRACK:
    case SB_SLIDERPOSITION: at = pos; break;
    default: return;
  }
  at = std::clamp<LONG>(at, 0, 100);
  WinSendDlgItemMsg(gClient, id, SBM_SETPOS, MPFROMSHORT(at), nullptr);
}

MRESULT EXPENTRY ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CONTROL: {
      ULONG id = SHORT1FROMMP(mp1);
      USHORT code = SHORT2FROMMP(mp1);
      HWND control = WinWindowFromID(hwnd, id);
      std::string line = "CONTROL " + std::to_string(id) + " " + std::to_string(code);
      if (id == kKeys || id == kSorted) {
        line += " " + std::to_string(static_cast<SHORT>(
                          SHORT1FROMMR(WinSendMsg(control, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr))));
      } else if (id == kEntry || id == kCombo || id == kDrives || id == kSecret) {
        std::string text = textOf(control);
        line += " " + std::to_string(text.size()) + " " + text;
      }
      record(line);
      return nullptr;
    }
    case WM_VSCROLL:
    case WM_HSCROLL:
      scrolled(msg, mp1, mp2);
      return nullptr;
    case UM_BADINDEX:
      badIndexes(WinWindowFromID(hwnd, kKeys));
      return nullptr;
    case UM_SETTEXT: {
      WinSetDlgItemText(hwnd, kCombo, "TERMINAL");
      WinSendDlgItemMsg(hwnd, kCombo, EM_SETFIRSTCHAR, MPFROMSHORT(0), nullptr);
      char combo[84] = {}, entry[84] = {};
      WinQueryDlgItemText(hwnd, kCombo, sizeof combo, combo);
      WinQueryWindowText(WinWindowFromID(WinWindowFromID(hwnd, kCombo), CBID_EDIT), sizeof entry, entry);
      record(std::string("TEXT ") + combo + " " + entry);
      return nullptr;
    }
    case WM_PAINT: {
      RECTL r;
      HPS hps = WinBeginPaint(hwnd, 0, &r);
      WinQueryWindowRect(hwnd, &r);
      WinFillRect(hps, &r, SYSCLR_DIALOGBACKGROUND);
      WinEndPaint(hps);
      return nullptr;
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

HWND make(PCSZ cls, ULONG id, ULONG style, LONG x, LONG y, LONG cx, LONG cy, PCSZ text = nullptr) {
  HWND h = WinCreateWindow(gClient, cls, text, WS_VISIBLE | style, x, y, cx, cy, gClient, HWND_TOP, id, nullptr, nullptr);
  record("HWND " + std::to_string(id) + " " + std::to_string(h));
  return h;
}

void recordRects() {
  for (ULONG id : {kKeys, kSorted, kEntry, kCombo, kDrives, kViewer, kVert, kHorz, kWide, kSecret}) {
    HWND h = WinWindowFromID(gClient, id);
    SWP swp;
    if (!WinQueryWindowPos(h, &swp)) continue;
    POINTL corner{0, 0};
    WinMapWindowPoints(h, HWND_DESKTOP, &corner, 1);
    record("RECT " + std::to_string(id) + " " + std::to_string(corner.x) + " " + std::to_string(corner.y) + " " +
           std::to_string(swp.cx) + " " + std::to_string(swp.cy));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string title = argv[1];
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  if (!hmq) return 1;
  if (auto prefix = velmar::prefix::Prefix::open()) {
    std::filesystem::path dir = prefix->runDir() / "ctlprobe";
    std::filesystem::create_directories(dir);
    gRecord = std::fopen((dir / title).c_str(), "w");
  }
  WinRegisterClass(hab, "CtlProbe", ClientProc, 0, 0);
  ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_BORDER | FCF_TASKLIST;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "CtlProbe", title.c_str(), 0, 0, 0, &gClient);
  if (!frame) return 1;
  WinSetWindowPos(frame, HWND_TOP, 10, 10, 640, 470, SWP_MOVE | SWP_SIZE | SWP_ZORDER);

  HWND keys = make(WC_LISTBOX, kKeys, 0, 10, 200, 160, 200);
  for (int i = 0; i < 441; ++i) WinSendMsg(keys, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(keyName(i).c_str()));
  HWND sorted = make(WC_LISTBOX, kSorted, 0, 180, 200, 120, 100);
  std::string order;
  for (const char* t : {"pear", "Apple", "banana", "cherry", "apple", "Date"})
    WinSendMsg(sorted, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP(t));
  for (LONG i = 0; i < static_cast<LONG>(LONGFROMMR(WinSendMsg(sorted, LM_QUERYITEMCOUNT, nullptr, nullptr))); ++i) {
    char buf[32];
    WinSendMsg(sorted, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof buf), buf);
    order += (i ? "|" : "") + std::string(buf);
  }
  record("SORTED " + order);

  HWND entry = make(WC_ENTRYFIELD, kEntry, ES_MARGIN | ES_AUTOSCROLL, 180, 370, 120, 22);
  WinSendMsg(entry, EM_SETTEXTLIMIT, MPFROMSHORT(10), nullptr);
  // The titles' combo lies over the sorted list: dropped, it covers it.
  HWND combo = make(WC_COMBOBOX, kCombo, CBS_DROPDOWN, 180, 200, 140, 160);
  for (const char* t : {"MAIL", "EDITOR", "CLOCK", "TERMINAL", "NOTES"})
    WinSendMsg(combo, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP(t));
  WinSendMsg(combo, EM_SETTEXTLIMIT, MPFROMSHORT(80), nullptr);
  HWND drives = make(WC_COMBOBOX, kDrives, CBS_DROPDOWNLIST, 340, 260, 80, 120);
  for (const char* t : {"C", "D", "E"}) WinSendMsg(drives, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(t));
  WinSendMsg(drives, LM_SELECTITEM, MPFROMSHORT(0), MPFROMLONG(TRUE));

  HWND viewer = make(WC_MLE, kViewer, MLS_READONLY | MLS_HSCROLL | MLS_VSCROLL | MLS_BORDER, 10, 10, 400, 180);
  fillViewer(viewer);

  // Lines wider than the list, as the defined keys' view shows them.
  HWND wide = make(WC_LISTBOX, kWide, LS_HORZSCROLL, 460, 40, 160, 100);
  for (const char* t : {"shift-right (keypad 6)Minimize All", "alt-f4                Toggle Forward", "f12"})
    WinSendMsg(wide, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(t));

  make(WC_ENTRYFIELD, kSecret, ES_MARGIN | ES_UNREADABLE | ES_RIGHT, 460, 160, 150, 22);

  HWND vert = make(WC_SCROLLBAR, kVert, SBS_VERT, 430, 10, 16, 180);
  WinSendMsg(vert, SBM_SETSCROLLBAR, MPFROMSHORT(0), MPFROM2SHORT(0, 100));
  WinSendMsg(vert, SBM_SETTHUMBSIZE, MPFROM2SHORT(10, 110), nullptr);
  HWND horz = make(WC_SCROLLBAR, kHorz, SBS_HORZ, 460, 10, 160, 16);
  WinSendMsg(horz, SBM_SETSCROLLBAR, MPFROMSHORT(0), MPFROM2SHORT(0, 100));
  WinSendMsg(horz, SBM_SETTHUMBSIZE, MPFROM2SHORT(10, 110), nullptr);

  if (argc > 2 && std::string(argv[2]) == "--disable")
    for (HWND h : {sorted, entry, drives}) WinEnableWindow(h, FALSE);
  WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ZORDER | SWP_ACTIVATE);
  WinSetFocus(HWND_DESKTOP, keys);
  recordRects();
  record("READY " + std::to_string(frame) + " " + std::to_string(gClient));
  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, 0, 0, 0)) WinDispatchMsg(hab, &qmsg);
  WinDestroyWindow(frame);
  WinDestroyMsgQueue(hmq);
  return 0;
}
