// The mouse on menus and message boxes, as a user works them: UIPROBE.EXE (a
// frame like the main program's, with menu 301) clicked at the places the
// screen shows its system-menu icon, menu bar, open submenus and message
// box buttons. The places come from `velmar windows` and `velmar menu` put
// through the layout the desktop draws with.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "DesktopFixture.h"
#include "draw/Color.h"
#include "draw/MenuLayout.h"
#include "draw/Png.h"
#include "server/FrameGeometry.h"
#include "velmar.h"

using scenario::Desktop;
namespace menu = velmar::draw::menu;
using velmar::draw::Rect;
using velmar::protocol::MenuState;

namespace {

constexpr ULONG UM_BOX = 0x1001;
constexpr std::int32_t kBar = 20;  // the title bar's and the menu bar's height

struct Line {
  std::string what;
  std::uint32_t a = 0, b = 0;
};

// UIPROBE.EXE running, what it recorded, and where its parts are on the screen.
class Probe {
 public:
  Probe(Desktop& d, const std::string& title, bool trim, bool plain = false) : d_(d), title_(title) {
    std::vector<std::string> args{title};
    if (trim) args.push_back("--trim");
    if (plain) args.push_back("--plain");
    d.runProgram("UIPROBE.EXE", args);
    EXPECT_TRUE(d.waitUntil([&] { return !all("READY").empty(); }));
    if (auto ready = all("READY"); !ready.empty()) frame_ = ready[0].a, client_ = ready[0].b;
  }

  std::uint32_t frame() const { return frame_; }
  std::uint32_t client() const { return client_; }

  std::vector<Line> all(const std::string& what) const {
    std::vector<Line> out;
    std::ifstream in(d_.prefix() / "run" / "uiprobe" / title_);
    for (std::string text; std::getline(in, text);) {
      std::istringstream s(text);
      Line l;
      s >> l.what >> l.a >> l.b;
      if (l.what == what) out.push_back(l);
    }
    return out;
  }
  // What the menus sent the program: commands, system commands and help requests.
  std::vector<Line> chosen() const {
    std::vector<Line> out;
    for (const char* what : {"COMMAND", "SYSCOMMAND", "HELP", "FRAMEHELP"})
      for (const Line& l : all(what)) out.push_back(l);
    return out;
  }

  // The frame on the screen (origin lower left).
  Rect frameRect() const {
    auto w = d_.windowTitled(title_);
    if (!w) return {};
    return {(*w)["x"], (*w)["y"], (*w)["cx"], (*w)["cy"]};
  }
  // The thin border, the title row, then the menu bar below it.
  Rect iconRect() const {
    Rect f = frameRect();
    std::int32_t b = WinQuerySysValue(HWND_DESKTOP, SV_CXBORDER);
    return {f.x + b, f.top() - b - kBar, kBar, kBar};
  }
  Rect menuBarRect() const {
    Rect f = frameRect();
    std::int32_t b = WinQuerySysValue(HWND_DESKTOP, SV_CXBORDER);
    return {f.x + b, f.top() - b - 2 * kBar, f.cx - 2 * b, kBar};
  }

  // The desktop's copy of the menu bar ("menu") or the system menu ("sysmenu").
  MenuState state(const std::string& control) const {
    MenuState s;
    for (const auto& i : d_.velmar({"menu", std::to_string(frame_)}).json()) {
      if (i["control"] != control) continue;
      s.items.push_back({i["id"], i["style"], i["attribute"], i["submenuOf"], i["text"]});
      if (i["open"].get<bool>()) s.openSubmenu = i["id"];
      if (i["selected"].get<bool>()) s.selected = i["id"];
    }
    return s;
  }

  // Where item `id` is shown now: on the bar, or in the open submenu.
  std::optional<Rect> itemRect(const std::string& control, std::uint32_t id) const {
    bool system = control == "sysmenu";
    MenuState s = state(control);
    Rect bar = system ? iconRect() : menuBarRect();
    for (const auto& rows : menu::openPopups(s, bar, system))
      for (const menu::Row& r : rows)
        if (r.item->id == id) return r.rect;
    for (const menu::Row& r : menu::bar(s, bar, system))
      if (r.item->id == id) return r.rect;
    return std::nullopt;
  }

