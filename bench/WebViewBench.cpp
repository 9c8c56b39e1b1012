// The web viewer beside the X viewer, in the same run on the same desktop:
//
//  - a key typed in the page (a DevTools key event in headless Chromium)
//    until the program has its WM_CHAR, against a key sent to the X
//    viewer's window on a private Xvfb; the program is this process; and
//    the same as a person types, the X server's own keyboard (XTest) into
//    the focused window: the X viewer's, or Chromium's showing the page;
//  - a drag step (the desktop's mouse moving a window by its title bar)
//    until the page has drawn the window in its new place, against the
//    same until the X viewer's window shows it;
//  - the bytes the page is sent for a title bar's change, against a whole
//    frame's.
//
// Prints each figure beside its baseline and the ratio, with the goal.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Boost 1.74 uses std::exchange without including its header.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "BenchSupport.h"
#include "Browser.h"
#include "HostDisplay.h"
#include "client/Connection.h"
#include "velmar.h"

// Last: the X headers define names (None, Status) the others use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using bench::Clock;
using nlohmann::json;
constexpr int kKeyRounds = 200;
constexpr int kDragRounds = 60;
constexpr int kTitleRounds = 20;
constexpr int kWarmUp = 20;
constexpr int kScreenCy = 768;
constexpr unsigned kXKeycodeA = 30 + 8;  // the kernel's KEY_A, as X numbers it

std::string bin() {
  char buf[4096];
  long n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  buf[n > 0 ? n : 0] = 0;
  std::string self(buf);
  return self.substr(0, self.rfind('/'));
}

std::string output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

MRESULT EXPENTRY QuietProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

// Takes messages until the WM_CHAR of a press (or of a release).
void untilChar(HAB hab, bool release) {
  QMSG q;
  while (WinGetMsg(hab, &q, 0, 0, 0)) {
    bool keyUp = (SHORT1FROMMP(q.mp1) & KC_KEYUP) != 0;
    if (q.msg == WM_CHAR && keyUp == release) return;
    WinDispatchMsg(hab, &q);
  }
}

void sendHostKey(Display* x, Window viewer, bool press) {
  XEvent ev{};
  ev.xkey.type = press ? KeyPress : KeyRelease;
  ev.xkey.display = x;
  ev.xkey.window = viewer;
  ev.xkey.root = DefaultRootWindow(x);
  ev.xkey.keycode = kXKeycodeA;
  ev.xkey.same_screen = True;
  XSendEvent(x, viewer, True, press ? KeyPressMask : KeyReleaseMask, &ev);
  XFlush(x);
}

int pageKey(scenario::BrowserPage& page, bool press) {
  json params{{"type", press ? "keyDown" : "keyUp"}, {"code", "KeyA"}, {"key", "a"}};
  if (press) params["text"] = "a";
  return page.post("Input.dispatchKeyEvent", params);
}

HWND windowTitled(const char* title) {
  std::vector<char> block(4 + 100 * 256);
  auto* p = reinterpret_cast<PSWBLOCK>(block.data());
  ULONG n = WinQuerySwitchList(0, p, static_cast<ULONG>(block.size()));
  for (ULONG i = 0; i < n; ++i)
    if (std::string(p->aswentry[i].swctl.szSwtitle) == title) return p->aswentry[i].swctl.hwnd;
  return 0;
}

void inject(velmar::client::Connection* c, std::uint32_t key, std::uint32_t action, int x, int y) {
  velmar::protocol::InjectInput req;
  req.events = {{velmar::protocol::kMouse, key, action, x, y}};
  c->start(req, nullptr);
}

// One pixel of the X viewer's window, top-left origin.
unsigned long xPixel(Display* x, Window w, int px, int py) {
  XImage* img = XGetImage(x, w, px, py, 1, 1, AllPlanes, ZPixmap);
  if (!img) return ~0ul;
  unsigned long v = XGetPixel(img, 0, 0) & 0xFFFFFF;
  XDestroyImage(img);
  return v;
}

// A script that resolves once the canvas's pixel at (x, y) is (or is not) `rgb`.
std::string pagePixelIs(int x, int y, unsigned long rgb, bool is) {
  return "new Promise((done) => { const c = document.querySelector('canvas').getContext('2d');"
         " const check = () => { const d = c.getImageData(" + std::to_string(x) + ", " + std::to_string(y) +
         ", 1, 1).data; const v = (d[0] << 16) | (d[1] << 8) | d[2];"
         " if ((v === " + std::to_string(rgb) + ") === " + (is ? "true" : "false") +
         ") { removeEventListener('velmarframe', check); done(true); } };"
         " addEventListener('velmarframe', check); check(); })";
}

