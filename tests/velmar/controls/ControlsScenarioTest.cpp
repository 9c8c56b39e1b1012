// The list box, entry field, combo box, MLE and scroll bar on CTLPROBE.EXE,
// worked as a person works them, through the desktop's keyboard and mouse:
// `velmar key`, `velmar click`, `velmar drag`. What the controls told their
// owner comes from the probe's record; what they hold is asked of them with
// the messages a program would send.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "DesktopFixture.h"
#include "client/Connection.h"
#include "draw/Font.h"
#include "velmar.h"

using scenario::Desktop;

namespace {

enum : ULONG { kKeys = 101, kSorted = 102, kEntry = 103, kCombo = 104, kDrives = 105, kViewer = 106,
               kVert = 107, kHorz = 108, kWide = 109, kSecret = 110 };
constexpr ULONG UM_BADINDEX = 0x1010;
constexpr ULONG UM_SETTEXT = 0x1011;
constexpr ULONG kListBarId = 0xFFF0, kMleVertId = 0xFFF1, kMleHorzId = 0xFFF2, kListHorzId = 0xFFF3;

struct Rect {
  int x = 0, y = 0, cx = 0, cy = 0;
  int top() const { return y + cy; }
  int right() const { return x + cx; }
};

// A row of a list box in the 8-point face the controls use by default.
int rowHeight() { return velmar::draw::Font::get({velmar::draw::Family::Sans, 8})->height() + 2; }

class Probe {
 public:
  explicit Probe(Desktop& d, std::string title = "Controls", std::vector<std::string> extra = {})
      : d_(d), title_(std::move(title)) {
    extra.insert(extra.begin(), title_);
    d.runProgram("CTLPROBE.EXE", extra);
    EXPECT_TRUE(d.waitUntil([&] { return !with("READY").empty(); }));
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::ifstream in(d_.prefix() / "run" / "ctlprobe" / title_);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  std::vector<std::string> with(const std::string& start) const {
    std::vector<std::string> out;
    for (const std::string& l : lines())
      if (l.rfind(start, 0) == 0) out.push_back(l);
    return out;
  }
  // The words after `start` on its first line.
  std::vector<std::string> fields(const std::string& start) const {
    auto all = with(start + " ");
    if (all.empty()) return {};
    std::istringstream s(all.front().substr(start.size() + 1));
    std::vector<std::string> out;
    for (std::string w; s >> w;) out.push_back(w);
    return out;
  }
  HWND hwnd(ULONG id) const {
    auto f = fields("HWND " + std::to_string(id));
    return f.empty() ? 0 : static_cast<HWND>(std::stoul(f[0]));
  }
  HWND client() const {
    auto f = fields("READY");
    return f.size() < 2 ? 0 : static_cast<HWND>(std::stoul(f[1]));
  }
  Rect rect(ULONG id) const {
    auto f = fields("RECT " + std::to_string(id));
    if (f.size() < 4) return {};
    return {std::stoi(f[0]), std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3])};
  }
  // The WM_CONTROL lines of a control with a notification code, their words after the code.
  std::vector<std::string> notices(ULONG id, USHORT code) const {
    std::vector<std::string> out;
    std::string start = "CONTROL " + std::to_string(id) + " " + std::to_string(code);
    for (const std::string& l : with(start))
      if (l.size() == start.size() || l[start.size()] == ' ') out.push_back(l.size() > start.size() ? l.substr(start.size() + 1) : "");
    return out;
  }
  bool waitLast(ULONG id, USHORT code, const std::string& value) const {
    return d_.waitUntil([&] {
      auto n = notices(id, code);
      return !n.empty() && n.back() == value;
    });
  }

  void click(int x, int y, bool twice = false) const {
    std::vector<std::string> args{"click", std::to_string(x), std::to_string(y)};
    if (twice) args.push_back("--double");
    ASSERT_EQ(d_.velmar(args).exitCode, 0);
  }
  void keys(const std::vector<std::string>& combos) const {
    std::vector<std::string> args{"key"};
    args.insert(args.end(), combos.begin(), combos.end());
    ASSERT_EQ(d_.velmar(args).exitCode, 0) << combos.front();
  }

 private:
  Desktop& d_;
  std::string title_;
};

LONG send(HWND hwnd, ULONG msg, MPARAM mp1 = nullptr, MPARAM mp2 = nullptr) {
  return static_cast<LONG>(LONGFROMMR(WinSendMsg(hwnd, msg, mp1, mp2)));
}
SHORT sendShort(HWND hwnd, ULONG msg, MPARAM mp1 = nullptr, MPARAM mp2 = nullptr) {
  return static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(hwnd, msg, mp1, mp2)));
}

