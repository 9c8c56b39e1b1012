// The live viewer on a private X display: keys typed into its window reach
// the desktop's programs with the desktop's scan codes, the host mouse
// clicks frames' title bars and buttons, the window shows the screen as it
// changes, and closing it leaves the desktop running.
#include <csignal>
#include <poll.h>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <string>

#include <cstring>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "HostDisplay.h"
#include "draw/Png.h"
#include "keyboard/Keyboard.h"
#include "viewing/DesktopLink.h"

// Last: the X headers define names (None, Status) the others use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using scenario::Desktop;
using scenario::HostDisplay;
using namespace std::chrono_literals;

constexpr std::uint32_t kKeyUp = 0x0040;  // KC_KEYUP
constexpr std::uint32_t kCtrl = 0x0010;   // KC_CTRL
constexpr std::uint32_t kAlt = 0x0020;    // KC_ALT
constexpr int kScreenCy = 768;

struct Viewer {
  int pid = 0;
  unsigned long window = 0;
};

#define REQUIRE_XVFB() \
  if (!HostDisplay::available()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)"

Viewer openViewer(const Desktop& d) {
  auto r = d.velmar({"view"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  if (r.exitCode != 0) return {};
  auto j = r.json();
  return {j["pid"].get<int>(), j["window"].get<unsigned long>()};
}

bool running(int pid) {
  // The viewer is not this process's child; a zombie counts as ended.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

struct ViewerFixture : ::testing::Test {
  void SetUp() override {
    REQUIRE_XVFB();
    display.emplace();
    ASSERT_TRUE(display->ok()) << "Xvfb did not start";
    desktop.emplace();
  }
  void TearDown() override {
    if (viewer.pid > 0 && running(viewer.pid)) ::kill(viewer.pid, SIGTERM);
    desktop.reset();
  }
  int xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return HostDisplay::run(argv);
  }
  // Clicks the host mouse in the viewer at a screen position of the desktop.
  void clickAt(int x, int y) {
    ASSERT_EQ(xdotool({"mousemove", "--window", std::to_string(viewer.window), std::to_string(x),
                       std::to_string(kScreenCy - 1 - y)}),
              0);
    ASSERT_EQ(xdotool({"click", "1"}), 0);
  }

  std::optional<HostDisplay> display;
  std::optional<Desktop> desktop;
  Viewer viewer;
};

std::uint32_t scanOf(std::uint32_t mp1) { return mp1 >> 24; }

struct KeyCase {
  const char* hostKeys;  // as xdotool names them
  std::uint32_t scan;    // the scan code the program sees
  std::uint32_t flags;   // modifier flags it must carry
  // The scan code of the release, when it differs: xdotool lets Alt go
  // before PrtSc, and PrtSc without Alt is 0x5D again.
  std::uint32_t upScan = 0;
};

TEST_F(ViewerFixture, KeysTypedIntoTheViewerReachTheProgramWithTheDesktopsScanCodes) {
  Desktop& d = *desktop;
  std::uint32_t hwnd = d.startSample("Keys");
  ASSERT_TRUE(hwnd);
  viewer = openViewer(d);
  ASSERT_TRUE(viewer.window);
  const KeyCase cases[] = {
      // letters and digits
      {"a", 0x1E, 0}, {"m", 0x32, 0}, {"1", 0x02, 0}, {"0", 0x0B, 0},
      // function keys
      {"F2", 0x3C, 0}, {"F11", 0x57, 0}, {"F12", 0x58, 0},
      // the separate cursor block
      {"Home", 0x60, 0}, {"Up", 0x61, 0}, {"Prior", 0x62, 0}, {"Left", 0x63, 0}, {"Right", 0x64, 0},
      {"End", 0x65, 0}, {"Down", 0x66, 0}, {"Next", 0x67, 0}, {"Insert", 0x68, 0}, {"Delete", 0x69, 0},
      // keypad
      {"KP_Home", 0x47, 0}, {"KP_Next", 0x51, 0}, {"KP_Multiply", 0x37, 0}, {"KP_Add", 0x4E, 0},
      {"KP_Enter", 0x5A, 0}, {"KP_Divide", 0x5C, 0},
      // modifiers held as on a real keyboard
      {"Control_R", 0x5B, kCtrl}, {"ctrl+F5", 0x3F, kCtrl}, {"shift+ctrl+0", 0x0B, kCtrl},
      // print screen and pause
      {"Print", 0x5D, 0}, {"Pause", 0x5F, 0}, {"alt+Print", 0x54, kAlt, 0x5D},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.hostKeys);
    std::size_t before = d.received(hwnd).size();
    ASSERT_EQ(xdotool({"key", "--window", std::to_string(viewer.window), c.hostKeys}), 0);
    bool down = false, up = false;
    EXPECT_TRUE(d.waitUntil([&] {
      auto got = d.received(hwnd);
      for (std::size_t i = before; i < got.size(); ++i) {
        bool isUp = got[i].first & kKeyUp;
        if (scanOf(got[i].first) != (isUp && c.upScan ? c.upScan : c.scan)) continue;
        if (!isUp) {
          EXPECT_EQ(got[i].first & c.flags, c.flags) << std::hex << got[i].first;
        }
        (isUp ? up : down) = true;
      }
      return down && up;
    }, 5s)) << "down " << down << " up " << up;
  }
}

TEST_F(ViewerFixture, TheKeypadTypesAsTheDesktopsNumLockHoldsIt) {
  Desktop& d = *desktop;
  std::uint32_t hwnd = d.startSample("Keypad");
  ASSERT_TRUE(hwnd);
  viewer = openViewer(d);
  ASSERT_TRUE(viewer.window);
  const auto* pad7 = velmar::keyboard::findKey(0x47);
  ASSERT_TRUE(pad7);
  // The desktop's keyboard starts with Num Lock off: the cursor key.
  auto pressPad7 = [&]() -> std::optional<velmar::keyboard::CharMessage> {
    std::size_t before = d.received(hwnd).size();
    if (xdotool({"key", "--window", std::to_string(viewer.window), "KP_Home"}) != 0) return std::nullopt;
    std::optional<velmar::keyboard::CharMessage> seen;
    d.waitUntil([&] {
      auto got = d.received(hwnd);
      for (std::size_t i = before; i < got.size(); ++i)
        if (scanOf(got[i].first) == 0x47 && !(got[i].first & kKeyUp)) seen = {{got[i].first, got[i].second}};
      return seen.has_value();
    }, 5s);
    return seen;
  };
  auto off = pressPad7();
  ASSERT_TRUE(off);
  EXPECT_EQ(velmar::keyboard::virtualKeyOf(*off), pad7->virtualKey);
  EXPECT_EQ(velmar::keyboard::characterOf(*off), 0);

  ASSERT_EQ(xdotool({"key", "--window", std::to_string(viewer.window), "Num_Lock"}), 0);
  auto on = pressPad7();
  ASSERT_TRUE(on);
  EXPECT_EQ(velmar::keyboard::characterOf(*on), '7');
}

TEST_F(ViewerFixture, AKeyHeldOnTheHostRepeatsOnTheDesktop) {
  Desktop& d = *desktop;
  std::uint32_t hwnd = d.startSample("Repeat");
  ASSERT_TRUE(hwnd);
  viewer = openViewer(d);
  ASSERT_TRUE(viewer.window);
  constexpr std::uint32_t kPrevDown = 0x0080;  // KC_PREVDOWN
  // X reports a held key's auto-repeat as further presses.
  const std::string w = std::to_string(viewer.window);
  for (const char* step : {"keydown", "keydown", "keydown", "keyup"}) ASSERT_EQ(xdotool({step, "--window", w, "x"}), 0);
  std::vector<std::uint32_t> flags;
  EXPECT_TRUE(d.waitUntil([&] {
    flags.clear();
    for (auto [mp1, mp2] : d.received(hwnd))
      if (scanOf(mp1) == 0x2D) flags.push_back(mp1 & (kPrevDown | kKeyUp));
    return flags.size() >= 4;
  }, 5s));
  EXPECT_EQ(flags, (std::vector<std::uint32_t>{0, kPrevDown, kPrevDown, kPrevDown | kKeyUp}));
}

TEST_F(ViewerFixture, LosingTheHostFocusLetsTheHeldKeysGo) {
  Desktop& d = *desktop;
  std::uint32_t hwnd = d.startSample("Held");
  ASSERT_TRUE(hwnd);
  viewer = openViewer(d);
  ASSERT_TRUE(viewer.window);
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  // Another host window, beside the viewer, to take the focus away to.
  Window other = XCreateSimpleWindow(x, DefaultRootWindow(x), 1100, 10, 50, 50, 0, 0, 0);
  XSelectInput(x, other, StructureNotifyMask);
  XMapWindow(x, other);
  XEvent ev;
  do XWindowEvent(x, other, StructureNotifyMask, &ev);
  while (ev.type != MapNotify);
  XSetInputFocus(x, viewer.window, RevertToParent, CurrentTime);
  XSync(x, False);

  ASSERT_EQ(xdotool({"keydown", "--window", std::to_string(viewer.window), "Shift_L"}), 0);
  auto shiftSeen = [&](bool up) {
    return d.waitUntil([&] {
      for (auto [mp1, mp2] : d.received(hwnd))
        if (scanOf(mp1) == 0x2A && ((mp1 & kKeyUp) != 0) == up) return true;
      return false;
    }, 5s);
  };
  ASSERT_TRUE(shiftSeen(false)) << "the press did not arrive";
  XSetInputFocus(x, other, RevertToParent, CurrentTime);
  XSync(x, False);
  EXPECT_TRUE(shiftSeen(true)) << "Shift stayed down on the desktop";
  XDestroyWindow(x, other);
  XCloseDisplay(x);
}

// ---- the mouse ----------------------------------------------------------------

struct FrameRect {
  int x = 0, y = 0, cx = 0, cy = 0;
  bool active = false, minimized = false;
};

FrameRect frameOf(const Desktop& d, const std::string& title) {
  FrameRect f;
  auto w = d.windowTitled(title);
  if (!w) return f;
  f = {(*w)["x"], (*w)["y"], (*w)["cx"], (*w)["cy"], (*w)["active"], (*w)["minimized"]};
  return f;
}

TEST_F(ViewerFixture, AClickOnATitleBarInTheViewerActivatesTheFrame) {
  Desktop& d = *desktop;
  ASSERT_TRUE(d.startSample("Alpha"));
  ASSERT_TRUE(d.startSample("Beta"));
  ASSERT_TRUE(d.waitUntil([&] { return frameOf(d, "Beta").active; }));
  viewer = openViewer(d);
  ASSERT_TRUE(viewer.window);
  FrameRect a = frameOf(d, "Alpha"), b = frameOf(d, "Beta");
  // Alpha's title bar where Beta does not cover it.
  int x = a.x + a.cx / 3, y = a.y + a.cy - 4 - 10;
  ASSERT_GT(y, b.y + b.cy) << "the cascade no longer leaves Alpha's title bar free";
  clickAt(x, y);
  EXPECT_TRUE(d.waitUntil([&] { return frameOf(d, "Alpha").active; }));
  EXPECT_FALSE(frameOf(d, "Alpha").minimized);
}

TEST_F(ViewerFixture, AClickOnTheMinimizeButtonInTheViewerMinimizesTheFrame) {
  Desktop& d = *desktop;
  ASSERT_TRUE(d.startSample("Alpha"));
  viewer = openViewer(d);
  ASSERT_TRUE(viewer.window);
  FrameRect f = frameOf(d, "Alpha");
  // The middle of the minimize button, left of the maximize button.
  clickAt(f.x + f.cx - 4 - 20 - 10, f.y + f.cy - 4 - 10);
  EXPECT_TRUE(d.waitUntil([&] { return frameOf(d, "Alpha").minimized; }));
}

// ---- what the window shows ---------------------------------------------------------

// The screen, by default with the desktop's pointer as the viewer shows it.
std::optional<velmar::draw::Canvas> shot(const Desktop& d, bool withPointer = true) {
  auto file = d.prefix() / "shot.png";
  std::vector<std::string> args{"shot", file.string()};
  if (!withPointer) args.push_back("--no-pointer");
  if (d.velmar(args).exitCode != 0) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return velmar::draw::decodePng(bytes);
}

// How many pixels of the viewer's window differ from the desktop's own picture.
long differingPixels(Display* x, unsigned long window, const velmar::draw::Canvas& screen) {
  XImage* img = XGetImage(x, window, 0, 0, static_cast<unsigned>(screen.width()),
                          static_cast<unsigned>(screen.height()), AllPlanes, ZPixmap);
  if (!img) return -1;
  // The canvas counts rows from the bottom, as the desktop does; X from the top.
  long n = 0;
  for (int py = 0; py < screen.height(); ++py)
    for (int px = 0; px < screen.width(); ++px)
      n += (XGetPixel(img, px, py) & 0xFFFFFF) != screen.at(px, screen.height() - 1 - py);
  XDestroyImage(img);
  return n;
}

TEST_F(ViewerFixture, TheWindowShowsTheScreenAsItChanges) {
  Desktop& d = *desktop;
  viewer = openViewer(d);
  ASSERT_TRUE(viewer.window);
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  long lastDiff = -2;
  auto showsTheScreen = [&] {
    auto s = shot(d);
    if (!s) return false;
    lastDiff = differingPixels(x, viewer.window, *s);
    return lastDiff == 0;
  };
  EXPECT_TRUE(d.waitUntil(showsTheScreen, 10s)) << lastDiff << " pixels differ";
  // A program that comes up afterwards appears in the window.
  ASSERT_TRUE(d.startSample("Later"));
  auto before = shot(d);
  ASSERT_TRUE(before);
  EXPECT_TRUE(d.waitUntil(showsTheScreen, 10s)) << lastDiff << " pixels differ";
  XCloseDisplay(x);
}

TEST_F(ViewerFixture, TheDesktopsOwnPointerMovesInTheWindow) {
  Desktop& d = *desktop;
  viewer = openViewer(d);
  ASSERT_TRUE(viewer.window);
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  long lastDiff = -2;
  auto showsTheScreen = [&] {
    auto s = shot(d);
    if (!s) return false;
    lastDiff = differingPixels(x, viewer.window, *s);
    return lastDiff == 0;
  };
  for (auto [px, py] : {std::pair{100, 100}, std::pair{700, 500}}) {
    ASSERT_EQ(d.velmar({"move", std::to_string(px), std::to_string(py)}).exitCode, 0);
    EXPECT_TRUE(d.waitUntil(showsTheScreen, 10s)) << lastDiff << " pixels differ with the pointer at " << px;
  }
  XCloseDisplay(x);
}

// ---- the viewer's life ---------------------------------------------------------------

// One viewer per display: `velmar view` on a second display opens one there,
// and each display's own comes to the front again, saying which it is.
TEST_F(ViewerFixture, EachDisplayGetsAViewerOfItsOwn) {
  Desktop& d = *desktop;
  viewer = openViewer(d);
  ASSERT_TRUE(viewer.window);
  const std::string first = display->name();
  HostDisplay second;  // DISPLAY names the second display from here on
  ASSERT_TRUE(second.ok()) << "the second Xvfb did not start";
  auto there = d.velmar({"view"});
  ASSERT_EQ(there.exitCode, 0) << there.err;
  EXPECT_EQ(there.json()["already"], false) << there.out;
  EXPECT_EQ(there.json()["display"], second.name());
  const int otherPid = there.json()["pid"].get<int>();
  EXPECT_NE(otherPid, viewer.pid);

  auto again = d.velmar({"view"});
  EXPECT_EQ(again.json()["already"], true);
  EXPECT_EQ(again.json()["pid"], otherPid);
  ::setenv("DISPLAY", first.c_str(), 1);
  auto back = d.velmar({"view"});
  EXPECT_EQ(back.json()["already"], true);
  EXPECT_EQ(back.json()["pid"], viewer.pid);
  EXPECT_EQ(back.json()["display"], first);
  ::kill(otherPid, SIGTERM);
}

TEST_F(ViewerFixture, OneViewerPerDesktopSizedAndTitledForIt) {
  Desktop& d = *desktop;
  viewer = openViewer(d);
  ASSERT_TRUE(viewer.window);
  auto again = d.velmar({"view"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.json()["already"], true);
  EXPECT_EQ(again.json()["pid"], viewer.pid);
  EXPECT_EQ(again.json()["window"], viewer.window);
  EXPECT_TRUE(running(viewer.pid));

  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  XWindowAttributes attrs{};
  ASSERT_TRUE(XGetWindowAttributes(x, viewer.window, &attrs));
  EXPECT_EQ(attrs.width, 1024);
  EXPECT_EQ(attrs.height, kScreenCy);
  // Only one window of the viewer's class on the display.
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  ASSERT_TRUE(XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count));
  int viewers = 0;
  for (unsigned i = 0; i < count; ++i) {
    XClassHint cls{};
    if (XGetClassHint(x, children[i], &cls)) {
      viewers += std::string(cls.res_name) == "velmar-viewer";
      XFree(cls.res_name);
      XFree(cls.res_class);
    }
  }
  XFree(children);
  EXPECT_EQ(viewers, 1);
  char* name = nullptr;
  ASSERT_TRUE(XFetchName(x, viewer.window, &name));
  EXPECT_NE(std::string(name).find(d.prefix().string()), std::string::npos) << name;
  XFree(name);
  XCloseDisplay(x);
}

TEST_F(ViewerFixture, ClosingTheViewerLeavesTheDesktopRunning) {
  Desktop& d = *desktop;
  std::uint32_t hwnd = d.startSample("Stays");
  ASSERT_TRUE(hwnd);
  viewer = openViewer(d);
  ASSERT_TRUE(viewer.window);
  // As a window manager asks a window to close.
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = viewer.window;
  ev.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, viewer.window, False, NoEventMask, &ev);
  XFlush(x);
  XCloseDisplay(x);
  EXPECT_TRUE(d.waitUntil([&] { return !running(viewer.pid); }, 10s)) << "the viewer did not end";

  EXPECT_EQ(d.velmar({"status"}).exitCode, 0);
  ASSERT_TRUE(d.windowTitled("Stays"));
  ASSERT_EQ(d.velmar({"key", "q"}).exitCode, 0);
  EXPECT_TRUE(d.waitUntil([&] {
    for (auto [mp1, mp2] : d.received(hwnd))
      if (scanOf(mp1) == 0x10) return true;
    return false;
  }));
  // And a new viewer can be opened on it.
  viewer = openViewer(d);
  EXPECT_TRUE(viewer.window);
}

