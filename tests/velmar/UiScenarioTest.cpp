// Frame controls, menus, accelerators, message boxes and alarms end to end:
// UIPROBE.EXE (a frame like the main program's) driven through `velmar menu`,
// `velmar key`, `velmar msgbox`, `velmar answer` and `velmar alarms`.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "DesktopFixture.h"
#include "client/Connection.h"
#include "velmar.h"

using scenario::Desktop;
using namespace std::chrono_literals;

namespace {

constexpr ULONG UM_BOX = 0x1001;
constexpr ULONG UM_PING = 0x1002;

struct Line {
  std::string what;
  std::uint32_t a = 0, b = 0;
};

// A running UIPROBE.EXE and what it recorded.
class UiProbe {
 public:
  UiProbe(Desktop& d, const std::string& title, bool trim = false) : d_(d), title_(title) {
    std::vector<std::string> args{title};
    if (trim) args.push_back("--trim");
    pid_ = d.runProgram("UIPROBE.EXE", args);
    EXPECT_TRUE(waitFor("READY"));
    for (const Line& l : lines())
      if (l.what == "READY") frame_ = l.a, client_ = l.b;
  }

  std::uint32_t frame() const { return frame_; }
  std::uint32_t client() const { return client_; }
  int pid() const { return pid_; }

  std::vector<Line> lines() const {
    std::vector<Line> out;
    std::ifstream in(d_.prefix() / "run" / "uiprobe" / title_);
    for (std::string text; std::getline(in, text);) {
      std::istringstream s(text);
      Line l;
      s >> l.what >> l.a >> l.b;
      out.push_back(l);
    }
    return out;
  }

  bool has(const std::string& what, std::uint32_t a, std::uint32_t b) const {
    for (const Line& l : lines())
      if (l.what == what && l.a == a && l.b == b) return true;
    return false;
  }
  bool waitFor(const std::string& what, std::uint32_t a, std::uint32_t b) const {
    return d_.waitUntil([&] { return has(what, a, b); });
  }
  bool waitFor(const std::string& what) const {
    return d_.waitUntil([&] {
      for (const Line& l : lines())
        if (l.what == what) return true;
      return false;
    });
  }
  std::vector<Line> all(const std::string& what) const {
    std::vector<Line> out;
    for (const Line& l : lines())
      if (l.what == what) out.push_back(l);
    return out;
  }

