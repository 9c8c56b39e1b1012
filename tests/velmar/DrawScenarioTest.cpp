// What programs draw and what the screen shows: kept drawings after
// WM_PAINT, screenshots of frames in their states, and the mouse acting on
// frames and reaching clients.
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "client/Connection.h"
#include "draw/Color.h"
#include "draw/Png.h"
#include "velmar.h"

using scenario::Desktop;
using velmar::draw::Canvas;

namespace {

constexpr std::uint32_t kBackground = 0x3A6EA5;  // the desktop's own colour

struct Frame {
  std::uint32_t hwnd = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  bool active = false, minimized = false, visible = false;
};

Frame frameOf(const Desktop& d, const std::string& title) {
  Frame f;
  auto w = d.windowTitled(title);
  if (!w) return f;
  f.hwnd = (*w)["hwnd"];
  f.x = (*w)["x"];
  f.y = (*w)["y"];
  f.cx = (*w)["cx"];
  f.cy = (*w)["cy"];
  f.active = (*w)["active"];
  f.minimized = (*w)["minimized"];
  f.visible = (*w)["visible"];
  return f;
}

// A point in a sizing-border frame's title bar, on the screen.
std::pair<int, int> titlePoint(const Frame& f) { return {f.x + f.cx / 3, f.y + f.cy - 4 - 10}; }
// The middle of its minimize button (the one left of the maximize button).
std::pair<int, int> minButtonPoint(const Frame& f) { return {f.x + f.cx - 4 - 20 - 10, f.y + f.cy - 4 - 10}; }

std::optional<Canvas> shot(const Desktop& d, const std::vector<std::string>& extra = {}) {
  auto file = d.prefix() / "shot.png";
  std::vector<std::string> args{"shot", file.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  auto r = d.velmar(args);
  if (r.exitCode != 0) {
    ADD_FAILURE() << "velmar shot: " << r.err;
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return velmar::draw::decodePng(bytes);
}

// How many pixels of a screen area have a colour other than `rgb`.
int pixelsOtherThan(const Canvas& c, int x, int y, int cx, int cy, std::uint32_t rgb) {
  int n = 0;
  for (int py = std::max(y, 0); py < std::min(y + cy, c.height()); ++py)
    for (int px = std::max(x, 0); px < std::min(x + cx, c.width()); ++px) n += c.at(px, py) != rgb;
  return n;
}

nlohmann::json draws(const Desktop& d, std::uint32_t hwnd) {
  return d.velmar({"draws", std::to_string(hwnd)}).json();
}

std::vector<std::pair<unsigned long, unsigned long>> probeRecord(const Desktop& d, const std::string& title) {
  std::vector<std::pair<unsigned long, unsigned long>> out;
  std::ifstream in(d.prefix() / "run" / "probe" / title);
  unsigned long msg = 0, mp1 = 0;
  while (in >> msg >> mp1) out.emplace_back(msg, mp1);
  return out;
}

std::uint32_t clientOf(std::uint32_t frame) { return WinWindowFromID(frame, FID_CLIENT); }

// The client's rectangle on the screen.
struct Area {
  int x = 0, y = 0, cx = 0, cy = 0;
};
Area clientArea(std::uint32_t frame) {
  SWP f{}, c{};
  WinQueryWindowPos(frame, &f);
  WinQueryWindowPos(clientOf(frame), &c);
  return {f.x + c.x, f.y + c.y, c.cx, c.cy};
}

// The painter's one kept operation, once it is the bitmap filling the client.
bool bitmapFills(const Desktop& d, std::uint32_t client, int cx, int cy) {
  auto j = draws(d, client);
  if (!j.contains("ops") || j["ops"].size() != 1) return false;
  const auto& op = j["ops"][0];
  return op["op"] == "bitmap" && op["id"] == 301 && op["x"] == 0 && op["y"] == 0 && op["cx"] == cx &&
         op["cy"] == cy && op["image"]["cx"] == 163 && op["image"]["cy"] == 153 && op["image"]["bitCount"] == 4;
}

}  // namespace

TEST(Drawing, QueryExtentMeasuresWithARealFontAndDrawsNothing) {
  Desktop d;
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  ASSERT_TRUE(WinRegisterClass(hab, "Measure", WinDefWindowProc, 0, 0));
  ULONG fcf = FCF_TITLEBAR | FCF_SHELLPOSITION;
  HWND client = 0;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "Measure", "Measure", 0, 0, 1, &client);
  ASSERT_TRUE(frame && client);

  auto measure = [&](const char* text) {
    HPS hps = WinGetPS(client);
    RECTL r{0, 0, 640, 480};
    LONG n = WinDrawText(hps, -1, text, &r, 0, 0, DT_BOTTOM | DT_QUERYEXTENT);
    EXPECT_EQ(n, static_cast<LONG>(std::strlen(text)));
    EXPECT_TRUE(WinReleasePS(hps));
    EXPECT_EQ(r.xLeft, 0);
    EXPECT_EQ(r.yBottom, 0);
    return r;
  };
  RECTL sizing = measure("    Actions    Options    Help   ");
  EXPECT_GT(sizing.xRight, 120);
  EXPECT_LT(sizing.xRight, 320);
  EXPECT_GT(sizing.yTop, 8);
  EXPECT_LT(sizing.yTop, 24);
  RECTL longer = measure("    Actions    Options    Help    Window   ");
  EXPECT_GT(longer.xRight, sizing.xRight);
  // Measuring leaves nothing in the window's kept drawing.
  EXPECT_TRUE(draws(d, client)["ops"].empty());

  // Drawing does: the text lands in the kept drawing with its font.
  HPS hps = WinGetPS(client);
  ASSERT_TRUE(VelmarSetFont(hps, "14.Tms Rmn"));
  EXPECT_FALSE(VelmarSetFont(hps, "14.No Such Face"));
  RECTL box{10, 10, 300, 40};
  WinDrawText(hps, -1, "Version 2.2.0", &box, CLR_BLACK, CLR_WHITE, DT_CENTER);
  WinReleasePS(hps);
  // The drawing travels without an answer; a query of this program's own comes after it.
  RECTL whole;
  WinQueryWindowRect(client, &whole);
  auto ops = draws(d, client)["ops"];
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0]["op"], "text");
  EXPECT_EQ(ops[0]["text"], "Version 2.2.0");
  EXPECT_EQ(ops[0]["font"], "14.Tms Rmn");
  EXPECT_EQ(ops[0]["cx"], 290);

  WinDestroyWindow(frame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

namespace {

int gPaints = 0;

MRESULT EXPENTRY CountingPaintProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg != WM_PAINT) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  ++gPaints;
  RECTL area;
  HPS hps = WinBeginPaint(hwnd, 0, &area);
  WinFillRect(hps, &area, CLR_RED);
  WinEndPaint(hps);
  return nullptr;
}