  bool opened(const std::string& control, std::uint32_t submenu) const { return state(control).openSubmenu == submenu; }

 private:
  Desktop& d_;
  std::string title_;
  std::uint32_t frame_ = 0, client_ = 0;
};

std::vector<std::string> at(const Rect& r) { return {std::to_string(r.x + r.cx / 2), std::to_string(r.y + r.cy / 2)}; }

int click(const Desktop& d, const Rect& r) {
  auto p = at(r);
  return d.velmar({"click", p[0], p[1]}).exitCode;
}

// Where a control of a message box lies on the screen: its own window's
// rectangle, as `velmar controls` reads it off the control.
Rect boxButtonRect(const Desktop& d, const nlohmann::json& box, std::uint32_t id) {
  auto frame = d.velmar({"windows"}).json();
  for (const auto& w : frame) {
    if (w["hwnd"] != box["hwnd"]) continue;
    for (const auto& c : d.velmar({"controls", box["hwnd"].dump()}).json())
      if (c["id"] == id)
        return {w["x"].get<int>() + c["rect"]["x"].get<int>(), w["y"].get<int>() + c["rect"]["y"].get<int>(),
                c["rect"]["cx"].get<int>(), c["rect"]["cy"].get<int>()};
  }
  return {};
}

// Opens a submenu of the bar by clicking its item, and waits until it shows.
::testing::AssertionResult openByClick(const Desktop& d, const Probe& p, const std::string& control,
                                       std::uint32_t submenu) {
  auto item = p.itemRect(control, submenu);
  if (!item) return ::testing::AssertionFailure() << "no item " << submenu << " on the " << control;
  if (click(d, *item) != 0) return ::testing::AssertionFailure() << "velmar click failed";
  if (!d.waitUntil([&] { return p.opened(control, submenu); }))
    return ::testing::AssertionFailure() << "submenu " << submenu << " did not open";
  return ::testing::AssertionSuccess();
}

std::optional<velmar::draw::Canvas> shot(const Desktop& d) {
  auto file = d.prefix() / "shot.png";
  if (d.velmar({"shot", file.string(), "--no-pointer"}).exitCode != 0) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return velmar::draw::decodePng(bytes);
}

int pixelsOf(const velmar::draw::Canvas& c, const Rect& r, std::uint32_t rgb) {
  int n = 0;
  for (int y = std::max(r.y, 0); y < std::min(r.top(), c.height()); ++y)
    for (int x = std::max(r.x, 0); x < std::min(r.right(), c.width()); ++x) n += c.at(x, y) == rgb;
  return n;
}

bool minimized(const Desktop& d, const std::string& title) {
  auto w = d.windowTitled(title);
  return w && (*w)["minimized"].get<bool>();
}

}  // namespace

TEST(MenuMouse, SystemMenuIconThenMinimizeMinimizesTheWindow) {
  Desktop d;
  // Trimmed as the main program trims it: Restore, Size, Maximize and Hide gone.
  Probe p(d, "SYSMIN", true);
  ASSERT_TRUE(openByClick(d, p, "sysmenu", SC_SYSMENU));
  // The open system menu is drawn below the icon where it was clicked.
  auto screen = shot(d);
  ASSERT_TRUE(screen);
  auto minimize = p.itemRect("sysmenu", SC_MINIMIZE);
  ASSERT_TRUE(minimize);
  EXPECT_EQ(minimize->x, p.iconRect().x + 2);
  EXPECT_LT(minimize->top(), p.iconRect().y);
  EXPECT_GT(pixelsOf(*screen, *minimize, velmar::draw::ui::kMenu), minimize->cx * minimize->cy / 2);
  EXPECT_FALSE(p.itemRect("sysmenu", SC_MAXIMIZE));

  ASSERT_EQ(click(d, *minimize), 0);
  EXPECT_TRUE(d.waitUntil([&] { return minimized(d, "SYSMIN"); }));
  ASSERT_EQ(p.all("SYSCOMMAND").size(), 1u);
  EXPECT_EQ(p.all("SYSCOMMAND")[0].a, static_cast<std::uint32_t>(SC_MINIMIZE));
  EXPECT_EQ(p.all("SYSCOMMAND")[0].b, static_cast<std::uint32_t>(CMDSRC_MENU));
  EXPECT_EQ(p.state("sysmenu").openSubmenu, 0u);
}