struct Url {
  std::string host, port, token;
};

Url parseUrl(const std::string& url) {
  auto hostAt = url.find("//") + 2, portAt = url.rfind(':') + 1, slash = url.find('/', portAt);
  return {url.substr(hostAt, portAt - 1 - hostAt), url.substr(portAt, slash - portAt), url.substr(url.find('#') + 1)};
}

}  // namespace

int main() {
  if (!scenario::HostDisplay::available() || !scenario::Browser::program()) {
    std::fprintf(stderr, "webview_bench: Xvfb and chromium are needed (scripts/setup installs them)\n");
    return 1;
  }
  scenario::HostDisplay display;
  if (!display.ok()) return 1;
  char templ[] = "/tmp/vlm-wbench-XXXXXX";
  if (!::mkdtemp(templ)) return 1;
  ::setenv("VELMAR_PREFIX", templ, 1);
  std::string velmar = bin() + "/velmar";
  if (std::system((velmar + " up >/dev/null && " + velmar + " run SAMPLE.EXE --title Dragged >/dev/null").c_str()) != 0)
    return 1;
  json xview = json::parse(output(velmar + " view"), nullptr, false);
  json web = json::parse(output(velmar + " view --web"), nullptr, false);
  if (!xview.is_object() || !web.is_object()) return 1;
  Window viewer = xview["window"].get<unsigned long>();
  std::string url = web["url"];
  Display* x = XOpenDisplay(nullptr);
  scenario::Browser browser(std::string(templ) + "/browser");
  if (!x || !browser.ok()) {
    std::fprintf(stderr, "webview_bench: %s\n", browser.failure().c_str());
    return 1;
  }
  auto page = browser.open(url);
  if (!page || !page->waitFor("window.velmarFrames > 0")) return 1;

  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  HWND dragged = 0;
  for (int i = 0; i < 2000 && !dragged; ++i, ::usleep(5000)) dragged = windowTitled("Dragged");
  if (!dragged) return 1;

  // ---- a key, each way in turn -------------------------------------------------
  WinRegisterClass(hab, "BenchWindow", QuietProc, 0, 0);
  HWND mine = WinCreateWindow(HWND_DESKTOP, "BenchWindow", "Typist", WS_VISIBLE, 0, 0, 100, 100, 0, HWND_TOP, 1,
                              nullptr, nullptr);
  WinSetFocus(HWND_DESKTOP, mine);
  std::vector<double> keyX, keyWeb;
  for (int i = 0; i < kKeyRounds + kWarmUp; ++i) {
    auto t0 = Clock::now();
    sendHostKey(x, viewer, true);
    untilChar(hab, false);
    auto t1 = Clock::now();
    sendHostKey(x, viewer, false);
    untilChar(hab, true);
    auto t2 = Clock::now();
    int down = pageKey(*page, true);
    untilChar(hab, false);
    auto t3 = Clock::now();
    int up = pageKey(*page, false);
    untilChar(hab, true);
    page->answer(down);
    page->answer(up);
    if (i < kWarmUp) continue;
    keyX.push_back(bench::micros(t1 - t0));
    keyWeb.push_back(bench::micros(t3 - t2));
  }

  // ---- the same key from a WebSocket client of our own: the web viewer's part
  Url where = parseUrl(url);
  namespace asio = boost::asio;
  namespace beast = boost::beast;
  asio::io_context io;
  auto openSocket = [&](beast::websocket::stream<asio::ip::tcp::socket>& ws) {
    ws.next_layer().connect({asio::ip::make_address(where.host), static_cast<unsigned short>(std::stoi(where.port))});
    ws.next_layer().set_option(asio::ip::tcp::no_delay(true));
    ws.read_message_max(64 * 1024 * 1024);
    ws.handshake(where.host + ":" + where.port, "/socket?token=" + where.token);
    ws.text(true);
  };
  std::vector<double> keyRaw;
  {
    beast::websocket::stream<asio::ip::tcp::socket> typist(io);
    openSocket(typist);
    WinSetFocus(HWND_DESKTOP, mine);
    for (int i = 0; i < kKeyRounds + kWarmUp; ++i) {
      auto t0 = Clock::now();
      typist.write(asio::buffer(std::string("key down KeyA")));
      untilChar(hab, false);
      auto t1 = Clock::now();
      typist.write(asio::buffer(std::string("key up KeyA")));
      untilChar(hab, true);
      if (i >= kWarmUp) keyRaw.push_back(bench::micros(t1 - t0));
    }
  }

  // ---- a key as a person types it: the X server's own keyboard (XTest),
  // into the focused window, the X viewer's or a Chromium window's on the
  // same display showing the page.
  std::vector<double> typedX, typedWeb;
  {
  // Closed before the drag: its window would cover the X viewer's.
  scenario::Browser onDisplay(std::string(templ) + "/browser-x", true);
  auto shown = onDisplay.ok() ? onDisplay.open(url) : nullptr;
  Window chromium = 0;
  if (shown && shown->waitFor("window.velmarFrames > 0")) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0, largest = 0;
    XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count; ++i) {
      XClassHint cls{};
      XWindowAttributes attrs{};
      if (!XGetWindowAttributes(x, children[i], &attrs) || attrs.map_state != IsViewable) continue;
      if (!XGetClassHint(x, children[i], &cls)) continue;
      bool isChromium = std::string(cls.res_class ? cls.res_class : "").find("hromium") != std::string::npos;
      XFree(cls.res_name);
      XFree(cls.res_class);
      unsigned area = static_cast<unsigned>(attrs.width * attrs.height);
      if (isChromium && area > largest) {
        largest = area;
        chromium = children[i];
      }
    }
    XFree(children);
  }
  // The page must have the keyboard: a key the X server sends it shows in
  // its script before any is timed, or this part is left out.
  auto pageTakesKeys = [&] {
    if (!chromium) return false;
    shown->evaluate("addEventListener('keydown', (e) => { window.typedCode = e.code; }, true), true");
    XSetInputFocus(x, chromium, RevertToParent, CurrentTime);
    XSync(x, False);
    shown->call("Page.bringToFront");
    for (int i = 0; i < 20; ++i) {
      XTestFakeKeyEvent(x, kXKeycodeA, True, 0);
      XTestFakeKeyEvent(x, kXKeycodeA, False, 0);
      XFlush(x);
      if (shown->waitFor("window.typedCode === 'KeyA'", std::chrono::milliseconds(250))) return true;
    }
    return false;
  };
  if (pageTakesKeys()) {
    // The keys that tried the page went to the desktop: this window takes them first.
    WinSetFocus(HWND_DESKTOP, mine);
    ::usleep(300000);
    QMSG q;
    while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
    for (int block = 0; block < 6; ++block) {
      bool web = block % 2 == 1;
      XSetInputFocus(x, web ? chromium : viewer, RevertToParent, CurrentTime);
      XSync(x, False);
      ::usleep(200000);  // the focus has settled on the host and in the page
      for (int i = 0; i < kKeyRounds / 3 + kWarmUp; ++i) {
        auto t0 = Clock::now();
        XTestFakeKeyEvent(x, kXKeycodeA, True, 0);
        XFlush(x);
        untilChar(hab, false);
        auto t1 = Clock::now();
        XTestFakeKeyEvent(x, kXKeycodeA, False, 0);
        XFlush(x);
        untilChar(hab, true);
        if (i >= kWarmUp) (web ? typedWeb : typedX).push_back(bench::micros(t1 - t0));
      }
    }
  }
  }
  WinDestroyWindow(mine);

  // ---- a drag step, until each viewer shows it ------------------------------------
  SWP swp{};
  WinQueryWindowPos(dragged, &swp);
  // A point of the title bar to hold, and a point 4 pixels left of the
  // frame: the desktop's background until the frame moves 8 pixels left.
  auto* c = velmar::client::Connection::get();
  int holdX = swp.x + swp.cx / 3, holdY = swp.y + swp.cy - 14;
  int probeX = swp.x - 4, probeY = kScreenCy - 1 - (swp.y + swp.cy / 2);
  ::usleep(300000);  // both viewers up to date
  unsigned long background = xPixel(x, viewer, probeX, probeY);
  inject(c, 0, velmar::protocol::kMouseMove, holdX, holdY);
  inject(c, 1, 0, holdX, holdY);
  std::vector<double> dragX, dragWeb;
  // Waits until the X viewer shows the frame moved left (or back).
  auto xShows = [&](bool left) {
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (((xPixel(x, viewer, probeX, probeY) == background) == left) && Clock::now() < deadline) {
    }
  };
  auto askPage = [&](bool left) {
    return page->post("Runtime.evaluate", {{"expression", pagePixelIs(probeX, probeY, background, !left)},
                                           {"awaitPromise", true}, {"returnByValue", true}});
  };
  // Each viewer measures steps both ways; a step starts once both show the last.
  for (int i = 0; i < 4 * (kDragRounds + kWarmUp) / 2; ++i) {
    bool left = i % 2 == 0, webTurn = (i / 2) % 2 == 1;
    int request = webTurn ? askPage(left) : -1;
    // Both viewers idle, each with its frame request waiting at the desktop,
    // as when a person starts to drag: the step does not meet a frame interval.
    ::usleep(40000);
    auto t0 = Clock::now();
    inject(c, 0, velmar::protocol::kMouseMove, left ? holdX - 8 : holdX, holdY);
    if (webTurn) page->answer(request);
    else xShows(left);
    double us = bench::micros(Clock::now() - t0);
    if (webTurn) xShows(left);
    else page->answer(askPage(left));
    if (i >= 2 * kWarmUp) (webTurn ? dragWeb : dragX).push_back(us);
  }
  inject(c, 1, 2, holdX, holdY);

  // ---- the bytes of a title bar's change ---------------------------------------------
  beast::websocket::stream<asio::ip::tcp::socket> ws(io);
  openSocket(ws);
  auto nextFrameBytes = [&] {
    beast::flat_buffer buffer;
    ws.read(buffer);
    ws.text(true);
    ws.write(asio::buffer(std::string("drawn")));
    return static_cast<double>(buffer.size());
  };
  double full = nextFrameBytes();
  std::vector<double> titleBytes;
  char hwnd[32];
  std::snprintf(hwnd, sizeof hwnd, "%u", static_cast<unsigned>(dragged));
  for (int i = 0; i < kTitleRounds; ++i) {
    std::string title = i % 2 ? "Dragged" : "Dragged, renamed";
    if (std::system((velmar + " run --wait PROBE.EXE set-text " + hwnd + " '" + title + "' >/dev/null").c_str()) != 0)
      return 1;
    titleBytes.push_back(nextFrameBytes());
  }

  // What the DevTools protocol itself costs: a script's answer and nothing more.
  std::vector<double> devtools;
  for (int i = 0; i < 100; ++i) {
    auto t0 = Clock::now();
    page->evaluate("1");
    devtools.push_back(bench::micros(Clock::now() - t0));
  }

  double kx = bench::median(keyX), kw = bench::median(keyWeb);
  double dx = bench::median(dragX), dw = bench::median(dragWeb);
  double tb = bench::median(titleBytes);
  std::printf("key to WM_CHAR, through the X viewer under Xvfb   %9.1f us (baseline)\n", kx);
  std::printf("key to WM_CHAR, typed in the page in Chromium     %9.1f us  ratio %.2f (goal <= 1.5)\n", kw, kw / kx);
  std::printf("  of which the web viewer's part (a WebSocket client of our own: %.1f us, ratio %.2f); the rest is\n"
              "  the browser's way from a DevTools key event to the page's script and its WebSocket\n",
              bench::median(keyRaw), bench::median(keyRaw) / kx);
  if (!typedX.empty() && !typedWeb.empty()) {
    double tx = bench::median(typedX), tw = bench::median(typedWeb);
    std::printf("key by XTest to WM_CHAR, into the X viewer          %9.1f us (baseline)\n", tx);
    std::printf("key by XTest to WM_CHAR, into Chromium on Xvfb      %9.1f us  ratio %.2f (goal <= 1.5)\n", tw,
                tw / tx);
  } else {
    std::printf("key through the X server's keyboard: not measured (Chromium did not open a window on Xvfb)\n");
  }
  std::printf("drag step until the X viewer shows it             %9.1f us (baseline)\n", dx);
  std::printf("drag step until the page has drawn it             %9.1f us  ratio %.2f (goal <= 1.5)\n", dw, dw / dx);
  std::printf("  a DevTools round trip (a script's answer), which the page's drag figure includes: %.1f us\n",
              bench::median(devtools));
  std::printf("bytes sent for a whole frame                      %9.0f (baseline)\n", full);
  std::printf("bytes sent for a title bar's change               %9.0f     ratio 1/%.0f (goal <= 1/50)\n", tb,
              tb > 0 ? full / tb : 0.0);
  std::printf("medians of %d keys, %d drag steps each way and %d title changes\n", kKeyRounds, kDragRounds,
              kTitleRounds);
  page.reset();
  WinDestroyMsgQueue(hmq);
  XCloseDisplay(x);
  std::system((velmar + " down >/dev/null").c_str());
  std::system((std::string("rm -rf ") + templ).c_str());
  return 0;
}