// This process as a program with one standard window, for in-process calls.
struct OwnWindow {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  HWND frame = 0, client = 0;
  explicit OwnWindow(PFNWP proc) {
    WinRegisterClass(hab, "Own", proc, CS_SIZEREDRAW, 0);
    ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER | FCF_SHELLPOSITION;
    frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "Own", "Own", 0, 0, 1, &client);
  }
  ~OwnWindow() {
    WinDestroyWindow(frame);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }
  bool invalid(HWND hwnd) const {
    auto rep = velmar::client::Connection::get()->call(velmar::protocol::BeginPaint{hwnd, 0});
    return rep && rep->invalid;
  }
  void pump(const Desktop& d, const std::function<bool()>& until) const {
    d.waitUntil([&] {
      QMSG q;
      while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
      return until();
    });
  }
};

}  // namespace

TEST(Drawing, UpdateWindowPaintsAtOnceAndDefaultHandlingValidates) {
  Desktop d;
  OwnWindow own(CountingPaintProc);
  ASSERT_TRUE(own.client);
  own.pump(d, [&] { return gPaints > 0 && !own.invalid(own.client); });
  // The frame has no painting of its own: the default handling made it valid.
  EXPECT_FALSE(own.invalid(own.frame));

  int before = gPaints;
  RECTL part{10, 10, 50, 40};
  ASSERT_TRUE(WinInvalidateRect(own.client, &part, FALSE));
  EXPECT_TRUE(own.invalid(own.client));
  // The paint runs inside WinUpdateWindow, before any message is taken.
  ASSERT_TRUE(WinUpdateWindow(own.client));
  EXPECT_EQ(gPaints, before + 1);
  EXPECT_FALSE(own.invalid(own.client));
  auto ops = draws(d, own.client)["ops"];
  ASSERT_FALSE(ops.empty());
  const auto& last = ops.back();
  EXPECT_EQ(last["op"], "fill");
  EXPECT_EQ(last["clip"]["x"], 10);
  EXPECT_EQ(last["clip"]["cx"], 40);
  EXPECT_EQ(last["color"], "#ff0000");

  // Invalidating the desktop with its children makes every window paint.
  ASSERT_TRUE(WinInvalidateRect(HWND_DESKTOP, nullptr, TRUE));
  EXPECT_TRUE(own.invalid(own.client));
  EXPECT_TRUE(own.invalid(own.frame));
  own.pump(d, [&] { return !own.invalid(own.client) && !own.invalid(own.frame); });
  EXPECT_FALSE(own.invalid(own.client));
  EXPECT_FALSE(WinInvalidateRect(0x12345, nullptr, FALSE));
}