// ---- List box -----------------------------------------------------------------

TEST(ListBoxTest, SelectingItemSendsLnSelectAtOnceAndKeysMoveTheSelection) {
  Desktop d;
  Probe p(d);
  HWND list = p.hwnd(kKeys);
  ASSERT_NE(list, 0u);
  ASSERT_EQ(send(list, LM_QUERYITEMCOUNT), 441);

  // The notification has run in the owner before LM_SELECTITEM returns.
  EXPECT_EQ(send(list, LM_SELECTITEM, MPFROMSHORT(440), MPFROMLONG(TRUE)), TRUE);
  auto selects = p.notices(kKeys, LN_SELECT);
  ASSERT_FALSE(selects.empty());
  EXPECT_EQ(selects.back(), "440");
  LONG top = sendShort(list, LM_QUERYTOPINDEX);
  EXPECT_GT(top, 400) << "the selected item is scrolled into view";
  EXPECT_LE(top, 440);

  // The list has the focus (the probe gave it), so the keys reach it.
  struct Step {
    const char* key;
    const char* selection;
  };
  const Step steps[] = {
      {"home-enh", "0"}, {"down-enh", "1"}, {"down (keypad 2)", "2"}, {"up-enh", "1"},
      {"end-enh", "440"}, {"c", "2"},        {"c", "15"},             {"pgdn-enh", ""},
  };
  for (const Step& s : steps) {
    p.keys({s.key});
    if (!*s.selection) continue;
    EXPECT_TRUE(p.waitLast(kKeys, LN_SELECT, s.selection)) << s.key;
  }
  // A page down goes on by the rows shown less one.
  LONG rows = (p.rect(kKeys).cy - 2) / rowHeight();
  EXPECT_TRUE(p.waitLast(kKeys, LN_SELECT, std::to_string(15 + rows - 1)));
  // Enter on the list tells the owner.
  p.keys({"enter"});
  EXPECT_TRUE(d.waitUntil([&] { return !p.notices(kKeys, LN_ENTER).empty(); }));
}

TEST(ListBoxTest, ItemsThatDoNotExistGiveErrorsAndChangeNothing) {
  Desktop d;
  Probe p(d);
  HWND list = p.hwnd(kKeys);
  send(list, LM_SELECTITEM, MPFROMSHORT(7), MPFROMLONG(TRUE));
  ASSERT_TRUE(WinPostMsg(p.client(), UM_BADINDEX, nullptr, nullptr));
  ASSERT_TRUE(d.waitUntil([&] { return !p.with("BAD count").empty(); }));
  struct Case {
    const char* what;
    const char* result;
  };
  const Case cases[] = {
      {"select-5", "0"},  {"select100000", "0"}, {"length-5", "-3"},  {"length100000", "-3"}, {"delete-5", "-3"},
      {"delete100000", "-3"}, {"top-5", "0"},    {"top100000", "0"}, {"settext-5", "0"},     {"insert1000", "-3"},
      {"text-5", "0"},    {"text100000", "0"},   {"count", "441"},
  };
  for (const Case& c : cases) {
    auto f = p.fields(std::string("BAD ") + c.what);
    ASSERT_FALSE(f.empty()) << c.what;
    EXPECT_EQ(f[0], c.result) << c.what;
    if (std::string(c.what).rfind("text", 0) == 0) {
      EXPECT_EQ(f[1], "empty") << c.what;
    }
  }
  EXPECT_EQ(sendShort(list, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST)), 7) << "the selection stays";
  EXPECT_EQ(p.notices(kKeys, LN_SELECT).size(), 1u) << "no bad index selected anything";
}

// Made 200 pixels high, the list takes whole rows only: its bottom edge
// comes up, its top stays.
TEST(ListBoxTest, TheListTakesAWholeNumberOfRows) {
  Desktop d;
  Probe p(d);
  Rect r = p.rect(kKeys);
  int h = rowHeight();
  EXPECT_EQ((r.cy - 2) % h, 0) << r.cy;
  EXPECT_GT(r.cy, 200 - h);
  // Made at (10, 200) in the client, whose origin the viewer at (10, 10) shows.
  Rect viewer = p.rect(kViewer);
  EXPECT_EQ(r.top(), viewer.y - 10 + 400) << "the top edge where it was made";
}