TEST(ViewCommand, WithoutAHostDisplayItSaysHowToLookAndDrive) {
  Desktop d;
  ::unsetenv("DISPLAY");
  auto r = d.velmar({"view"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("DISPLAY"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("velmar shot"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("velmar key"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("velmar view --web"), std::string::npos) << r.err;
}

TEST(ViewCommand, AnUnreachableDisplayIsAClearError) {
  Desktop d;
  // A display number no server answers on: its socket does not exist.
  ::setenv("DISPLAY", ":54321", 1);
  auto r = d.velmar({"view"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot open the host display :54321"), std::string::npos) << r.err;
}


// ---- the frame request, without a display ------------------------------------------

namespace frames {

using velmar::protocol::Frame;
using velmar::protocol::FrameReply;
using velmar::protocol::Kind;
using velmar::protocol::kReplyBit;

constexpr std::uint16_t replyKind(Kind k) { return static_cast<std::uint16_t>(static_cast<std::uint16_t>(k) | kReplyBit); }

// The next answer on the link, waiting at most `timeout`.
std::optional<Frame> nextAnswer(velmar::viewing::DesktopLink& link, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    while (auto f = link.next())
      if (f->header.kind & kReplyBit) return f;  // broadcasts to programs are skipped
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{link.fd(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    if (!link.receive()) return std::nullopt;
  }
}

TEST(FrameRequest, TheScreenComesAsRawPixelsOnlyOnceItMayHaveChanged) {
  Desktop d;
  auto link = velmar::viewing::DesktopLink::connect();
  ASSERT_TRUE(link) << link.error().message;

  link->send(velmar::protocol::QueryFrame{0, 0});
  auto first = nextAnswer(*link, 10s);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->header.kind, replyKind(Kind::QueryFrame));
  FrameReply rep;
  ASSERT_TRUE(velmar::protocol::decode(first->payload, rep));
  ASSERT_EQ(rep.rc, 0u);
  ASSERT_EQ(rep.size, static_cast<std::uint32_t>(rep.cx * rep.cy * 4));
  ASSERT_TRUE(first->fd);
  std::vector<std::uint8_t> bgrx(rep.size);
  ASSERT_EQ(::pread(first->fd.get(), bgrx.data(), bgrx.size(), 0), static_cast<long>(bgrx.size()));
  // The same picture as the screenshot, top row first, blue green red unused.
  auto s = shot(d, false);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->width(), rep.cx);
  long differ = 0;
  for (int y = 0; y < rep.cy; ++y)
    for (int x = 0; x < rep.cx; ++x) {
      const std::uint8_t* p = &bgrx[(static_cast<std::size_t>(y) * rep.cx + x) * 4];
      std::uint32_t rgb = (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
      differ += rgb != s->at(x, rep.cy - 1 - y);
    }
  EXPECT_EQ(differ, 0);

  // Up to date: the request waits. Looking at the desktop changes nothing,
  // so an answer asked for afterwards comes back first.
  link->send(velmar::protocol::QueryFrame{rep.generation, 0});
  ASSERT_EQ(d.velmar({"windows"}).exitCode, 0);
  ASSERT_EQ(d.velmar({"status"}).exitCode, 0);
  link->send(velmar::protocol::QueryStatus{});
  auto next = nextAnswer(*link, 10s);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->header.kind, replyKind(Kind::QueryStatus)) << "an unchanged screen was sent";

  // A program that comes up changes the screen: the waiting request is answered.
  ASSERT_TRUE(d.startSample("Changes"));
  auto changed = nextAnswer(*link, 10s);
  ASSERT_TRUE(changed);
  ASSERT_EQ(changed->header.kind, replyKind(Kind::QueryFrame));
  FrameReply later;
  ASSERT_TRUE(velmar::protocol::decode(changed->payload, later));
  EXPECT_GT(later.generation, rep.generation);
  EXPECT_TRUE(changed->fd);
}

// After a viewer's first frame, only the parts that changed come, and they
// put together the screen the desktop shows.
TEST(FrameRequest, AfterTheFirstFrameOnlyWhatChangedComes) {
  Desktop d;
  std::uint32_t first = d.startSample("First");
  ASSERT_TRUE(first);
  auto link = velmar::viewing::DesktopLink::connect();
  ASSERT_TRUE(link) << link.error().message;
  std::vector<std::uint8_t> screen;
  std::uint64_t generation = 0;
  std::int32_t cx = 0, cy = 0;
  // Asks for the next frame and puts it into `screen`; the reply.
  auto take = [&]() -> std::optional<FrameReply> {
    link->send(velmar::protocol::QueryFrame{generation, 0});
    auto f = nextAnswer(*link, 10s);
    FrameReply rep;
    if (!f || !velmar::protocol::decode(f->payload, rep) || rep.rc) return std::nullopt;
    generation = rep.generation;
    cx = rep.cx;
    cy = rep.cy;
    std::vector<std::uint8_t> bytes(rep.size);
    if (rep.size && (!f->fd || ::pread(f->fd.get(), bytes.data(), bytes.size(), 0) != static_cast<long>(rep.size)))
      return std::nullopt;
    if (!rep.partial) {
      screen = bytes;
      return rep;
    }
    std::size_t at = 0;
    for (const auto& r : rep.rects)
      for (int row = 0; row < r.cy; ++row, at += static_cast<std::size_t>(r.cx) * 4)
        std::memcpy(&screen[(static_cast<std::size_t>(r.y + row) * cx + r.x) * 4], &bytes[at],
                    static_cast<std::size_t>(r.cx) * 4);
    return rep;
  };
  // The frames are asked for without the pointer, and so is the shot.
  auto differing = [&] {
    auto s = shot(d, false);
    if (!s || s->width() != cx) return -1L;
    long n = 0;
    for (int y = 0; y < cy; ++y)
      for (int x = 0; x < cx; ++x) {
        const std::uint8_t* p = &screen[(static_cast<std::size_t>(y) * cx + x) * 4];
        n += ((std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0]) != s->at(x, cy - 1 - y);
      }
    return n;
  };
  auto full = take();
  ASSERT_TRUE(full);
  EXPECT_EQ(full->partial, 0u);
  ASSERT_EQ(differing(), 0);

  std::uint32_t second = d.startSample("Second");
  ASSERT_TRUE(second);
  for (const char* step : {"a new window", "activating the first again"}) {
    if (std::string(step) == "activating the first again") {
      ASSERT_EQ(d.velmar({"activate", std::to_string(first)}).exitCode, 0);
    }
    // Frames until the picture holds still: each is only the changed parts.
    for (int i = 0; i < 20 && differing() != 0; ++i) {
      auto rep = take();
      ASSERT_TRUE(rep) << step;
      EXPECT_EQ(rep->partial, 1u) << step;
      std::int64_t area = 0;
      for (const auto& r : rep->rects) area += static_cast<std::int64_t>(r.cx) * r.cy;
      EXPECT_LT(area, static_cast<std::int64_t>(cx) * cy) << step;
    }
    EXPECT_EQ(differing(), 0) << "after " << step;
  }
}

}  // namespace frames

}  // namespace

namespace {

// ---- the lock-up ---------------------------------------------------------------------

// Pixels of one colour inside a rectangle of the screen (origin lower left).
long pixelsOf(const velmar::draw::Canvas& c, std::uint32_t rgb, int x0, int y0, int x1, int y1) {
  long n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += c.at(x, y) == rgb;
  return n;
}

constexpr std::uint32_t kWrongText = 0xA00000;  // the lock screen's message after a wrong password

TEST_F(ViewerFixture, APersonAtTheViewerUnlocksTheLockScreenWithThePassword) {
  Desktop& d = *desktop;
  std::uint32_t editor = d.startSample("Editor");
  ASSERT_TRUE(editor);
  viewer = openViewer(d);
  ASSERT_TRUE(viewer.window);
  ASSERT_EQ(d.velmar({"run", "--wait", "PROBE.EXE", "lock"}).exitCode, 0);
  ASSERT_EQ(d.velmar({"wait", "desktop is locked"}).exitCode, 0);
  const std::string w = std::to_string(viewer.window);

  // What is typed shows as stars in the prompt's field, and nowhere else.
  ASSERT_EQ(xdotool({"type", "--window", w, "wrong"}), 0);
  EXPECT_TRUE(d.waitUntil([&] {
    auto s = shot(d);
    return s && pixelsOf(*s, 0x000000, 372, 359, 652, 383) > 20;
  })) << "no stars in the password field";
  ASSERT_EQ(xdotool({"key", "--window", w, "Return"}), 0);
  // A wrong password is refused with a message, after a delay.
  EXPECT_TRUE(d.waitUntil([&] {
    auto s = shot(d);
    return s && pixelsOf(*s, kWrongText, 332, 299, 692, 469) > 20;
  })) << "no message for the wrong password";
  EXPECT_TRUE(d.velmar({"status"}).json()["locked"].get<bool>());

  ASSERT_EQ(xdotool({"type", "--window", w, "velmar"}), 0);
  ASSERT_EQ(xdotool({"key", "--window", w, "Return"}), 0);
  ASSERT_EQ(d.velmar({"wait", "desktop is unlocked"}).exitCode, 0);
  for (auto [mp1, mp2] : d.received(editor))
    EXPECT_TRUE(mp1 & kKeyUp) << "a key typed at the lock screen reached the program: " << std::hex << mp1;
  // Unlocked, the keys go to the program again.
  ASSERT_EQ(xdotool({"key", "--window", w, "q"}), 0);
  EXPECT_TRUE(d.waitUntil([&] {
    for (auto [mp1, mp2] : d.received(editor))
      if (scanOf(mp1) == 0x10 && !(mp1 & kKeyUp)) return true;
    return false;
  }));
}

}  // namespace