namespace {

// One paint of many drawing calls, more than go to the desktop at once.
constexpr int kManyLines = 700;

MRESULT EXPENTRY ManyLinesProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg != WM_PAINT) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  ++gPaints;
  RECTL area;
  HPS hps = WinBeginPaint(hwnd, 0, &area);
  for (int i = 0; i < kManyLines; i++) {
    POINTL from{0, i % 200}, to{i % 300, 0};
    GpiMove(hps, &from);
    GpiLine(hps, &to);
  }
  WinEndPaint(hps);
  return nullptr;
}

}  // namespace

// A long paint reaches the desktop in parts; the later parts add to the
// first instead of replacing it.
TEST(Drawing, APaintOfManyCallsKeepsEveryOneOfThem) {
  Desktop d;
  gPaints = 0;
  OwnWindow own(ManyLinesProc);
  ASSERT_TRUE(own.client);
  own.pump(d, [&] { return gPaints > 0 && !own.invalid(own.client); });
  auto kept = draws(d, own.client);
  int lines = 0;
  for (const auto& op : kept["ops"]) lines += op["op"] == "line";
  EXPECT_EQ(lines, kManyLines);
}

TEST(Drawing, BitmapPartsComeFromTheStretchedPictureAndTwoColoursTakeThoseGiven) {
  Desktop d;
  OwnWindow own(WinDefWindowProc);
  // The test's own bitmaps (DRAWTEST.RC): 7 is 4 x 2 in 16 colours, a red
  // left half and a green right half; 8 is 2 x 1 in two colours.
  EXPECT_EQ(GpiLoadBitmap(0, 0, 99, 0, 0), 0u);

  HPS hps = WinGetPS(own.client);
  HBITMAP wide = GpiLoadBitmap(hps, 0, 7, 40, 20);
  ASSERT_TRUE(wide);
  RECTL rightHalf{20, 0, 40, 20};
  POINTL at{0, 0};
  ASSERT_TRUE(WinDrawBitmap(hps, wide, &rightHalf, &at, 0, 0, DBM_NORMAL));
  HBITMAP logo = GpiLoadBitmap(hps, 0, 8, 60, 30);
  POINTL logoAt{100, 0};
  ASSERT_TRUE(WinDrawBitmap(hps, logo, nullptr, &logoAt, SYSCLR_WINDOWSTATICTEXT, SYSCLR_DIALOGBACKGROUND,
                            DBM_NORMAL));
  EXPECT_TRUE(GpiDeleteBitmap(wide));
  EXPECT_FALSE(GpiDeleteBitmap(wide));
  GpiDeleteBitmap(logo);
  WinReleasePS(hps);

  ASSERT_TRUE(d.waitUntil([&] { return draws(d, own.client)["ops"].size() >= 2; }));
  auto ops = draws(d, own.client)["ops"];
  const auto& part = ops[ops.size() - 2];
  EXPECT_EQ(part["id"], 7);
  EXPECT_EQ(part["cx"], 20);
  EXPECT_EQ(part["cy"], 20);
  const auto& whole = ops.back();
  EXPECT_EQ(whole["cx"], 60);
  EXPECT_EQ(whole["image"]["cx"], 2);  // the picture travels at its own size

  Area a = clientArea(own.frame);
  auto screen = shot(d, {"--no-pointer"});
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->at(a.x + 2, a.y + 2), 0x00FF00u);
  EXPECT_EQ(screen->at(a.x + 18, a.y + 18), 0x00FF00u);
  EXPECT_EQ(screen->at(a.x + 110, a.y + 10), velmar::draw::rgbOf(SYSCLR_DIALOGBACKGROUND));
  EXPECT_EQ(screen->at(a.x + 150, a.y + 10), velmar::draw::rgbOf(SYSCLR_WINDOWSTATICTEXT));
}