TEST(ListBoxTest, SortedInsertionPutsItemsInOrderWithoutRegardToCase) {
  Desktop d;
  Probe p(d);
  auto f = p.fields("SORTED");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0], "Apple|apple|banana|cherry|Date|pear");
}

TEST(ListBoxTest, MouseSelectsDoubleClickEntersAndTheScrollBarScrolls) {
  Desktop d;
  Probe p(d);
  HWND list = p.hwnd(kKeys);
  Rect r = p.rect(kKeys);
  int h = rowHeight();
  int x = r.x + 40;
  auto rowY = [&](int row) { return r.top() - 1 - row * h - h / 2; };

  p.click(x, rowY(2));
  EXPECT_TRUE(p.waitLast(kKeys, LN_SELECT, "2"));
  p.click(x, rowY(4), true);
  EXPECT_TRUE(p.waitLast(kKeys, LN_SELECT, "4"));
  EXPECT_TRUE(d.waitUntil([&] { return !p.notices(kKeys, LN_ENTER).empty(); })) << "a double click is Enter";

  // The list's own scroll bar, inside its right edge.
  HWND bar = WinWindowFromID(list, kListBarId);
  ASSERT_NE(bar, 0u);
  int barX = r.right() - 1 - 7;
  p.click(barX, r.y + 1 + 7);  // the down arrow
  EXPECT_TRUE(d.waitUntil([&] { return sendShort(list, LM_QUERYTOPINDEX) == 1; }));
  EXPECT_FALSE(p.notices(kKeys, LN_SCROLL).empty());
  p.click(barX, r.y + 1 + 14 + 10);  // below the thumb: a page down
  LONG rows = (r.cy - 2) / h;
  EXPECT_TRUE(d.waitUntil([&] { return sendShort(list, LM_QUERYTOPINDEX) == 1 + rows - 1; }));

  // The thumb dragged to the bottom shows the last items.
  int thumbY = r.top() - 1 - 14 - 1 - 4 - static_cast<int>((r.cy - 2 - 28 - 8) * rows / (441 - rows));
  ASSERT_EQ(d.velmar({"drag", std::to_string(barX), std::to_string(thumbY), std::to_string(barX),
                      std::to_string(r.y + 1 + 14 + 1), "--steps", "6"})
                .exitCode,
            0);
  EXPECT_TRUE(d.waitUntil([&] { return sendShort(list, LM_QUERYTOPINDEX) == 441 - rows; }));
  LONG range = send(bar, SBM_QUERYRANGE);
  EXPECT_EQ(sendShort(bar, SBM_QUERYPOS), static_cast<SHORT>(range >> 16)) << "the thumb stays at the end";
}

TEST(ListBoxTest, AListWithAHorizontalScrollBarScrollsSideways) {
  Desktop d;
  Probe p(d);
  HWND wide = p.hwnd(kWide);
  HWND bar = WinWindowFromID(wide, kListHorzId);
  ASSERT_NE(bar, 0u);
  LONG last = static_cast<SHORT>(send(bar, SBM_QUERYRANGE) >> 16);
  EXPECT_GT(last, 0) << "its widest item is wider than the list";
  auto firstText = [&] {
    auto ops = nlohmann::json::parse(d.velmar({"draws", std::to_string(wide)}).out, nullptr, false);
    if (ops.is_discarded()) return std::string();
    for (const auto& op : ops["ops"])
      if (op.value("op", "") == "text") return op.value("text", "");
    return std::string();
  };
  EXPECT_TRUE(d.waitUntil([&] { return firstText().rfind("shift-right", 0) == 0; }));
  Rect r = p.rect(kWide);
  p.click(r.right() - 1 - 14 - 7, r.y + 1 + 7);  // the right arrow, left of the corner
  EXPECT_TRUE(d.waitUntil([&] { return sendShort(bar, SBM_QUERYPOS) == 8; }));
  EXPECT_FALSE(p.notices(kWide, LN_SCROLL).empty());
  p.click(r.x + 20, r.top() - 5);  // the first item: the list has the focus now
  p.keys({"end-enh", "right-enh", "right-enh"});
  EXPECT_TRUE(d.waitUntil([&] { return sendShort(bar, SBM_QUERYPOS) == std::min<LONG>(24, last); }));
  EXPECT_TRUE(d.waitUntil([&] { return !firstText().empty() && firstText().rfind("shift-right", 0) != 0; }))
      << "the start of the line has scrolled out of view";
}