TEST(MenuMouse, BarItemThenItemSendsWhatChoosingByKeyboardSends) {
  struct Case {
    std::uint32_t bar, item;
    const char* what;  // what the program records
  };
  const Case cases[] = {
      {305, 312, "COMMAND"},  // View keys...
      {302, 303, "COMMAND"},  // Hide
      {308, 310, "COMMAND"},  // Product information, below the separator
      {308, 0x8014, "HELP"},  // General help is the help manager's: WM_HELP
  };
  Desktop d;
  Probe p(d, "BAR", false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    std::size_t before = p.chosen().size();
    ASSERT_TRUE(openByClick(d, p, "menu", c.bar));
    auto item = p.itemRect("menu", c.item);
    ASSERT_TRUE(item);
    ASSERT_EQ(click(d, *item), 0);
    ASSERT_TRUE(d.waitUntil([&] { return p.chosen().size() == before + 1; }));
    Line got = p.chosen().back();
    EXPECT_EQ(got.what, c.what);
    EXPECT_EQ(got.a, c.item);
    EXPECT_EQ(got.b, static_cast<std::uint32_t>(CMDSRC_MENU));
    EXPECT_TRUE(d.waitUntil([&] { return p.state("menu").openSubmenu == 0 && p.state("menu").selected == 0; }));
  }
}

TEST(MenuMouse, APlainBarItemIsChosenByItsClickUnlessDisabled) {
  Desktop d;
  Probe p(d, "PLAIN", false, true);
  auto now = p.itemRect("menu", 320), later = p.itemRect("menu", 321);
  ASSERT_TRUE(now && later);
  // Disabled: nothing is sent and the bar is left.
  ASSERT_EQ(click(d, *later), 0);
  EXPECT_TRUE(d.waitUntil([&] { return p.state("menu").selected == 0; }));
  // Pressed on Later and let go on Now: Now, under the pointer when let go, is chosen.
  auto from = at(*later), to = at(*now);
  ASSERT_EQ(d.velmar({"drag", from[0], from[1], to[0], to[1]}).exitCode, 0);
  ASSERT_TRUE(d.waitUntil([&] { return !p.chosen().empty(); }));
  ASSERT_EQ(p.chosen().size(), 1u);
  EXPECT_EQ(p.chosen()[0].what, "COMMAND");
  EXPECT_EQ(p.chosen()[0].a, 320u);
  EXPECT_EQ(p.chosen()[0].b, static_cast<std::uint32_t>(CMDSRC_MENU));
  ASSERT_EQ(click(d, *now), 0);
  ASSERT_TRUE(d.waitUntil([&] { return p.chosen().size() == 2; }));
  EXPECT_EQ(p.chosen()[1].a, 320u);
  EXPECT_TRUE(d.waitUntil([&] { return p.state("menu").selected == 0; }));
}