TEST(Drawing, PaintedBitmapFillsTheClientAndTheNewestPaintReplacesIt) {
  Desktop d;
  d.runProgram("PROBE.EXE", {"painter", "PAINTER"});
  ASSERT_TRUE(d.waitUntil([&] { return d.hwndOf("PAINTER") != 0; }));
  std::uint32_t frame = d.hwndOf("PAINTER");
  std::uint32_t client = clientOf(frame);
  ASSERT_TRUE(client);
  Area a = clientArea(frame);
  ASSERT_TRUE(d.waitUntil([&] { return bitmapFills(d, client, a.cx, a.cy); })) << draws(d, client).dump();

  // The stretched picture covers the client: its quarters at the corners.
  auto screen = shot(d, {"--no-pointer"});
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->at(a.x + 1, a.y + 1), 0xFF0000u);
  EXPECT_EQ(screen->at(a.x + a.cx - 2, a.y + 1), 0x00FF00u);
  EXPECT_EQ(screen->at(a.x + 1, a.y + a.cy - 2), 0x0000FFu);
  EXPECT_EQ(screen->at(a.x + a.cx - 2, a.y + a.cy - 2), 0xFFFF00u);

  // Resized, the window paints again at its new size, and only that paint is kept.
  SWP pos{};
  WinQueryWindowPos(frame, &pos);
  ASSERT_TRUE(WinSetWindowPos(frame, 0, 0, 0, pos.cx - 100, pos.cy - 60, SWP_SIZE));
  Area b = clientArea(frame);
  EXPECT_EQ(b.cx, a.cx - 100);
  EXPECT_TRUE(d.waitUntil([&] { return bitmapFills(d, client, b.cx, b.cy); })) << draws(d, client).dump();
}

namespace {

std::vector<RECTL> gPaintAreas;

MRESULT EXPENTRY AreaRecordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg != WM_PAINT) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  RECTL area;
  HPS hps = WinBeginPaint(hwnd, 0, &area);
  gPaintAreas.push_back(area);
  WinFillRect(hps, &area, CLR_RED);
  WinEndPaint(hps);
  return nullptr;
}

bool contains(const RECTL& outer, const RECTL& inner) {
  return outer.xLeft <= inner.xLeft && outer.yBottom <= inner.yBottom && outer.xRight >= inner.xRight &&
         outer.yTop >= inner.yTop;
}

}  // namespace

// A paint takes the area its WM_PAINT named without asking the desktop; what
// was invalidated after that WM_PAINT went out comes with another one.
TEST(Drawing, APaintTakesTheAreaItsMessageNamedAndTheRestFollows) {
  Desktop d;
  OwnWindow own(AreaRecordingProc);
  ASSERT_TRUE(own.client);
  own.pump(d, [&] { return !gPaintAreas.empty() && !own.invalid(own.client); });
  gPaintAreas.clear();

  RECTL first{10, 10, 30, 30}, later{100, 60, 130, 80};
  ASSERT_TRUE(WinInvalidateRect(own.client, &first, FALSE));
  ASSERT_TRUE(WinInvalidateRect(own.client, &later, FALSE));
  own.pump(d, [&] { return gPaintAreas.size() >= 2 && !own.invalid(own.client); });
  ASSERT_GE(gPaintAreas.size(), 2u);
  EXPECT_TRUE(contains(gPaintAreas[0], first));
  EXPECT_FALSE(contains(gPaintAreas[0], later));
  EXPECT_TRUE(contains(gPaintAreas[1], later));
  EXPECT_FALSE(own.invalid(own.client));
}

TEST(Drawing, UncoveringAWindowMakesItPaintAgain) {
  Desktop d;
  d.runProgram("PROBE.EXE", {"painter", "UNDER"});
  ASSERT_TRUE(d.waitUntil([&] { return d.hwndOf("UNDER") != 0; }));
  auto paints = [&] {
    int n = 0;
    for (auto [msg, mp1] : probeRecord(d, "UNDER")) n += msg == WM_PAINT;
    return n;
  };
  std::uint32_t under = d.hwndOf("UNDER");
  ASSERT_TRUE(d.waitUntil([&] { return bitmapFills(d, clientOf(under), clientArea(under).cx, clientArea(under).cy); }));
  std::uint32_t over = d.startSample("OVER");
  ASSERT_TRUE(over);
  ASSERT_TRUE(d.waitUntil([&] { return frameOf(d, "OVER").active; }));
  int before = paints();
  ASSERT_TRUE(WinShowWindow(over, FALSE));
  EXPECT_TRUE(d.waitUntil([&] { return paints() > before; }));
}