// ---- Entry field ----------------------------------------------------------------

TEST(EntryFieldTest, TypingEditsTheTextUpToItsLimit) {
  Desktop d;
  Probe p(d);
  Rect r = p.rect(kEntry);
  p.click(r.x + 10, r.y + r.cy / 2);
  p.keys({"h", "e", "l", "l", "o"});
  EXPECT_TRUE(p.waitLast(kEntry, EN_CHANGE, "5 hello"));
  EXPECT_EQ(p.notices(kEntry, EN_CHANGE).size(), 5u) << "one EN_CHANGE per change";

  // The limit is 10: the eleventh character is refused with EN_OVERRUN and the alarm.
  ASSERT_EQ(d.velmar({"alarms", "--clear"}).exitCode, 0);
  p.keys({"w", "o", "r", "l", "d", "shift-1"});
  EXPECT_TRUE(p.waitLast(kEntry, EN_CHANGE, "10 helloworld"));
  EXPECT_TRUE(d.waitUntil([&] { return !p.notices(kEntry, EN_OVERRUN).empty(); }));
  EXPECT_NE(d.velmar({"alarms"}).out.find("warning"), std::string::npos);

  struct Step {
    std::vector<std::string> keys;
    const char* text;
  };
  const Step steps[] = {
      {{"backspace"}, "9 helloworl"},
      {{"home-enh", "del-enh"}, "8 elloworl"},
      {{"right-enh", "shift-right-enh", "shift-right-enh", "x"}, "7 exoworl"},  // typing replaces the selection
      {{"shift-end-enh", "y", "z"}, "4 exyz"},
      {{"shift-home-enh", "backspace"}, "0 "},
  };
  for (const Step& s : steps) {
    p.keys(s.keys);
    EXPECT_TRUE(p.waitLast(kEntry, EN_CHANGE, s.text)) << s.text;
  }
  EXPECT_EQ(sendShort(p.hwnd(kEntry), EM_SETFIRSTCHAR, MPFROMSHORT(3)), FALSE) << "past the end of the text";
}

// What is typed into an unreadable field reaches the program; the screen,
// the desktop's copy of the text and the description show asterisks.
TEST(EntryFieldTest, AnUnreadableFieldShowsOnlyAsterisks) {
  Desktop d;
  Probe p(d);
  Rect r = p.rect(kSecret);
  p.click(r.x + 10, r.y + r.cy / 2);
  p.keys({"s", "e", "c", "r", "e", "t"});
  EXPECT_TRUE(p.waitLast(kSecret, EN_CHANGE, "6 secret")) << "the program reads the text itself";
  std::string draws = d.velmar({"draws", std::to_string(p.hwnd(kSecret))}).out;
  EXPECT_NE(draws.find("******"), std::string::npos);
  EXPECT_EQ(draws.find("secret"), std::string::npos);
  std::string windows = d.velmar({"windows", std::to_string(p.client())}).out;
  EXPECT_EQ(windows.find("secret"), std::string::npos);
  std::string controls = d.velmar({"controls", std::to_string(p.client())}).out;
  EXPECT_EQ(controls.find("secret"), std::string::npos);
  EXPECT_NE(controls.find("******"), std::string::npos);
}

// ---- Combo boxes -----------------------------------------------------------------