TEST(MenuMouse, DraggingHighlightsTheItemsAndReleasingChooses) {
  Desktop d;
  Probe p(d, "DRAG", false);
  auto options = p.itemRect("menu", 305);
  ASSERT_TRUE(options);
  // Open the submenu to learn where its items lie, then close it again.
  ASSERT_TRUE(openByClick(d, p, "menu", 305));
  auto viewKeys = p.itemRect("menu", 312);
  ASSERT_TRUE(viewKeys);
  ASSERT_EQ(click(d, *options), 0);
  ASSERT_TRUE(d.waitUntil([&] { return p.state("menu").openSubmenu == 0; }));

  // Pressed on Options, held down to View keys..., let go there.
  auto from = at(*options), to = at(*viewKeys);
  ASSERT_EQ(d.velmar({"drag", from[0], from[1], to[0], to[1]}).exitCode, 0);
  ASSERT_TRUE(d.waitUntil([&] { return p.chosen().size() == 1; }));
  EXPECT_EQ(p.chosen()[0].what, "COMMAND");
  EXPECT_EQ(p.chosen()[0].a, 312u);

  // Opened by a click, the selection follows the pointer, and the screen shows it.
  ASSERT_TRUE(openByClick(d, p, "menu", 305));
  auto pt = at(*viewKeys);
  ASSERT_EQ(d.velmar({"move", pt[0], pt[1]}).exitCode, 0);
  ASSERT_TRUE(d.waitUntil([&] { return p.state("menu").selected == 312; }));
  auto screen = shot(d);
  ASSERT_TRUE(screen);
  EXPECT_GT(pixelsOf(*screen, *viewKeys, velmar::draw::ui::kMenuSelected), viewKeys->cx * viewKeys->cy / 2);
  auto configure = p.itemRect("menu", 306);
  ASSERT_TRUE(configure);
  EXPECT_EQ(pixelsOf(*screen, *configure, velmar::draw::ui::kMenuSelected), 0);
  EXPECT_EQ(p.chosen().size(), 1u);
}

TEST(MenuMouse, ADisabledItemDoesNothingAndKeepsTheMenuOpen) {
  Desktop d;
  // The help items are disabled, as without a help instance.
  Probe p(d, "DISABLED", true);
  ASSERT_TRUE(openByClick(d, p, "menu", 308));
  auto help = p.itemRect("menu", 308), usingHelp = p.itemRect("menu", 309);
  ASSERT_TRUE(help && usingHelp);
  ASSERT_EQ(click(d, *help), 0);
  ASSERT_TRUE(d.waitUntil([&] { return p.state("menu").openSubmenu == 0; }));
  // Dragged from Help onto Using help: the held button highlights it, letting go chooses nothing.
  auto from = at(*help), to = at(*usingHelp);
  ASSERT_EQ(d.velmar({"drag", from[0], from[1], to[0], to[1]}).exitCode, 0);
  ASSERT_TRUE(d.waitUntil([&] { return p.state("menu").selected == 309; }));
  EXPECT_EQ(p.state("menu").openSubmenu, 308u);
  for (std::uint32_t id : {0x8013u, 309u}) {
    auto item = p.itemRect("menu", id);
    ASSERT_TRUE(item);
    ASSERT_EQ(click(d, *item), 0);
    // The press selected it; the release chose nothing.
    ASSERT_TRUE(d.waitUntil([&] { return p.state("menu").selected == id; }));
    EXPECT_EQ(p.state("menu").openSubmenu, 308u);
  }
  // An enabled item of the same submenu still works.
  auto product = p.itemRect("menu", 310);
  ASSERT_TRUE(product);
  ASSERT_EQ(click(d, *product), 0);
  ASSERT_TRUE(d.waitUntil([&] { return !p.chosen().empty(); }));
  ASSERT_EQ(p.chosen().size(), 1u);
  EXPECT_EQ(p.chosen()[0].a, 310u);
}