TEST(Screen, ActiveAndInactiveTitleBarsDiffer) {
  Desktop d;
  std::uint32_t a = d.startSample("Alpha");
  std::uint32_t b = d.startSample("Beta");
  ASSERT_TRUE(a && b);
  ASSERT_EQ(d.velmar({"activate", std::to_string(a)}).exitCode, 0);
  ASSERT_TRUE(d.waitUntil([&] { return frameOf(d, "Alpha").active; }));
  auto active = shot(d, {std::to_string(a)});
  ASSERT_EQ(d.velmar({"activate", std::to_string(b)}).exitCode, 0);
  ASSERT_TRUE(d.waitUntil([&] { return frameOf(d, "Beta").active; }));
  auto inactive = shot(d, {std::to_string(a)});
  ASSERT_TRUE(active && inactive);
  Frame f = frameOf(d, "Alpha");
  ASSERT_EQ(active->width(), f.cx);
  ASSERT_EQ(active->height(), f.cy);
  // The title bar row, away from the buttons and the text.
  int y = f.cy - 4 - 3;
  int differing = 0;
  for (int x = 30; x < 80; ++x) differing += active->at(x, y) != inactive->at(x, y);
  EXPECT_EQ(differing, 50);
  // The client is the same either way.
  EXPECT_EQ(active->at(f.cx / 2, f.cy / 2), inactive->at(f.cx / 2, f.cy / 2));
}

TEST(Screen, HiddenWindowLeavesNoTrace) {
  Desktop d;
  std::uint32_t ghost = d.startSample("Ghost");
  ASSERT_TRUE(ghost);
  Frame f = frameOf(d, "Ghost");
  ASSERT_TRUE(f.visible);
  auto shown = shot(d, {"--no-pointer"});
  ASSERT_TRUE(shown);
  EXPECT_GT(pixelsOtherThan(*shown, f.x, f.y, f.cx, f.cy, kBackground), f.cx * f.cy / 2);
  ASSERT_TRUE(WinShowWindow(ghost, FALSE));
  auto hidden = shot(d, {"--no-pointer"});
  ASSERT_TRUE(hidden);
  EXPECT_EQ(pixelsOtherThan(*hidden, f.x, f.y, f.cx, f.cy, kBackground), 0);
}