TEST(ComboBoxTest, TypingTellsEfChangeAndTheListDropsChoosesAndCloses) {
  Desktop d;
  Probe p(d);
  HWND combo = p.hwnd(kCombo);
  Rect r = p.rect(kCombo);  // the closed combo box: its entry row
  p.click(r.x + 20, r.y + r.cy / 2);
  p.keys({"m", "a"});
  EXPECT_TRUE(p.waitLast(kCombo, CBN_EFCHANGE, "2 ma"));
  EXPECT_EQ(p.notices(kCombo, CBN_EFCHANGE).size(), 2u);
  EXPECT_EQ(send(combo, LM_QUERYITEMCOUNT), 5) << "the list's messages reach the list";

  p.keys({"f4"});
  EXPECT_TRUE(d.waitUntil([&] { return send(combo, CBM_ISLISTSHOWING) == TRUE; }));
  EXPECT_FALSE(p.notices(kCombo, CBN_SHOWLIST).empty());
  p.keys({"down-enh"});
  EXPECT_TRUE(p.waitLast(kCombo, CBN_LBSELECT, "5 CLOCK")) << "the choice becomes the text";
  EXPECT_EQ(send(combo, CBM_ISLISTSHOWING), TRUE) << "a key choice leaves the list open";
  p.keys({"enter"});
  EXPECT_TRUE(d.waitUntil([&] { return send(combo, CBM_ISLISTSHOWING) == FALSE; }));
  p.keys({"alt-down-enh"});
  EXPECT_TRUE(d.waitUntil([&] { return send(combo, CBM_ISLISTSHOWING) == TRUE; }));
  p.keys({"esc"});
  EXPECT_TRUE(d.waitUntil([&] { return send(combo, CBM_ISLISTSHOWING) == FALSE; }));
  // Home and End are the entry field's; with Ctrl they go to the list's ends.
  p.keys({"ctrl-end-enh"});
  EXPECT_TRUE(p.waitLast(kCombo, CBN_LBSELECT, "8 TERMINAL"));
  p.keys({"ctrl-home-enh"});
  EXPECT_TRUE(p.waitLast(kCombo, CBN_LBSELECT, "5 CLOCK"));

  // The button drops the list over the sorted list below it; a click on an
  // item there chooses the combo box's item, not the covered list's.
  p.click(r.right() - 5, r.y + r.cy / 2);
  ASSERT_TRUE(d.waitUntil([&] { return send(combo, CBM_ISLISTSHOWING) == TRUE; }));
  int h = rowHeight();
  Rect covered = p.rect(kSorted);
  int itemY = r.y - 1 - 3 * h - h / 2;  // NOTES, the fourth item
  ASSERT_GT(itemY, covered.y);
  ASSERT_LT(itemY, covered.top());
  p.click(covered.x + 30, itemY);
  EXPECT_TRUE(p.waitLast(kCombo, CBN_EFCHANGE, "5 NOTES"));
  EXPECT_TRUE(d.waitUntil([&] { return send(combo, CBM_ISLISTSHOWING) == FALSE; })) << "a click choice closes it";
  EXPECT_TRUE(p.notices(kSorted, LN_SELECT).empty()) << "the covered list got no click";
}

// A dialog procedure sets and reads a combo box's text as a window's text:
// it is the entry field's, and the change is told as CBN_EFCHANGE.
TEST(ComboBoxTest, TheWindowTextIsTheEntryFieldsAndSettingItTellsEfChange) {
  Desktop d;
  Probe p(d);
  ASSERT_TRUE(WinPostMsg(p.client(), UM_SETTEXT, nullptr, nullptr));
  ASSERT_TRUE(d.waitUntil([&] { return !p.with("TEXT").empty(); }));
  EXPECT_EQ(p.with("TEXT").front(), "TEXT TERMINAL TERMINAL");
  EXPECT_TRUE(p.waitLast(kCombo, CBN_EFCHANGE, "8 TERMINAL"));
  auto windows = d.velmar({"windows", std::to_string(p.client())}).json();
  bool shown = false;
  for (const auto& w : windows) shown = shown || (w.value("id", 0u) == kCombo && w.value("title", "") == "TERMINAL");
  EXPECT_TRUE(shown) << "the desktop's copy of the text follows: " << windows.dump();
}

TEST(ComboBoxTest, DropDownListTextFollowsTheSelectionAndCannotBeTyped) {
  Desktop d;
  Probe p(d);
  HWND drives = p.hwnd(kDrives);
  Rect r = p.rect(kDrives);
  p.click(r.x + 20, r.y + r.cy / 2);
  ASSERT_TRUE(d.waitUntil([&] { return send(drives, CBM_ISLISTSHOWING) == TRUE; }));
  int h = rowHeight();
  p.click(r.x + 20, r.y - 1 - 2 * h - h / 2);  // E
  EXPECT_TRUE(p.waitLast(kDrives, CBN_EFCHANGE, "1 E"));
  EXPECT_TRUE(d.waitUntil([&] { return send(drives, CBM_ISLISTSHOWING) == FALSE; }));

  p.keys({"up-enh"});
  EXPECT_TRUE(p.waitLast(kDrives, CBN_LBSELECT, "1 D"));
  std::size_t before = p.notices(kDrives, CBN_EFCHANGE).size();
  p.keys({"x"});
  p.keys({"c"});  // a first letter chooses
  EXPECT_TRUE(p.waitLast(kDrives, CBN_LBSELECT, "1 C"));
  EXPECT_EQ(p.notices(kDrives, CBN_EFCHANGE).size(), before + 1) << "the x changed nothing";
}

// ---- Disabled controls -------------------------------------------------------------