TEST(MenuMouse, APressOutsideTheOpenMenuClosesItWithoutChoosing) {
  Desktop d;
  Probe p(d, "OUTSIDE", false);
  Rect f = p.frameRect();
  std::int32_t desktopX = f.right() + 50 < 1024 ? f.right() + 50 : f.x - 50;
  struct Case {
    const char* control;
    std::uint32_t submenu;
    std::vector<std::string> where;  // the press outside
  };
  const Case cases[] = {
      {"menu", 305, {std::to_string(f.right() - 10), std::to_string(f.y + 10)}},      // the client
      {"sysmenu", SC_SYSMENU, {std::to_string(desktopX), std::to_string(f.y + 10)}},  // the desktop
      {"menu", 308, {std::to_string(f.x + f.cx / 2), std::to_string(f.top() - 5)}},   // the title bar
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.submenu);
    ASSERT_TRUE(openByClick(d, p, c.control, c.submenu));
    Rect before = p.frameRect();
    ASSERT_EQ(d.velmar({"click", c.where[0], c.where[1]}).exitCode, 0);
    EXPECT_TRUE(d.waitUntil([&] {
      MenuState s = p.state(c.control);
      return s.openSubmenu == 0 && s.selected == 0;
    }));
    // The press did nothing else: no command, the frame neither moved nor changed.
    EXPECT_TRUE(p.chosen().empty());
    EXPECT_EQ(p.frameRect(), before);
    EXPECT_FALSE(minimized(d, "OUTSIDE"));
  }
  // On another program's window the press closes the menu and goes on: it
  // activates that window.
  ASSERT_TRUE(d.startSample("OTHER"));
  auto w = d.windowTitled("OTHER");
  ASSERT_TRUE(w);
  // A point of its title bar that the probe does not cover.
  Rect otherTitle{(*w)["x"].get<int>() + (*w)["cx"].get<int>() / 2, (*w)["y"].get<int>() + (*w)["cy"].get<int>() - 14,
                  1, 1};
  ASSERT_FALSE(p.frameRect().contains(otherTitle.x, otherTitle.y));
  ASSERT_EQ(d.velmar({"activate", std::to_string(p.frame())}).exitCode, 0);
  ASSERT_TRUE(openByClick(d, p, "menu", 305));
  ASSERT_EQ(click(d, otherTitle), 0);
  EXPECT_TRUE(d.waitUntil([&] { return p.state("menu").openSubmenu == 0; }));
  EXPECT_TRUE(d.waitUntil([&] { return (*d.windowTitled("OTHER"))["active"].get<bool>(); }));
  EXPECT_TRUE(p.chosen().empty());
  ASSERT_EQ(d.velmar({"activate", std::to_string(p.frame())}).exitCode, 0);

  // The screen shows no menu open any more: below the bar lies the client.
  auto screen = shot(d);
  ASSERT_TRUE(screen);
  Rect under = p.menuBarRect();
  under = {under.x + 4, under.y - 60, 60, 60};
  EXPECT_EQ(pixelsOf(*screen, under, velmar::draw::ui::kMenu), 0);
}

TEST(MenuMouse, AClickOnAMessageBoxButtonAnswersTheBox) {
  struct Case {
    ULONG style;
    ULONG press;  // the button clicked
  };
  const Case cases[] = {
      {MB_OK | MB_ERROR, MBID_OK},
      {MB_YESNOCANCEL | MB_WARNING, MBID_NO},
      {MB_RETRYCANCEL | MB_MOVEABLE, MBID_CANCEL},
      {MB_ABORTRETRYIGNORE, MBID_IGNORE},
      {MB_ENTER | MB_HELP, MBID_ENTER},
  };
  Desktop d;
  Probe p(d, "BOXES", false);
  std::size_t answered = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    auto post = d.velmar({"run", "--exit-code", "PROBE.EXE", "post", std::to_string(p.client()), std::to_string(UM_BOX),
                          std::to_string(c.style)});
    ASSERT_EQ(post.exitCode, 0);
    ASSERT_TRUE(d.waitUntil([&] { return d.velmar({"msgbox"}).json().size() == 1; }));
    auto box = d.velmar({"msgbox"}).json()[0];
    // The button is a window of its own, where the screen shows it.
    Rect target = boxButtonRect(d, box, c.press);
    ASSERT_FALSE(target.empty());
    // The text of the box is no button: a click there leaves the box up.
    Rect text = boxButtonRect(d, box, 100);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(click(d, text), 0);
    ASSERT_EQ(click(d, target), 0);
    ASSERT_TRUE(d.waitUntil([&] { return p.all("BOX").size() == answered + 1; }));
    EXPECT_EQ(p.all("BOX").back().a, c.press);
    ++answered;
    ASSERT_TRUE(d.waitUntil([&] { return d.velmar({"msgbox"}).json().empty(); }));
  }
}