TEST(Screen, AWindowTooLargeToDrawIsRefusedWithItsSizeAndTheDesktopLivesOn) {
  Desktop d;
  std::uint32_t w = d.startSample("Huge");
  ASSERT_TRUE(w);
  auto file = d.prefix() / "huge.png";
  // A side of 0 or below once let the product through the size check.
  for (auto [cx, cy] : std::vector<std::pair<LONG, LONG>>{{0, 2147483519}, {-5, 2147483519}, {100000, 100000},
                                                          {2147483519, 1}}) {
    SCOPED_TRACE(std::to_string(cx) + " x " + std::to_string(cy));
    ASSERT_TRUE(WinSetWindowPos(w, 0, 0, 0, cx, cy, SWP_SIZE));
    SWP held{};
    ASSERT_TRUE(WinQueryWindowPos(w, &held));  // a side below 0 is held as 0
    auto r = d.velmar({"shot", file.string(), std::to_string(w)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("window " + std::to_string(w) + " is too large to draw: " + std::to_string(held.cx) +
                         " \u00d7 " + std::to_string(held.cy)),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(d.velmar({"status"}).exitCode, 0);
  }
  // At the far left of the range the window is drawn alone all the same.
  ASSERT_TRUE(WinSetWindowPos(w, 0, -2147483647 - 1, -2147483647 - 1, 200, 100, SWP_MOVE | SWP_SIZE));
  auto alone = shot(d, {std::to_string(w), "--no-pointer"});
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->width(), 200);
  EXPECT_EQ(alone->height(), 100);
  EXPECT_GT(pixelsOtherThan(*alone, 0, 0, 200, 100, kBackground), 200 * 100 / 2);
}

TEST(Screen, MinimizedWindowShowsAsAnIconWithItsTitle) {
  Desktop d;
  std::uint32_t w = d.startSample("Tiny", {"--state", "minimized"});
  ASSERT_TRUE(w);
  ASSERT_TRUE(d.waitUntil([&] { return frameOf(d, "Tiny").minimized; }));
  Frame f = frameOf(d, "Tiny");
  SWP restore{};
  ASSERT_TRUE(WinQueryWindowPos(w, &restore));
  auto screen = shot(d, {"--no-pointer"});
  ASSERT_TRUE(screen);
  // The icon's picture inside its place, white as a window's inside.
  EXPECT_GT(pixelsOtherThan(*screen, f.x, f.y, f.cx, f.cy, kBackground), f.cx * f.cy / 4);
  EXPECT_GT(f.cx * f.cy - pixelsOtherThan(*screen, f.x, f.y, f.cx, f.cy, 0xFFFFFF), 100);
  // Its title beneath in white letters.
  EXPECT_GT((f.cx + 32) * 16 - pixelsOtherThan(*screen, f.x - 16, f.y - 16, f.cx + 32, 16, 0xFFFFFF), 5);
  // No frame anywhere else: all but the icon's corner is the background.
  EXPECT_EQ(pixelsOtherThan(*screen, 200, 200, 600, 500, kBackground), 0);
}

TEST(Mouse, PressOnATitleBarActivatesAndDraggingMovesTheFrame) {
  Desktop d;
  std::uint32_t a = d.startSample("Alpha");
  std::uint32_t b = d.startSample("Beta");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(d.waitUntil([&] { return frameOf(d, "Beta").active; }));
  Frame fa = frameOf(d, "Alpha");
  Frame fb = frameOf(d, "Beta");
  // Alpha's title bar where Beta does not cover it.
  auto [x, y] = titlePoint(fa);
  ASSERT_GT(y, fb.y + fb.cy) << "the cascade no longer leaves Alpha's title bar free";
  ASSERT_EQ(d.velmar({"click", std::to_string(x), std::to_string(y)}).exitCode, 0);
  EXPECT_TRUE(d.waitUntil([&] { return frameOf(d, "Alpha").active; }));
  EXPECT_EQ(frameOf(d, "Alpha").x, fa.x);

  ASSERT_EQ(d.velmar({"drag", std::to_string(x), std::to_string(y), std::to_string(x + 100), std::to_string(y - 150)})
                .exitCode,
            0);
  Frame moved = frameOf(d, "Alpha");
  EXPECT_EQ(moved.x, fa.x + 100);
  EXPECT_EQ(moved.y, fa.y - 150);
  EXPECT_EQ(moved.cx, fa.cx);
  EXPECT_TRUE(moved.active);
}

TEST(Mouse, MinimizeButtonMinimizesAndADoubleClickOnTheIconRestores) {
  Desktop d;
  std::uint32_t a = d.startSample("Alpha");
  ASSERT_TRUE(a);
  Frame f = frameOf(d, "Alpha");
  auto [x, y] = minButtonPoint(f);
  ASSERT_EQ(d.velmar({"click", std::to_string(x), std::to_string(y)}).exitCode, 0);
  ASSERT_TRUE(d.waitUntil([&] { return frameOf(d, "Alpha").minimized; }));
  Frame icon = frameOf(d, "Alpha");
  std::string ix = std::to_string(icon.x + icon.cx / 2), iy = std::to_string(icon.y + icon.cy / 2);
  // One click on the icon only activates it.
  ASSERT_EQ(d.velmar({"click", ix, iy}).exitCode, 0);
  EXPECT_TRUE(d.waitUntil([&] { return frameOf(d, "Alpha").active; }));
  EXPECT_TRUE(frameOf(d, "Alpha").minimized);
  ASSERT_EQ(d.velmar({"click", ix, iy, "--double"}).exitCode, 0);
  EXPECT_TRUE(d.waitUntil([&] { return !frameOf(d, "Alpha").minimized; }));
  EXPECT_EQ(frameOf(d, "Alpha").cx, f.cx);
}

TEST(Mouse, ClickReachesTheClientInWindowCoordinates) {
  Desktop d;
  d.runProgram("PROBE.EXE", {"painter", "CLICKS"});
  ASSERT_TRUE(d.waitUntil([&] { return d.hwndOf("CLICKS") != 0; }));
  Area a = clientArea(d.hwndOf("CLICKS"));
  auto at = [&](int dx, int dy) {
    return std::vector<std::string>{std::to_string(a.x + dx), std::to_string(a.y + dy)};
  };
  auto args = at(10, 20);
  args.insert(args.begin(), "click");
  ASSERT_EQ(d.velmar(args).exitCode, 0);
  args = at(30, 5);
  args.insert(args.begin(), "click");
  args.push_back("--button");
  args.push_back("2");
  ASSERT_EQ(d.velmar(args).exitCode, 0);
  unsigned long p1 = 10 | (20ul << 16), p2 = 30 | (5ul << 16);
  std::vector<std::pair<unsigned long, unsigned long>> want = {
      {WM_BUTTON1DOWN, p1}, {WM_BUTTON1UP, p1}, {WM_BUTTON1CLICK, p1},
      {WM_BUTTON2DOWN, p2}, {WM_BUTTON2UP, p2}, {WM_BUTTON2CLICK, p2}};
  auto mouseOnly = [&] {
    std::vector<std::pair<unsigned long, unsigned long>> got;
    for (auto m : probeRecord(d, "CLICKS"))
      if (m.first != WM_PAINT && m.first != WM_MOUSEMOVE) got.push_back(m);
    return got;
  };
  EXPECT_TRUE(d.waitUntil([&] { return mouseOnly().size() >= want.size(); }));
  EXPECT_EQ(mouseOnly(), want);

  // Pressed inside and released outside: no click, the release still comes to the client.
  ASSERT_EQ(d.velmar({"drag", std::to_string(a.x + 5), std::to_string(a.y + 5), "1000", "5"}).exitCode, 0);
  EXPECT_TRUE(d.waitUntil([&] { return mouseOnly().size() >= want.size() + 2; }));
  auto got = mouseOnly();
  ASSERT_EQ(got.size(), want.size() + 2);
  EXPECT_EQ(got[want.size()].first, static_cast<unsigned long>(WM_BUTTON1DOWN));
  EXPECT_EQ(got[want.size() + 1].first, static_cast<unsigned long>(WM_BUTTON1UP));

  // A move over the client arrives as WM_MOUSEMOVE where the pointer is.
  auto moveArgs = at(77, 33);
  moveArgs.insert(moveArgs.begin(), "move");
  ASSERT_EQ(d.velmar(moveArgs).exitCode, 0);
  auto lastMove = [&] {
    unsigned long where = 0;
    for (auto [msg, mp1] : probeRecord(d, "CLICKS"))
      if (msg == WM_MOUSEMOVE) where = mp1;
    return where;
  };
  EXPECT_TRUE(d.waitUntil([&] { return lastMove() == (77 | (33ul << 16)); }));
}

TEST(Mouse, MouseMessagesPassThroughTheInputHooks) {
  Desktop d;
  d.runProgram("PROBE.EXE", {"hook", (Desktop::binDir() / "TESTHOOK.DLL").string(), "DiscardButton2Hook", "HOOKER"});
  ASSERT_TRUE(d.waitUntil([&] { return d.velmar({"status"}).json()["hooks"].size() == 1; }));
  d.runProgram("PROBE.EXE", {"painter", "TARGET"});
  ASSERT_TRUE(d.waitUntil([&] { return d.hwndOf("TARGET") != 0; }));
  Area a = clientArea(d.hwndOf("TARGET"));
  std::string x = std::to_string(a.x + 40), y = std::to_string(a.y + 40);
  ASSERT_EQ(d.velmar({"click", x, y, "--button", "2"}).exitCode, 0);
  ASSERT_EQ(d.velmar({"click", x, y}).exitCode, 0);
  auto mouse = [&] {
    std::vector<unsigned long> got;
    for (auto [msg, mp1] : probeRecord(d, "TARGET"))
      if (msg != WM_PAINT && msg != WM_MOUSEMOVE) got.push_back(msg);
    return got;
  };
  ASSERT_TRUE(d.waitUntil([&] { return mouse().size() >= 3; }));
  // The hook kept the second button's messages from the program; the first's came through.
  EXPECT_EQ(mouse(), (std::vector<unsigned long>{WM_BUTTON1DOWN, WM_BUTTON1UP, WM_BUTTON1CLICK}));
}

TEST(Pointer, SystemAndLoadedPointersShowWhereTheyAreSetAndDrawn) {
  Desktop d;
  OwnWindow own(WinDefWindowProc);
  // The test's own pointer 1 (DRAWTEST.RC): 4 x 4, a black lower-left
  // quarter, the rest transparent.
  HPOINTER loaded = WinLoadPointer(HWND_DESKTOP, 0, 1);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(WinLoadPointer(HWND_DESKTOP, 0, 404), 0u);

  HPS hps = WinGetPS(own.client);
  RECTL all{0, 0, 50, 50};
  WinFillRect(hps, &all, CLR_RED);
  ASSERT_TRUE(WinDrawPointer(hps, 3, 3, loaded, DP_NORMAL));
  WinReleasePS(hps);
  ASSERT_TRUE(d.waitUntil([&] { return draws(d, own.client)["ops"].size() == 2; }));
  auto op = draws(d, own.client)["ops"][1];
  EXPECT_EQ(op["op"], "pointer");
  EXPECT_EQ(op["x"], 3);
  EXPECT_EQ(op["y"], 3);
  Area a = clientArea(own.frame);
  auto screen = shot(d, {"--no-pointer"});
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->at(a.x + 3, a.y + 3), 0x000000u);
  EXPECT_EQ(screen->at(a.x + 6, a.y + 6), 0xFF0000u);  // through the transparent part

  // The mouse pointer: the wait pointer, then the loaded one, at the mouse's place.
  ASSERT_EQ(d.velmar({"move", "900", "100"}).exitCode, 0);
  ASSERT_TRUE(WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE)));
  auto waiting = shot(d);
  ASSERT_TRUE(waiting);
  EXPECT_GT(pixelsOtherThan(*waiting, 890, 90, 20, 20, kBackground), 40);
  ASSERT_TRUE(WinSetPointer(HWND_DESKTOP, loaded));
  auto custom = shot(d);
  ASSERT_TRUE(custom);
  EXPECT_EQ(pixelsOtherThan(*custom, 880, 80, 40, 40, kBackground), 4);
  EXPECT_EQ(custom->at(900, 100), 0x000000u);
  EXPECT_FALSE(WinSetPointer(HWND_DESKTOP, 0x12345));
  EXPECT_TRUE(WinDestroyPointer(loaded));
  EXPECT_FALSE(WinDestroyPointer(loaded));
}