TEST(DisabledControlTest, ClicksAndKeysChangeNothing) {
  Desktop d;
  Probe p(d, "Disabled", {"--disable"});
  Rect sorted = p.rect(kSorted), entry = p.rect(kEntry), drives = p.rect(kDrives);
  int h = rowHeight();
  p.click(sorted.x + 20, sorted.top() - 1 - h - h / 2);
  p.click(entry.x + 10, entry.y + entry.cy / 2);
  p.keys({"a", "b"});
  p.click(drives.x + 10, drives.y + drives.cy / 2);
  p.keys({"down-enh"});
  EXPECT_TRUE(p.notices(kSorted, LN_SELECT).empty());
  EXPECT_TRUE(p.notices(kEntry, EN_CHANGE).empty());
  EXPECT_EQ(send(p.hwnd(kDrives), CBM_ISLISTSHOWING), FALSE);
  EXPECT_EQ(p.notices(kDrives, CBN_LBSELECT).size(), 1u) << "only the probe's own selection";
  EXPECT_NE(WinQueryFocus(HWND_DESKTOP), p.hwnd(kEntry));
}

// ---- MLE ---------------------------------------------------------------------------

TEST(MleTest, ImportOver64KiBArrivesWholeAndScrollsToItsLastLine) {
  Desktop d;
  Probe p(d);
  auto f = p.fields("MLE");
  ASSERT_EQ(f.size(), 3u);
  EXPECT_GT(std::stol(f[0]), 100 * 1024);
  EXPECT_EQ(f[2], "1") << "exported again it is the text imported";
  HWND mle = p.hwnd(kViewer);
  EXPECT_EQ(std::to_string(send(mle, MLM_QUERYTEXTLENGTH)), f[1]);
  EXPECT_LT(std::stol(f[1]), std::stol(f[0])) << "each carriage return and line feed is one line end";

  Rect r = p.rect(kViewer);
  p.click(r.x + 50, r.y + r.cy / 2);
  HWND vert = WinWindowFromID(mle, kMleVertId), horz = WinWindowFromID(mle, kMleHorzId);
  ASSERT_NE(vert, 0u);
  ASSERT_NE(horz, 0u);
  LONG last = static_cast<SHORT>(send(vert, SBM_QUERYRANGE) >> 16);
  EXPECT_GT(last, 1000);

  p.keys({"ctrl-end-enh"});
  EXPECT_TRUE(d.waitUntil([&] { return sendShort(vert, SBM_QUERYPOS) == last; }));
  EXPECT_TRUE(d.waitUntil([&] {
    return d.velmar({"draws", std::to_string(mle)}).out.find("the last line") != std::string::npos;
  })) << "the last line is drawn";
  p.keys({"ctrl-home-enh"});
  EXPECT_TRUE(d.waitUntil([&] { return sendShort(vert, SBM_QUERYPOS) == 0; }));
  EXPECT_EQ(send(mle, MLM_QUERYFIRSTCHAR), 0);
  p.keys({"pgdn-enh"});
  EXPECT_TRUE(d.waitUntil([&] { return sendShort(vert, SBM_QUERYPOS) > 5; }));
  p.keys({"end-enh"});
  EXPECT_TRUE(d.waitUntil([&] { return sendShort(horz, SBM_QUERYPOS) > 0; })) << "End shows the ends of the lines";
}

// The viewer follows its window's size, as when the installer's main window
// it fills is resized: its scroll bars move to the new edges and scroll what
// no longer fits.
TEST(MleTest, ResizedTheViewerMovesItsScrollBarsAndShowsMore) {
  Desktop d;
  Probe p(d);
  HWND mle = p.hwnd(kViewer);
  HWND vert = WinWindowFromID(mle, kMleVertId), horz = WinWindowFromID(mle, kMleHorzId);
  auto lastOf = [&](HWND bar) { return static_cast<LONG>(static_cast<SHORT>(send(bar, SBM_QUERYRANGE) >> 16)); };
  // The text laid out, its bars set.
  ASSERT_TRUE(d.waitUntil([&] { return lastOf(vert) > 0 && lastOf(horz) > 0; }));
  LONG rowsBefore = lastOf(vert), widthBefore = lastOf(horz);
  ASSERT_TRUE(WinSetWindowPos(mle, 0, 10, 10, 600, 380, SWP_SIZE));
  SWP swp{};
  EXPECT_TRUE(d.waitUntil([&] { return WinQueryWindowPos(vert, &swp) && swp.x + swp.cx == 600 - 1 && swp.cy > 300; }))
      << "the vertical bar along the new right edge";
  EXPECT_TRUE(d.waitUntil([&] { return WinQueryWindowPos(horz, &swp) && swp.cx > 500; }));
  EXPECT_TRUE(d.waitUntil([&] { return static_cast<SHORT>(send(vert, SBM_QUERYRANGE) >> 16) < rowsBefore; }))
      << "more rows show, fewer are left to scroll to";
  EXPECT_LT(static_cast<SHORT>(send(horz, SBM_QUERYRANGE) >> 16), widthBefore);
}