TEST(MenuMouse, HelpOnAMessageBoxIsDrawnAndClickedLast) {
  Desktop d;
  Probe p(d, "HELPBOX", false);
  ULONG style = MB_YESNO | MB_HELP;
  ASSERT_EQ(d.velmar({"run", "--exit-code", "PROBE.EXE", "post", std::to_string(p.client()), std::to_string(UM_BOX),
                      std::to_string(style)})
                .exitCode,
            0);
  ASSERT_TRUE(d.waitUntil([&] { return d.velmar({"msgbox"}).json().size() == 1; }));
  auto box = d.velmar({"msgbox"}).json()[0];
  ASSERT_EQ(box["buttons"].size(), 3u);
  ASSERT_EQ(box["buttons"].back()["id"], MBID_HELP);
  Rect help = boxButtonRect(d, box, MBID_HELP);
  ASSERT_FALSE(help.empty());
  // The screen shows a button there: the box's right-most.
  EXPECT_GT(help.x, boxButtonRect(d, box, MBID_NO).x);
  auto screen = shot(d);
  ASSERT_TRUE(screen);
  EXPECT_GT(pixelsOf(*screen, help, 0xD4D4D4), help.cx * help.cy / 3);
  // Help asks the owner for help on the box and leaves it open.
  ASSERT_EQ(click(d, help), 0);
  ASSERT_TRUE(d.waitUntil([&] { return !p.all("FRAMEHELP").empty(); }));
  EXPECT_EQ(p.all("FRAMEHELP")[0].a, 77u);
  EXPECT_EQ(d.velmar({"msgbox"}).json().size(), 1u);
  EXPECT_TRUE(p.all("BOX").empty());
  ASSERT_EQ(click(d, boxButtonRect(d, box, MBID_NO)), 0);
  ASSERT_TRUE(d.waitUntil([&] { return !p.all("BOX").empty(); }));
  EXPECT_EQ(p.all("BOX")[0].a, static_cast<std::uint32_t>(MBID_NO));
}

TEST(MenuMouse, SystemCommandSysMenuOpensTheSystemMenuAndAltSpaceStillDoes) {
  Desktop d;
  Probe p(d, "SCSYS", false);
  // As a frame's own SC_SYSMENU would come: posted to the frame.
  ASSERT_EQ(d.velmar({"run", "--exit-code", "PROBE.EXE", "post", std::to_string(p.frame()), std::to_string(WM_SYSCOMMAND),
                      std::to_string(SC_SYSMENU)})
                .exitCode,
            0);
  ASSERT_TRUE(d.waitUntil([&] { return p.opened("sysmenu", SC_SYSMENU); }));
  // It is in keyboard mode: Esc closes the submenu, a second Esc leaves the menu.
  ASSERT_EQ(d.velmar({"key", "esc"}).exitCode, 0);
  ASSERT_EQ(d.velmar({"key", "esc"}).exitCode, 0);
  ASSERT_TRUE(d.waitUntil([&] { return p.state("sysmenu").selected == 0; }));
  ASSERT_EQ(d.velmar({"key", "alt-space"}).exitCode, 0);
  ASSERT_TRUE(d.waitUntil([&] { return p.opened("sysmenu", SC_SYSMENU); }));
  // Opened by the keyboard, the mouse still chooses in it.
  auto minimize = p.itemRect("sysmenu", SC_MINIMIZE);
  ASSERT_TRUE(minimize);
  ASSERT_EQ(click(d, *minimize), 0);
  EXPECT_TRUE(d.waitUntil([&] { return minimized(d, "SCSYS"); }));
}