// Whether the frame's system menu shows its submenu open, by the desktop's copy.
bool systemMenuOpen(const Desktop& d, std::uint32_t frame) {
  auto items = d.velmar({"menu", std::to_string(frame)}).json();
  for (const auto& i : items)
    if (i["control"] == "sysmenu" && i["id"] == SC_SYSMENU) return i["open"].get<bool>();
  return false;
}

TEST(Mouse, TheSystemMenuIconOpensTheSystemMenuWhereItIsDrawn) {
  Desktop d;
  // A frame with a system menu and both buttons, in a program of its own.
  std::uint32_t hwnd = d.startSample("SysMenu");
  ASSERT_TRUE(hwnd);
  ASSERT_TRUE(d.waitUntil([&] { return frameOf(d, "SysMenu").visible; }));
  Frame f = frameOf(d, "SysMenu");
  int iconX = f.x + 4 + 10, iconY = f.y + f.cy - 4 - 10;
  auto before = shot(d, {"--no-pointer"});
  ASSERT_TRUE(before);
  // Below the icon, inside the frame, lies the client before the menu opens.
  int menuPixels = 0;
  auto countMenu = [&](const Canvas& c) {
    int n = 0;
    for (int y = iconY - 10 - 100; y < iconY - 10; ++y)
      for (int x = f.x + 4; x < f.x + 4 + 60; ++x) n += c.at(x, y) == velmar::draw::ui::kMenu;
    return n;
  };
  menuPixels = countMenu(*before);
  ASSERT_EQ(d.velmar({"click", std::to_string(iconX), std::to_string(iconY)}).exitCode, 0);
  ASSERT_TRUE(d.waitUntil([&] { return systemMenuOpen(d, hwnd); }));
  auto open = shot(d, {"--no-pointer"});
  ASSERT_TRUE(open);
  EXPECT_GT(countMenu(*open), menuPixels + 2000);

  // A second press on the icon closes it again, choosing nothing.
  ASSERT_EQ(d.velmar({"click", std::to_string(iconX), std::to_string(iconY)}).exitCode, 0);
  ASSERT_TRUE(d.waitUntil([&] { return !systemMenuOpen(d, hwnd); }));
  EXPECT_FALSE(frameOf(d, "SysMenu").minimized);

  // The maximize button asks for SC_MAXIMIZE, which the frame's default handling obeys.
  ASSERT_EQ(d.velmar({"click", std::to_string(f.x + f.cx - 4 - 10), std::to_string(f.y + f.cy - 4 - 10)}).exitCode, 0);
  EXPECT_TRUE(d.waitUntil([&] { return (*d.windowTitled("SysMenu"))["maximized"] == true; }));
}

TEST(Mouse, ClicksAndDragsAreCheckedForUsage) {
  Desktop d;
  EXPECT_EQ(d.velmar({"click", "10"}).exitCode, 2);
  EXPECT_EQ(d.velmar({"click", "10", "x"}).exitCode, 2);
  EXPECT_EQ(d.velmar({"click", "10", "10", "--button", "4"}).exitCode, 2);
  EXPECT_EQ(d.velmar({"drag", "1", "2", "3"}).exitCode, 2);
  EXPECT_EQ(d.velmar({"draws", "0x12345"}).exitCode, 1);
  EXPECT_EQ(d.velmar({"shot"}).exitCode, 2);
  EXPECT_EQ(d.velmar({"shot", (d.prefix() / "x.png").string(), "0x12345"}).exitCode, 1);
  // A file that cannot be written is reported, and nothing is left half-written.
  auto bad = d.prefix() / "no-such-folder" / "x.png";
  EXPECT_EQ(d.velmar({"shot", bad.string()}).exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(bad.string() + ".part"));
}