// ---- Scroll bars ---------------------------------------------------------------------

TEST(ScrollBarTest, ArrowsPagesAndTheThumbTellTheOwner) {
  Desktop d;
  Probe p(d);
  HWND vert = p.hwnd(kVert);
  Rect v = p.rect(kVert), h = p.rect(kHorz);
  struct Click {
    int x, y;
    const char* first;  // the command's record
    SHORT pos;          // where the owner moved the bar
  };
  const Click clicks[] = {
      {v.x + 8, v.y + 8, "VSCROLL 107 0 2", 1},            // down arrow: a line
      {v.x + 8, v.top() - 8, "VSCROLL 107 1 1", 0},        // up arrow
      {v.x + 8, v.y + 24, "VSCROLL 107 0 4", 10},          // below the thumb: a page
      {h.right() - 8, h.y + 8, "HSCROLL 108 0 2", 1},      // right arrow
  };
  // What the two bars told their owner, in order.
  auto told = [&] {
    std::vector<std::string> out;
    for (const std::string& l : p.lines())
      if (l.rfind("VSCROLL ", 0) == 0 || l.rfind("HSCROLL ", 0) == 0) out.push_back(l);
    return out;
  };
  for (const Click& c : clicks) {
    std::size_t before = told().size();
    p.click(c.x, c.y);
    ASSERT_TRUE(d.waitUntil([&] { return told().size() >= before + 2; })) << c.first;
    auto all = told();
    EXPECT_EQ(all[before], c.first);
    EXPECT_EQ(all[before + 1].substr(all[before + 1].size() - 2), " 7") << "SB_ENDSCROLL follows";
  }
  EXPECT_TRUE(d.waitUntil([&] { return sendShort(vert, SBM_QUERYPOS) == 10; }));

  // The thumb at 10 of 0..100, 10 of 110 shown, in a track of 180 - 2 * 16 pixels.
  int track = v.cy - 32, thumb = track * 10 / 110, start = (track - thumb) * 10 / 100;
  int thumbY = v.top() - 1 - 16 - start - thumb / 2;
  ASSERT_EQ(d.velmar({"drag", std::to_string(v.x + 8), std::to_string(thumbY), std::to_string(v.x + 8),
                      std::to_string(v.y + 2), "--steps", "5"})
                .exitCode,
            0);
  EXPECT_TRUE(d.waitUntil([&] { return !p.with("VSCROLL 107 100 6").empty(); })) << "dropped at the end";
  EXPECT_FALSE(p.with("VSCROLL 107").empty());
  std::size_t tracks = 0;
  for (const std::string& l : p.with("VSCROLL 107"))
    if (l.substr(l.size() - 2) == " 5") ++tracks;
  EXPECT_GE(tracks, 2u) << "the owner hears the thumb as it moves";
  EXPECT_TRUE(d.waitUntil([&] { return sendShort(vert, SBM_QUERYPOS) == 100; }));
}

// ---- In a dialog -------------------------------------------------------------------

// DLGTEST.EXE's dialog of every control, and what `velmar controls` reads off them.
class EveryControl {
 public:
  explicit EveryControl(Desktop& d) : d_(d) {
    d.runProgram("DLGTEST.EXE", {"a"});
    EXPECT_TRUE(d.waitUntil([&] {
      for (const auto& dlg : d.velmar({"dialogs"}).json())
        if (dlg.value("title", "") == "Every control") hwnd_ = dlg.value("hwnd", 0u);
      return hwnd_ != 0;
    }));
  }
  std::string dlg() const { return std::to_string(hwnd_); }
  nlohmann::json control(ULONG id) const {
    for (const auto& c : d_.velmar({"controls", dlg()}).json())
      if (c.value("id", 0u) == id) return c;
    return {};
  }
  bool focused(ULONG id) const { return control(id).value("focus", false); }
  void focus(ULONG id) const { ASSERT_EQ(d_.velmar({"control", dlg(), std::to_string(id), "focus"}).exitCode, 0) << id; }
  void keys(const std::vector<std::string>& combos) const {
    std::vector<std::string> args{"key"};
    args.insert(args.end(), combos.begin(), combos.end());
    ASSERT_EQ(d_.velmar(args).exitCode, 0);
  }