  // Posts to the client from another process, as a second program would.
  void post(ULONG msg, ULONG mp1) const {
    auto r = d_.velmar(
        {"run", "--exit-code", "PROBE.EXE", "post", std::to_string(client_), std::to_string(msg), std::to_string(mp1)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }

  nlohmann::json menu() const { return d_.velmar({"menu", std::to_string(frame_)}).json(); }

 private:
  Desktop& d_;
  std::string title_;
  int pid_ = 0;
  std::uint32_t frame_ = 0, client_ = 0;
};

std::set<std::uint32_t> idsOf(const nlohmann::json& items, const std::string& control) {
  std::set<std::uint32_t> out;
  for (const auto& i : items)
    if (i["control"] == control && !i["separator"].get<bool>()) out.insert(i["id"].get<std::uint32_t>());
  return out;
}

std::optional<nlohmann::json> item(const nlohmann::json& items, std::uint32_t id) {
  for (const auto& i : items)
    if (i["id"] == id) return i;
  return std::nullopt;
}

// The keys that reached the client as WM_CHAR, other than the modifiers.
std::vector<Line> plainKeys(const UiProbe& p) {
  std::vector<Line> out;
  for (const Line& l : p.all("CHAR")) {
    USHORT vk = (l.a & KC_VIRTUALKEY) ? (l.b >> 16) : 0;
    if (vk == VK_ALT || vk == VK_CTRL || vk == VK_SHIFT) continue;
    out.push_back(l);
  }
  return out;
}

// The desktop's own word on a window's style.
bool ownerDisabled(std::uint32_t hwnd) {
  auto* c = velmar::client::Connection::get();
  if (!c) return false;
  auto rep = c->call(velmar::protocol::QueryWindowInfo{hwnd});
  return rep && rep->rc == 0 && (rep->info.style & WS_DISABLED);
}

nlohmann::json boxes(const Desktop& d) { return d.velmar({"msgbox"}).json(); }

bool noBoxOpen(const Desktop& d) {
  auto b = boxes(d);
  return b.is_array() && b.empty();
}

}  // namespace

// ---- frame controls --------------------------------------------------------------

TEST(UiScenario, FrameControlsAreChildWindowsAboveTheClient) {
  Desktop d;
  UiProbe p(d, "CONTROLS");
  ASSERT_TRUE(p.frame());
  HAB hab = WinInitialize(0);
  ASSERT_TRUE(hab);
  SWP client{}, menu{}, title{}, sys{}, minmax{};
  ASSERT_EQ(WinWindowFromID(p.frame(), FID_CLIENT), p.client());
  ASSERT_TRUE(WinQueryWindowPos(p.client(), &client));
  ASSERT_TRUE(WinQueryWindowPos(WinWindowFromID(p.frame(), FID_MENU), &menu));
  ASSERT_TRUE(WinQueryWindowPos(WinWindowFromID(p.frame(), FID_TITLEBAR), &title));
  ASSERT_TRUE(WinQueryWindowPos(WinWindowFromID(p.frame(), FID_SYSMENU), &sys));
  ASSERT_TRUE(WinQueryWindowPos(WinWindowFromID(p.frame(), FID_MINMAX), &minmax));
  // From the top: title row, menu bar, client; a thin border all round.
  EXPECT_LE(client.y + client.cy, menu.y);
  EXPECT_LE(menu.y + menu.cy, title.y);
  EXPECT_EQ(title.y + title.cy, 200 - 1);
  EXPECT_EQ(client.y, 1);
  EXPECT_EQ(client.cx, 300 - 2);
  EXPECT_GT(client.cy, 0);
  EXPECT_LE(sys.x + sys.cx, title.x);
  EXPECT_LE(title.x + title.cx, minmax.x);
  char text[64] = "";
  WinQueryWindowText(WinWindowFromID(p.frame(), FID_TITLEBAR), sizeof text, text);
  EXPECT_STREQ(text, "CONTROLS");
  // A minimize button and no maximize button, as the frame flags say.
  EXPECT_EQ(idsOf(p.menu(), "minmax"), (std::set<std::uint32_t>{SC_MINIMIZE}));
  WinTerminate(hab);
}

TEST(UiScenario, OnlyTheControlsTheFlagsAskForAreMade) {
  Desktop d;
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  ASSERT_TRUE(hmq);
  struct Case {
    ULONG fcf;
    std::set<ULONG> controls;
  };
  const Case cases[] = {
      {0, {}},
      {FCF_TITLEBAR, {FID_TITLEBAR}},
      {FCF_SYSMENU | FCF_BORDER, {FID_SYSMENU}},
      {FCF_MENU, {FID_MENU}},
      {FCF_MINMAX | FCF_SIZEBORDER, {FID_MINMAX}},
      {FCF_STANDARD, {FID_TITLEBAR, FID_SYSMENU, FID_MINMAX, FID_MENU}},
  };
  for (const Case& c : cases) {
    ULONG fcf = c.fcf;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, nullptr, "F", 0, 0, 1, nullptr);
    ASSERT_TRUE(frame) << c.fcf;
    for (ULONG fid : {FID_SYSMENU, FID_TITLEBAR, FID_MINMAX, FID_MENU})
      EXPECT_EQ(WinWindowFromID(frame, fid) != 0, c.controls.count(fid) == 1) << std::hex << c.fcf << " " << fid;
    WinDestroyWindow(frame);
  }
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

// ---- menus -------------------------------------------------------------------------

TEST(UiScenario, SystemMenuHasTheStandardItemsAndRemovedOnesAreGone) {
  Desktop d;
  UiProbe full(d, "FULL");
  UiProbe trimmed(d, "TRIMMED", true);
  EXPECT_EQ(idsOf(full.menu(), "sysmenu"), (std::set<std::uint32_t>{SC_SYSMENU, SC_RESTORE, SC_MOVE, SC_SIZE,
                                                                    SC_MINIMIZE, SC_MAXIMIZE, SC_HIDE, SC_CLOSE}));
  EXPECT_EQ(idsOf(trimmed.menu(), "sysmenu"), (std::set<std::uint32_t>{SC_SYSMENU, SC_MOVE, SC_MINIMIZE, SC_CLOSE}));
  std::string frame = std::to_string(trimmed.frame());
  EXPECT_EQ(d.velmar({"menu", frame, std::to_string(SC_MAXIMIZE)}).exitCode, 1);
  // A system menu item is a system command for the frame, which obeys it.
  ASSERT_EQ(d.velmar({"menu", frame, std::to_string(SC_MINIMIZE)}).exitCode, 0);
  EXPECT_TRUE(trimmed.waitFor("SYSCOMMAND", SC_MINIMIZE, CMDSRC_MENU));
  EXPECT_EQ(d.velmar({"wait", "window titled TRIMMED is minimized", "--timeout", "10"}).exitCode, 0);
  EXPECT_TRUE(trimmed.all("COMMAND").empty());
  // Close ends the program as its frame's default handling says.
  ASSERT_EQ(d.velmar({"menu", std::to_string(full.frame()), std::to_string(SC_CLOSE)}).exitCode, 0);
  EXPECT_EQ(d.velmar({"wait", "window titled FULL is gone", "--timeout", "10"}).exitCode, 0);
}

TEST(UiScenario, ChoosingAnItemPostsItsCommandToTheClient) {
  Desktop d;
  UiProbe p(d, "CHOOSE");
  std::string frame = std::to_string(p.frame());
  auto items = p.menu();
  auto bar = item(items, 302);
  ASSERT_TRUE(bar);
  std::string barWindow = std::to_string((*bar)["menu"].get<std::uint32_t>());
  struct Case {
    std::string window;
    std::uint32_t id;
    const char* what;
  };
  const Case cases[] = {
      {frame, 306, "COMMAND"},      // by the frame
      {barWindow, 312, "COMMAND"},  // by the menu window itself
      {frame, 0x8014, "HELP"},      // a help item asks for help instead
  };
  for (const Case& c : cases) {
    auto r = d.velmar({"menu", c.window, std::to_string(c.id)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(p.waitFor(c.what, c.id, CMDSRC_MENU)) << c.id;
  }
  EXPECT_EQ(d.velmar({"menu", frame, "302"}).exitCode, 1);  // opens a submenu, is no command
  EXPECT_EQ(d.velmar({"menu", frame, "999"}).exitCode, 1);
  EXPECT_EQ(d.velmar({"menu", frame, "x"}).exitCode, 2);
  EXPECT_EQ(d.velmar({"menu", "12345"}).exitCode, 1);
}

TEST(UiScenario, DisabledItemsInSubmenusDoNothing) {
  Desktop d;
  UiProbe p(d, "DISABLED", true);
  std::string frame = std::to_string(p.frame());
  auto items = p.menu();
  for (std::uint32_t id : {0x8013u, 0x8014u, 0x8012u, 309u}) {
    auto i = item(items, id);
    ASSERT_TRUE(i) << id;
    EXPECT_TRUE((*i)["disabled"].get<bool>()) << id;
    EXPECT_EQ((*i)["submenuOf"], 308);
    EXPECT_EQ(d.velmar({"menu", frame, std::to_string(id)}).exitCode, 1) << id;
  }
  EXPECT_FALSE((*item(items, 310))["disabled"].get<bool>());
  // By keyboard: the mnemonic of a disabled item leaves the submenu open.
  ASSERT_EQ(d.velmar({"key", "alt-h", "u"}).exitCode, 0);
  auto open = p.menu();
  EXPECT_TRUE((*item(open, 308))["open"].get<bool>());
  ASSERT_EQ(d.velmar({"key", "p"}).exitCode, 0);
  EXPECT_TRUE(p.waitFor("COMMAND", 310, CMDSRC_MENU));
  EXPECT_EQ(p.all("COMMAND").size(), 1u);
  EXPECT_TRUE(p.all("HELP").empty());
}

TEST(UiScenario, KeyboardFindsItsWayThroughTheMenuBar) {
  struct Case {
    std::vector<std::string> keys;
    std::uint32_t command;
  };
  const Case cases[] = {
      {{"f10", "right-enh", "down-enh", "down-enh", "enter"}, 312},
      {{"alt-o", "v"}, 312},
      {{"alt", "enter", "enter"}, 303},
      {{"f10", "left-enh", "down-enh", "up-enh", "enter"}, 310},  // round the ends, over the separator
      {{"alt-a", "right-enh", "enter"}, 306},                     // the next submenu opens in its place
  };
  Desktop d;
  int n = 0;
  for (const Case& c : cases) {
    UiProbe p(d, "KEYS" + std::to_string(n++));
    ASSERT_EQ(d.velmar({"activate", std::to_string(p.frame())}).exitCode, 0);
    std::vector<std::string> args{"key"};
    args.insert(args.end(), c.keys.begin(), c.keys.end());
    ASSERT_EQ(d.velmar(args).exitCode, 0);
    EXPECT_TRUE(p.waitFor("COMMAND", c.command, CMDSRC_MENU)) << c.keys[0];
    EXPECT_EQ(p.all("COMMAND").size(), 1u) << c.keys[0];
    // The menu took the keys: none reached the client as WM_CHAR.
    EXPECT_TRUE(plainKeys(p).empty()) << c.keys[0];
    // Choosing ends the menu mode.
    for (const auto& i : p.menu()) EXPECT_FALSE(i["selected"].get<bool>() || i["open"].get<bool>()) << i["id"];
  }
}

TEST(UiScenario, TheDesktopSeesTheOpenSubmenuAndEscapeClosesIt) {
  Desktop d;
  UiProbe p(d, "STATE");
  ASSERT_EQ(d.velmar({"key", "f10"}).exitCode, 0);
  EXPECT_TRUE((*item(p.menu(), 302))["selected"].get<bool>());
  ASSERT_EQ(d.velmar({"key", "down-enh", "down-enh"}).exitCode, 0);
  // Actions has one item: Down goes round to it again.
  auto items = p.menu();
  EXPECT_TRUE((*item(items, 302))["open"].get<bool>());
  EXPECT_TRUE((*item(items, 303))["selected"].get<bool>());
  ASSERT_EQ(d.velmar({"key", "esc"}).exitCode, 0);
  items = p.menu();
  EXPECT_FALSE((*item(items, 302))["open"].get<bool>());
  EXPECT_TRUE((*item(items, 302))["selected"].get<bool>());
  ASSERT_EQ(d.velmar({"key", "esc", "a"}).exitCode, 0);
  // Out of menu mode the next key is the client's again.
  EXPECT_TRUE(d.waitUntil([&] { return plainKeys(p).size() == 2; }));  // a down and up
  EXPECT_TRUE(p.all("COMMAND").empty());
  for (const auto& i : p.menu()) EXPECT_FALSE(i["selected"].get<bool>());
}

TEST(UiScenario, AltSpaceOpensTheSystemMenu) {
  Desktop d;
  UiProbe p(d, "SYSKEYS", true);
  ASSERT_EQ(d.velmar({"key", "alt-space"}).exitCode, 0);
  auto items = p.menu();
  EXPECT_TRUE((*item(items, SC_SYSMENU))["open"].get<bool>());
  EXPECT_TRUE((*item(items, SC_MOVE))["selected"].get<bool>());  // Restore is gone: Move comes first
  ASSERT_EQ(d.velmar({"key", "n"}).exitCode, 0);                 // Mi~nimize
  EXPECT_TRUE(p.waitFor("SYSCOMMAND", SC_MINIMIZE, CMDSRC_MENU));
  EXPECT_EQ(d.velmar({"wait", "window titled SYSKEYS is minimized", "--timeout", "10"}).exitCode, 0);
  EXPECT_TRUE(plainKeys(p).empty());
}

TEST(UiScenario, LosingTheActivationEndsTheMenuMode) {
  Desktop d;
  UiProbe p(d, "LEAVING");
  ASSERT_EQ(d.velmar({"key", "alt-o"}).exitCode, 0);
  ASSERT_TRUE((*item(p.menu(), 305))["open"].get<bool>());
  std::uint32_t other = d.startSample("OTHER");
  ASSERT_EQ(d.velmar({"activate", std::to_string(other)}).exitCode, 0);
  EXPECT_TRUE(d.waitUntil([&] {
    for (const auto& i : p.menu())
      if (i["selected"].get<bool>() || i["open"].get<bool>()) return false;
    return true;
  }));
  // Back in the window, keys are the client's until the menu is asked for again.
  ASSERT_EQ(d.velmar({"activate", std::to_string(p.frame())}).exitCode, 0);
  ASSERT_EQ(d.velmar({"key", "v"}).exitCode, 0);
  EXPECT_TRUE(d.waitUntil([&] { return plainKeys(p).size() == 2; }));
  EXPECT_TRUE(p.all("COMMAND").empty());
}

TEST(UiScenario, MenuMessagesKeepItemsAndTheDesktopsCopy) {
  Desktop d;
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  ULONG fcf = FCF_MENU | FCF_TITLEBAR;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, nullptr, "MM", 0, 0, 1, nullptr);
  ASSERT_TRUE(frame);
  HWND bar = WinWindowFromID(frame, FID_MENU);
  ASSERT_TRUE(bar);
  HWND sub = WinCreateWindow(bar, WC_MENU, nullptr, 0, 0, 0, 0, 0, bar, HWND_TOP, 10, nullptr, nullptr);
  MENUITEM mi{MIT_END, MIS_TEXT, 0, 11, 0, 0};
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(sub, MM_INSERTITEM, &mi, const_cast<char*>("~One"))), 0);
  mi.id = 12;
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(sub, MM_INSERTITEM, &mi, const_cast<char*>("~Two"))), 1);
  mi = MENUITEM{MIT_END, MIS_TEXT | MIS_SUBMENU, 0, 10, sub, 0};
  WinSendMsg(bar, MM_INSERTITEM, &mi, const_cast<char*>("~File"));
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(bar, MM_QUERYITEMCOUNT, 0, 0)), 1);

  // Without "search submenus" the bar does not see the items below it.
  EXPECT_FALSE(
      LONGFROMMR(WinSendMsg(bar, MM_SETITEMATTR, MPFROM2SHORT(12, FALSE), MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED))));
  EXPECT_TRUE(LONGFROMMR(WinSendMsg(bar, MM_ISITEMVALID, MPFROM2SHORT(12, TRUE), 0)));
  EXPECT_TRUE(LONGFROMMR(WinSendMsg(bar, MM_SETITEMATTR, MPFROM2SHORT(12, TRUE),
                                    MPFROM2SHORT(MIA_DISABLED | MIA_CHECKED, MIA_DISABLED | MIA_CHECKED))));
  EXPECT_FALSE(LONGFROMMR(WinSendMsg(bar, MM_ISITEMVALID, MPFROM2SHORT(12, TRUE), 0)));
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(bar, MM_QUERYITEMATTR, MPFROM2SHORT(12, TRUE), MPFROMSHORT(MIA_CHECKED))),
            MIA_CHECKED);
  // The value only counts where the mask says so.
  WinSendMsg(bar, MM_SETITEMATTR, MPFROM2SHORT(12, TRUE), MPFROM2SHORT(MIA_CHECKED, MIA_DISABLED));
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(bar, MM_QUERYITEMATTR, MPFROM2SHORT(12, TRUE), MPFROMSHORT(0xFFFF))), MIA_DISABLED);
  // An item inside a disabled submenu cannot be chosen either.
  WinSendMsg(bar, MM_SETITEMATTR, MPFROM2SHORT(10, FALSE), MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
  EXPECT_FALSE(LONGFROMMR(WinSendMsg(bar, MM_ISITEMVALID, MPFROM2SHORT(11, TRUE), 0)));

  auto items = d.velmar({"menu", std::to_string(frame)}).json();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["text"], "~File");
  EXPECT_TRUE(items[0]["disabled"].get<bool>());
  EXPECT_EQ(items[2]["id"], 12);
  EXPECT_EQ(items[2]["submenuOf"], 10);
  EXPECT_EQ(items[2]["attribute"], MIA_DISABLED);

  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(bar, MM_REMOVEITEM, MPFROM2SHORT(11, TRUE), 0)), 1);
  EXPECT_EQ(static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(bar, MM_REMOVEITEM, MPFROM2SHORT(11, TRUE), 0))), MIT_ERROR);
  char text[16] = "";
  WinSendMsg(bar, MM_QUERYITEMTEXT, MPFROM2SHORT(12, sizeof text), text);
  EXPECT_STREQ(text, "~Two");
  EXPECT_EQ(d.velmar({"menu", std::to_string(frame)}).json().size(), 2u);

  WinDestroyWindow(frame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

// ---- accelerators -----------------------------------------------------------------

TEST(UiScenario, AltF11BecomesCommand303AndNoKey) {
  Desktop d;
  UiProbe p(d, "ACCEL");
  ASSERT_EQ(d.velmar({"key", "alt-f11"}).exitCode, 0);
  EXPECT_TRUE(p.waitFor("COMMAND", 303, CMDSRC_ACCELERATOR));
  // Other combinations of the key are no accelerator and reach the client.
  ASSERT_EQ(d.velmar({"key", "f11", "ctrl-f11"}).exitCode, 0);
  EXPECT_TRUE(d.waitUntil([&] { return plainKeys(p).size() == 4; }));
  EXPECT_EQ(p.all("COMMAND").size(), 1u);
  for (const Line& l : plainKeys(p)) EXPECT_EQ(l.a & KC_ALT, 0u);
  // A system command in the table is the frame's, which obeys it.
  ASSERT_EQ(d.velmar({"key", "ctrl-f12"}).exitCode, 0);
  EXPECT_TRUE(p.waitFor("SYSCOMMAND", SC_MINIMIZE, CMDSRC_ACCELERATOR));
  EXPECT_EQ(d.velmar({"wait", "window titled ACCEL is minimized", "--timeout", "10"}).exitCode, 0);
  EXPECT_EQ(plainKeys(p).size(), 4u);
}

TEST(UiScenario, TheAcceleratorOfADisabledMenuItemDoesNothing) {
  Desktop d;
  UiProbe p(d, "OFFACCEL");
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  HWND menu = WinWindowFromID(p.frame(), FID_MENU);
  ASSERT_TRUE(menu);
  WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(303, TRUE), MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
  ASSERT_EQ(d.velmar({"key", "alt-f11", "f11"}).exitCode, 0);
  // The plain F11 arrives; Alt+F11 is used up without its command.
  EXPECT_TRUE(d.waitUntil([&] { return plainKeys(p).size() == 2; }));
  EXPECT_TRUE(p.all("COMMAND").empty());
  // Enabled again, the key gives its command.
  WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(303, TRUE), MPFROM2SHORT(MIA_DISABLED, 0));
  ASSERT_EQ(d.velmar({"key", "alt-f11"}).exitCode, 0);
  EXPECT_TRUE(p.waitFor("COMMAND", 303, CMDSRC_ACCELERATOR));
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

TEST(UiScenario, AcceleratorTablesMatchKeysAsTheirFlagsSay) {
  Desktop d;
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  alignas(ACCELTABLE) unsigned char storage[sizeof(ACCELTABLE) + 3 * sizeof(ACCEL)] = {};
  auto* table = reinterpret_cast<PACCELTABLE>(storage);
  const ACCEL entries[] = {{AF_VIRTUALKEY | AF_ALT, VK_F11, 303},
                           {AF_CHAR | AF_CONTROL, 'k', 400},
                           {AF_SCANCODE, 0x3C, SC_CLOSE},
                           {AF_VIRTUALKEY | AF_HELP, VK_F1, 500}};
  table->cAccel = 4;
  std::memcpy(table->aaccel, entries, sizeof entries);
  HACCEL haccel = WinCreateAccelTable(hab, table);
  ASSERT_TRUE(haccel);
  auto charMsg = [](USHORT flags, std::uint8_t scan, USHORT ch, USHORT vk) {
    QMSG q{};
    q.hwnd = 77;
    q.msg = WM_CHAR;
    q.mp1 = MPFROMLONG(flags | (1u << 16) | (static_cast<ULONG>(scan) << 24));
    q.mp2 = MPFROM2SHORT(ch, vk);
    return q;
  };
  struct Case {
    QMSG in;
    ULONG msg;  // 0: not an accelerator
    USHORT cmd;
  };
  const Case cases[] = {
      {charMsg(KC_VIRTUALKEY | KC_SCANCODE | KC_ALT, 0x57, 0, VK_F11), WM_COMMAND, 303},
      {charMsg(KC_VIRTUALKEY | KC_SCANCODE, 0x57, 0, VK_F11), 0, 0},                         // Alt missing
      {charMsg(KC_VIRTUALKEY | KC_SCANCODE | KC_ALT | KC_KEYUP, 0x57, 0, VK_F11), 0, 0},     // a release
      {charMsg(KC_CHAR | KC_SCANCODE | KC_CTRL | KC_SHIFT, 0x25, 'K', 0), WM_COMMAND, 400},  // either case
      {charMsg(KC_SCANCODE, 0x3C, 0, 0), WM_SYSCOMMAND, SC_CLOSE},                           // by scan code
      {charMsg(KC_VIRTUALKEY | KC_SCANCODE, 0x3B, 0, VK_F1), WM_HELP, 500},
  };
  for (const Case& c : cases) {
    QMSG q = c.in;
    BOOL hit = WinTranslateAccel(hab, 99, haccel, &q);
    EXPECT_EQ(hit != 0, c.msg != 0) << c.cmd << " " << std::hex << LONGFROMMP(c.in.mp1);
    if (!hit) continue;
    EXPECT_EQ(q.hwnd, 99u);
    EXPECT_EQ(q.msg, c.msg);
    EXPECT_EQ(SHORT1FROMMP(q.mp1), c.cmd);
    EXPECT_EQ(SHORT1FROMMP(q.mp2), CMDSRC_ACCELERATOR);
  }
  ULONG fcf = FCF_TITLEBAR;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, nullptr, "AT", 0, 0, 1, nullptr);
  EXPECT_FALSE(WinSetAccelTable(hab, haccel + 1000, frame));  // no such table
  EXPECT_FALSE(WinSetAccelTable(hab, haccel, 12345));         // no window of this process
  EXPECT_TRUE(WinSetAccelTable(hab, haccel, frame));
  EXPECT_EQ(WinQueryAccelTable(hab, frame), haccel);
  EXPECT_TRUE(WinDestroyAccelTable(haccel));
  EXPECT_EQ(WinQueryAccelTable(hab, frame), 0u);
  EXPECT_FALSE(WinDestroyAccelTable(haccel));
  WinDestroyWindow(frame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

// ---- message boxes ------------------------------------------------------------------

TEST(UiScenario, MessageBoxIsListedKeepsDispatchingAndReturnsThePressedButton) {
  Desktop d;
  UiProbe p(d, "OWNER");
  ASSERT_EQ(d.velmar({"alarms", "--clear"}).exitCode, 0);
  p.post(UM_BOX, MB_YESNOCANCEL | MB_WARNING | MB_HELP | MB_MOVEABLE);
  ASSERT_TRUE(d.waitUntil([&] { return boxes(d).size() == 1; }));
  auto box = boxes(d)[0];
  EXPECT_EQ(box["owner"], p.frame());
  EXPECT_EQ(box["pid"], p.pid());
  EXPECT_EQ(box["caption"], "Probe box");
  EXPECT_EQ(box["text"], "Text of the box.");
  EXPECT_EQ(box["id"], 77);
  EXPECT_EQ(box["icon"], "warning");
  std::vector<std::string> names;
  for (const auto& b : box["buttons"]) names.push_back(b["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"yes", "no", "cancel", "help"}));
  EXPECT_TRUE(box["buttons"][0]["focus"].get<bool>());
  // A real top-level window, active, titled with the caption.
  auto w = d.windowTitled("Probe box");
  ASSERT_TRUE(w);
  EXPECT_TRUE((*w)["active"].get<bool>());
  EXPECT_EQ((*w)["hwnd"], box["hwnd"]);

  // The owner is disabled while its box is up; activating it brings the box.
  EXPECT_TRUE(ownerDisabled(p.frame()));
  ASSERT_EQ(d.velmar({"activate", std::to_string(p.frame())}).exitCode, 0);
  EXPECT_TRUE((*d.windowTitled("Probe box"))["active"].get<bool>());
  EXPECT_TRUE((*d.windowTitled("Probe box"))["focus"].get<bool>());
  // The thread's posted messages keep being dispatched while the box is up.
  p.post(UM_PING, 0);
  EXPECT_TRUE(p.waitFor("PING", 0, 0));
  // Help asks the owner (the frame, where the help manager looks) and leaves the box open.
  ASSERT_EQ(d.velmar({"answer", "help"}).exitCode, 0);
  EXPECT_TRUE(p.waitFor("FRAMEHELP", 77, CMDSRC_PUSHBUTTON));
  EXPECT_EQ(boxes(d).size(), 1u);
  EXPECT_TRUE(p.all("BOX").empty());

  ASSERT_EQ(d.velmar({"answer", "no", "--box", box["hwnd"].dump()}).exitCode, 0);
  EXPECT_TRUE(p.waitFor("BOX", MBID_NO, 0));
  EXPECT_TRUE(d.waitUntil([&] { return noBoxOpen(d); }));
  EXPECT_FALSE(d.windowTitled("Probe box"));
  EXPECT_TRUE((*d.windowTitled("OWNER"))["active"].get<bool>());
  EXPECT_FALSE(ownerDisabled(p.frame()));
  // The box sounds no alarm of its own: its caller sounds the one it wants.
  EXPECT_TRUE(d.velmar({"alarms"}).json().empty());
}

TEST(UiScenario, EveryButtonSetAnswersWithItsButtonAndSoundsNoAlarmOfItsOwn) {
  struct Case {
    ULONG style;
    std::vector<std::string> buttons;
    std::string press;
    ULONG result;
    int alarm;  // -1: none; the icon alone sounds nothing, the caller sounds what a Part asks
  };
  const Case cases[] = {
      {MB_OK | MB_ERROR, {"ok"}, "ok", MBID_OK, -1},
      {MB_ENTER | MB_WARNING, {"enter"}, "enter", MBID_ENTER, -1},
      {MB_OKCANCEL | MB_INFORMATION, {"ok", "cancel"}, "cancel", MBID_CANCEL, -1},
      {MB_RETRYCANCEL | MB_WARNING, {"retry", "cancel"}, "4", MBID_RETRY, -1},
      {MB_ABORTRETRYIGNORE | MB_QUERY, {"abort", "retry", "ignore"}, "ignore", MBID_IGNORE, -1},
      {MB_YESNO, {"yes", "no"}, "yes", MBID_YES, -1},
      {MB_CANCEL | MB_ICONHAND, {"cancel"}, "cancel", MBID_CANCEL, -1},
      {MB_ENTERCANCEL, {"enter", "cancel"}, "enter", MBID_ENTER, -1},
  };
  Desktop d;
  UiProbe p(d, "SETS");
  std::size_t answered = 0;
  for (const Case& c : cases) {
    d.velmar({"alarms", "--clear"});
    p.post(UM_BOX, c.style);
    ASSERT_TRUE(d.waitUntil([&] { return boxes(d).size() == 1; })) << std::hex << c.style;
    auto box = boxes(d)[0];
    std::vector<std::string> names;
    for (const auto& b : box["buttons"]) names.push_back(b["name"]);
    EXPECT_EQ(names, c.buttons) << std::hex << c.style;
    ASSERT_EQ(d.velmar({"answer", c.press}).exitCode, 0);
    ASSERT_TRUE(d.waitUntil([&] { return p.all("BOX").size() == answered + 1; }));
    EXPECT_EQ(p.all("BOX").back().a, c.result) << std::hex << c.style;
    ++answered;
    ASSERT_TRUE(d.waitUntil([&] { return noBoxOpen(d); }));
    auto alarms = d.velmar({"alarms"}).json();
    if (c.alarm < 0) {
      EXPECT_TRUE(alarms.empty()) << std::hex << c.style;
    } else {
      ASSERT_EQ(alarms.size(), 1u) << std::hex << c.style;
      EXPECT_EQ(alarms[0]["type"], c.alarm) << std::hex << c.style;
    }
  }
}

TEST(UiScenario, AnsweringWithoutABoxOrButtonFails) {
  Desktop d;
  EXPECT_EQ(d.velmar({"answer", "ok"}).exitCode, 1);
  EXPECT_EQ(d.velmar({"answer", "maybe"}).exitCode, 2);
  EXPECT_EQ(d.velmar({"answer"}).exitCode, 2);
  UiProbe p(d, "NOBUTTON");
  p.post(UM_BOX, MB_YESNO);
  ASSERT_TRUE(d.waitUntil([&] { return boxes(d).size() == 1; }));
  EXPECT_EQ(d.velmar({"answer", "ok"}).exitCode, 1);
  EXPECT_EQ(d.velmar({"answer", "yes", "--box", std::to_string(p.frame())}).exitCode, 1);
  EXPECT_EQ(boxes(d).size(), 1u);
  EXPECT_TRUE(p.all("BOX").empty());
  ASSERT_EQ(d.velmar({"answer", "yes"}).exitCode, 0);
  EXPECT_TRUE(p.waitFor("BOX", MBID_YES, 0));
}

TEST(UiScenario, KeyboardAnswersTheBox) {
  struct Case {
    ULONG style;
    std::vector<std::string> keys;
    ULONG result;
  };
  const Case cases[] = {
      {MB_YESNO, {"enter"}, MBID_YES},  // the default button
      {MB_YESNO | MB_DEFBUTTON2, {"enter"}, MBID_NO},
      {MB_YESNOCANCEL, {"tab", "tab", "enter"}, MBID_CANCEL},  // Tab moves the focus
      {MB_OKCANCEL, {"esc"}, MBID_CANCEL},
      {MB_YESNO, {"esc", "right-enh", "space"}, MBID_NO},  // no cancel: Esc does nothing
  };
  Desktop d;
  UiProbe p(d, "BOXKEYS");
  std::size_t answered = 0;
  for (const Case& c : cases) {
    p.post(UM_BOX, c.style);
    ASSERT_TRUE(d.waitUntil([&] { return boxes(d).size() == 1; }));
    std::vector<std::string> args{"key"};
    args.insert(args.end(), c.keys.begin(), c.keys.end());
    ASSERT_EQ(d.velmar(args).exitCode, 0);
    ASSERT_TRUE(d.waitUntil([&] { return p.all("BOX").size() == answered + 1; })) << c.keys[0];
    EXPECT_EQ(p.all("BOX").back().a, c.result) << c.keys.size() << " " << c.keys[0];
    ++answered;
    ASSERT_TRUE(d.waitUntil([&] { return noBoxOpen(d); }));
  }
  // The box's keys never reached the owner's client.
  EXPECT_TRUE(plainKeys(p).empty());
}

// ---- alarms ---------------------------------------------------------------------------

TEST(UiScenario, AlarmsAreRecordedWithTheirProcessAndCleared) {
  Desktop d;
  HAB hab = WinInitialize(0);
  EXPECT_TRUE(WinAlarm(HWND_DESKTOP, WA_ERROR));
  EXPECT_TRUE(WinAlarm(HWND_DESKTOP, WA_NOTE));
  EXPECT_FALSE(WinAlarm(HWND_DESKTOP, 7));
  auto alarms = d.velmar({"alarms", "--clear"}).json();
  ASSERT_EQ(alarms.size(), 2u);
  EXPECT_EQ(alarms[0]["name"], "error");
  EXPECT_EQ(alarms[1]["name"], "note");
  EXPECT_EQ(alarms[0]["pid"], ::getpid());
  EXPECT_GT(alarms[0]["time"].get<std::int64_t>(), 1600000000000);
  EXPECT_TRUE(d.velmar({"alarms"}).json().empty());
  EXPECT_EQ(d.velmar({"alarms", "--everything"}).exitCode, 2);
  WinTerminate(hab);
}

TEST(UiScenario, QuitWhileABoxIsUpEndsTheBoxAsAnErrorAndReachesTheProgramsLoop) {
  Desktop d;
  UiProbe p(d, "QUIT");
  p.post(UM_BOX, MB_OK);
  ASSERT_TRUE(d.waitUntil([&] { return boxes(d).size() == 1; }));
  p.post(WM_QUIT, 0);
  EXPECT_TRUE(p.waitFor("BOX", MBID_ERROR, 0));
  EXPECT_EQ(d.velmar({"wait", "window titled QUIT is gone", "--timeout", "10"}).exitCode, 0);
  EXPECT_TRUE(noBoxOpen(d));
}