 private:
  Desktop& d_;
  HWND hwnd_ = 0;
};

// The dialog keyboard leaves a control the keys it keeps: the list box
// its cursor keys, the entry field Left and Right, the combo box Up and
// Down for its list, the viewer its cursor keys; Tab leaves each of them.
TEST(DialogKeyboardTest, ControlsKeepTheirCursorKeysAndTabLeavesThem) {
  Desktop d;
  EveryControl dlg(d);
  enum : ULONG { kName = 241, kKeyList = 250, kSession = 260, kViewerId = 270 };

  dlg.focus(kKeyList);
  dlg.keys({"down-enh", "down-enh", "down-enh"});
  EXPECT_TRUE(d.waitUntil([&] { return dlg.control(kKeyList).value("selection", -1) == 2; }));
  EXPECT_TRUE(dlg.focused(kKeyList)) << "Down moved the selection, not the focus";
  dlg.keys({"tab"});
  EXPECT_TRUE(d.waitUntil([&] { return !dlg.focused(kKeyList); })) << "Tab leaves the list";

  dlg.focus(kName);
  ASSERT_EQ(d.velmar({"type", "Ab"}).exitCode, 0);
  dlg.keys({"left-enh"});
  EXPECT_TRUE(d.waitUntil([&] {
    auto c = dlg.control(kName);
    return c.value("text", "") == "Ab" && c.value("selStart", -1) == 1;
  }));
  EXPECT_TRUE(dlg.focused(kName)) << "Left moved the cursor, not the focus";

  dlg.focus(kSession);
  dlg.keys({"down-enh"});
  EXPECT_TRUE(d.waitUntil([&] { return dlg.control(kSession).value("text", "") == "MAIL"; }));
  EXPECT_TRUE(dlg.focused(kSession)) << "Down chose from the list, the focus stayed";

  dlg.focus(kViewerId);
  dlg.keys({"down-enh", "up-enh"});
  EXPECT_TRUE(dlg.focused(kViewerId));
  dlg.keys({"tab"});
  EXPECT_TRUE(d.waitUntil([&] { return !dlg.focused(kViewerId); }));
}

// The first mouse button held down at a place, as a person holds it.
void mouseButton(int x, int y, bool down) {
  velmar::protocol::InjectInput in;
  in.events = {{velmar::protocol::kMouse, 1, down ? 0u : 2u, x, y}};
  ASSERT_TRUE(velmar::client::Connection::get()->call(in).has_value());
}

TEST(ScrollBarTest, AnArrowHeldDownRepeatsUntilItIsLetGo) {
  Desktop d;
  Probe p(d);
  Rect v = p.rect(kVert);
  // The commands scroll bar 107 sent, in order.
  auto commands = [&] {
    std::vector<int> out;
    for (const std::string& l : p.with("VSCROLL 107 ")) out.push_back(std::stoi(l.substr(l.rfind(' ') + 1)));
    return out;
  };
  auto count = [&](int cmd) {
    auto all = commands();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), cmd));
  };
  mouseButton(v.x + 8, v.y + 8, true);
  EXPECT_TRUE(d.waitUntil([&] { return count(SB_LINEDOWN) >= 4; })) << "held, the arrow goes on scrolling";
  EXPECT_EQ(count(SB_ENDSCROLL), 0u) << "no end of scrolling while held";
  mouseButton(v.x + 8, v.y + 8, false);
  ASSERT_TRUE(d.waitUntil([&] { return count(SB_ENDSCROLL) == 1; }));
  std::size_t held = count(SB_LINEDOWN);
  // A click on the other arrow: one line back, and the let-go arrow has stopped.
  p.click(v.x + 8, v.top() - 8);
  ASSERT_TRUE(d.waitUntil([&] { return count(SB_ENDSCROLL) == 2; }));
  EXPECT_EQ(count(SB_LINEDOWN), held) << "let go, it stopped";
  EXPECT_EQ(count(SB_LINEUP), 1u);
  EXPECT_EQ(sendShort(p.hwnd(kVert), SBM_QUERYPOS), static_cast<SHORT>(held - 1));
}

}  // namespace
