// The web viewer beside the X viewer, in the same rounds on the same desktop:
//
//  - a key typed in the page (a DevTools key event in headless Chromium)
//    until the program has its WM_CHAR, against a key sent to the X
//    viewer's window on a private Xvfb; the program is this process; and
//    the same as a person types, the X server's own keyboard (XTest) into
//    the focused window: the X viewer's, or Chromium's showing the page;
//  - a drag step (the desktop's button held on a window's title bar, the
//    mouse moved in the page) until the page has drawn the window in its
//    new place, against the same move sent to the X viewer's window until
//    that window shows it;
//  - the bytes the page is sent for a title bar's change, against a whole
//    frame's.
//
// Beside each key and move, the browser alone: a page of nothing but a
// WebSocket, served over HTTP from 127.0.0.1 as the viewer's page is, whose
// handlers send one frame to a socket of this program's, timed from the
// same injection to the frame's arrival. That much of the web path is the
// browser's, whatever the page and the viewer do; the rest (the web path
// less the browser alone) is ours.
//
// Each figure is printed for a person and as a JSON line (bench::emit): the
// median of the rounds' own ratios, with their range and the goal.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Boost 1.74 uses std::exchange without including its header.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "BenchSupport.h"
#include "Browser.h"
#include "HostDisplay.h"
#include "client/connection/Connection.h"
#include "velmar.h"

// Last: the X headers define names (None, Status) the others use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;
using bench::Clock;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr int kKeyRounds = 200;
constexpr int kTypedCycles = 3;  // blocks of keys by XTest into each window in turn
constexpr int kTypedPerBlock = 60;
constexpr int kDragRounds = 60;
constexpr int kTitleRounds = 20;
constexpr int kWarmUp = 20;
constexpr int kScreenCy = 768;
constexpr unsigned kXKeycodeA = 30 + 8;  // the kernel's KEY_A, as X numbers it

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

// Every message that has come, dispatched: keys that tried a window are not
// taken for a timed one.
void drain(HAB hab) {
  QMSG q;
  while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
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

// The mouse moved over the X viewer's window with the first button held, at
// (px, py) of the window, top-left origin.
void sendHostMotion(Display* x, Window viewer, int px, int py) {
  XEvent ev{};
  ev.xmotion.type = MotionNotify;
  ev.xmotion.display = x;
  ev.xmotion.window = viewer;
  ev.xmotion.root = DefaultRootWindow(x);
  ev.xmotion.x = px;
  ev.xmotion.y = py;
  ev.xmotion.state = Button1Mask;
  ev.xmotion.same_screen = True;
  XSendEvent(x, viewer, True, PointerMotionMask | ButtonMotionMask, &ev);
  XFlush(x);
}

int pageKey(scenario::BrowserPage& page, bool press) {
  json params{{"type", press ? "keyDown" : "keyUp"}, {"code", "KeyA"}, {"key", "a"}};
  if (press) params["text"] = "a";
  return page.post("Input.dispatchKeyEvent", params);
}

// The mouse moved in the page to (px, py), top-left origin.
int pageMove(scenario::BrowserPage& page, int px, int py) {
  return page.post("Input.dispatchMouseEvent", {{"type", "mouseMoved"}, {"x", px}, {"y", py}, {"button", "none"},
                                               {"buttons", 0}});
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

// The browser alone: the least a page can do with a key or a move, one
// WebSocket frame from its handler, registered as the viewer's page
// registers its own (keys on the window, before anything else sees them;
// moves by the same event).
constexpr const char* kBarePage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>The browser alone</title></head>
<body style="margin: 0"><div id="area" tabindex="0" style="width: 1024px; height: 768px; outline: none"></div>
<script>
"use strict";
const socket = new WebSocket("ws://" + location.host + "/socket");
socket.binaryType = "arraybuffer";
socket.onopen = () => { window.bareOpen = true; document.getElementById("area").focus(); };
socket.onmessage = () => send("got");
const send = (text) => { if (socket.readyState === WebSocket.OPEN) socket.send(text); };
addEventListener("keydown", (e) => { e.preventDefault(); send("key down " + e.code); }, true);
addEventListener("keyup", (e) => { e.preventDefault(); send("key up " + e.code); }, true);
const rawMoves = "onpointerrawupdate" in window;
addEventListener(rawMoves ? "pointerrawupdate" : "mousemove", (e) => send("move " + e.clientX + " " + e.clientY));
</script></body></html>
)";

// Serves the bare page on 127.0.0.1 and takes its WebSockets; a thread for
// each connection reads its frames and stamps each as it arrives, so that
// handing it to the timing thread costs the figure nothing. Once told a
// frame's size, it answers each move at once with a binary message of that
// size, which the page acknowledges: the browser's part of a drag step both
// ways, the move in and the screen's change out.
class BareSocket {
 public:
  BareSocket() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    std::thread([this] { acceptAll(); }).detach();
  }
  void answerMovesWith(std::size_t bytes) { answer_ = bytes; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/"; }
  std::uint64_t frames() {
    std::lock_guard<std::mutex> hold(lock_);
    return arrivals_.size();
  }
  // When the frame after the first `seen` came; nullopt if none comes in time.
  std::optional<Clock::time_point> arrivalAfter(std::uint64_t seen, std::chrono::milliseconds timeout = 2s) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!came_.wait_for(hold, timeout, [&] { return arrivals_.size() > seen; })) return std::nullopt;
    return arrivals_[seen];
  }

 private:
  void acceptAll() {
    for (;;) {
      tcp::socket s(io_);
      beast::error_code ec;
      acceptor_.accept(s, ec);
      if (ec) return;
      s.set_option(tcp::no_delay(true), ec);
      std::thread([this, s = std::move(s)]() mutable { serve(std::move(s)); }).detach();
    }
  }

  void serve(tcp::socket s) {
    beast::flat_buffer buffer;
    beast::error_code ec;
    for (;;) {
      http::request<http::string_body> req;
      http::read(s, buffer, req, ec);
      if (ec) return;
      if (websocket::is_upgrade(req)) {
        websocket::stream<tcp::socket> ws(std::move(s));
        ws.accept(req, ec);
        for (beast::flat_buffer frame; !ec; frame.clear()) {
          ws.read(frame, ec);
          auto at = Clock::now();
          if (ec) return;
          {
            std::lock_guard<std::mutex> hold(lock_);
            arrivals_.push_back(at);
            came_.notify_all();
          }
          std::size_t answer = answer_;
          if (answer > 0 && beast::buffers_to_string(frame.data()).rfind("move", 0) == 0) {
            std::vector<std::uint8_t> screen(answer, 0x80);
            ws.binary(true);
            ws.write(asio::buffer(screen), ec);
          }
        }
        return;
      }
      bool page = req.target() == "/";
      http::response<http::string_body> res(page ? http::status::ok : http::status::not_found, req.version());
      res.set(http::field::content_type, page ? "text/html; charset=utf-8" : "text/plain");
      res.set(http::field::cache_control, "no-store");
      res.body() = page ? kBarePage : "Not found.\n";
      res.keep_alive(req.keep_alive());
      res.prepare_payload();
      http::write(s, res, ec);
      if (ec || !res.keep_alive()) return;
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::mutex lock_;
  std::condition_variable came_;
  std::vector<Clock::time_point> arrivals_;
  std::atomic<std::size_t> answer_{0};
};

// The bare page's frame for one injection: from `inject` (which posts the
// DevTools command, or types by XTest) to the frame's arrival; -1 if none came.
// With `nth`, the nth frame from the page after the injection.
template <class F>
double toBareFrame(BareSocket& bare, F&& injectOne, std::uint64_t nth = 1) {
  std::uint64_t seen = bare.frames();
  auto t0 = Clock::now();
  injectOne();
  auto at = bare.arrivalAfter(seen + nth - 1);
  return at ? bench::micros(*at - t0) : -1;
}

// Round by round: the web path less the browser alone.
std::vector<double> less(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) out.push_back(a[i] - b[i]);
  return out;
}

// Our part of a path: the web path less the browser alone, when the browser
// alone is the shorter; else the bare page is no floor under this path, and
// that is said instead of a difference that means nothing.
void emitOurs(const char* figure, const char* baseline, const std::vector<double>& web,
              const std::vector<double>& alone, const std::vector<double>& x) {
  if (bench::median(alone) < bench::median(web)) {
    bench::emit(bench::figureOf(figure, baseline, less(web, alone), x, 0));
    return;
  }
  std::printf("%s: not told apart (the bare page's frame, %.1f us, comes later than the whole web path, %.1f us)\n",
              figure, bench::median(alone), bench::median(web));
}

// Chromium's largest window shown on the display.
Window chromiumWindow(Display* x) {
  Window root = 0, parent = 0, *children = nullptr, found = 0;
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
      found = children[i];
    }
  }
  XFree(children);
  return found;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "webview_bench: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main() {
  if (!scenario::HostDisplay::available() || !scenario::Browser::program())
    return fail("Xvfb and chromium are needed (scripts/setup installs them)");
  scenario::HostDisplay display;
  if (!display.ok()) return fail("Xvfb did not start");
  char templ[] = "/tmp/vlm-wbench-XXXXXX";
  if (!::mkdtemp(templ)) return 1;
  ::setenv("VELMAR_PREFIX", templ, 1);
  std::string velmar = bench::binDir() + "/velmar";
  if (std::system((velmar + " up >/dev/null && " + velmar + " run SAMPLE.EXE --title Dragged >/dev/null").c_str()) != 0)
    return fail("the desktop did not start");
  json xview = json::parse(output(velmar + " view"), nullptr, false);
  json web = json::parse(output(velmar + " view --web"), nullptr, false);
  if (!xview.is_object() || !web.is_object()) return fail("a viewer did not start");
  Window viewer = xview["window"].get<unsigned long>();
  std::string url = web["url"];
  Display* x = XOpenDisplay(nullptr);
  scenario::Browser browser(std::string(templ) + "/browser");
  if (!x || !browser.ok()) return fail(browser.failure());
  auto page = browser.open(url);
  if (!page || !page->waitFor("window.velmarFrames > 0")) return fail("the page did not show the desktop");
  // Lives to the end of the run: its threads wait on its sockets.
  auto* bare = new BareSocket;
  // In a browser of its own: a tab in the same window would leave the
  // viewer's in the background, where the browser holds its moves back.
  scenario::Browser bareBrowser(std::string(templ) + "/browser-bare");
  auto barePage = bareBrowser.ok() ? bareBrowser.open(bare->url()) : nullptr;
  if (!barePage || !barePage->waitFor("window.bareOpen === true")) return fail("the bare page did not connect");

  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  HWND dragged = 0;
  for (int i = 0; i < 2000 && !dragged; ++i, ::usleep(5000)) dragged = windowTitled("Dragged");
  if (!dragged) return fail("SAMPLE.EXE's window did not come");

  // ---- a key, each way in turn -------------------------------------------------
  Url where = parseUrl(url);
  asio::io_context io;
  auto openSocket = [&](websocket::stream<tcp::socket>& ws) {
    ws.next_layer().connect({asio::ip::make_address(where.host), static_cast<unsigned short>(std::stoi(where.port))});
    ws.next_layer().set_option(tcp::no_delay(true));
    ws.read_message_max(64 * 1024 * 1024);
    ws.handshake(where.host + ":" + where.port, "/socket?token=" + where.token);
    ws.text(true);
  };
  WinRegisterClass(hab, "BenchWindow", QuietProc, 0, 0);
  HWND mine = WinCreateWindow(HWND_DESKTOP, "BenchWindow", "Typist", WS_VISIBLE, 0, 0, 100, 100, 0, HWND_TOP, 1,
                              nullptr, nullptr);
  WinSetFocus(HWND_DESKTOP, mine);
  // The same key from a WebSocket client of ours: the web viewer's own part.
  websocket::stream<tcp::socket> typist(io);
  openSocket(typist);
  std::vector<double> keyX, keyWeb, keyBare, keyRaw;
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

    int bareDown = -1, bareUp = -1;
    double alone = toBareFrame(*bare, [&] { bareDown = pageKey(*barePage, true); });
    toBareFrame(*bare, [&] { bareUp = pageKey(*barePage, false); });
    barePage->answer(bareDown);
    barePage->answer(bareUp);
    if (alone < 0) return fail("the bare page sent no frame for a key");

    auto t4 = Clock::now();
    typist.write(asio::buffer(std::string("key down KeyA")));
    untilChar(hab, false);
    auto t5 = Clock::now();
    typist.write(asio::buffer(std::string("key up KeyA")));
    untilChar(hab, true);
    if (i < kWarmUp) continue;
    keyX.push_back(bench::micros(t1 - t0));
    keyWeb.push_back(bench::micros(t3 - t2));
    keyBare.push_back(alone);
    keyRaw.push_back(bench::micros(t5 - t4));
  }
  beast::error_code closed;
  typist.close(websocket::close_code::normal, closed);

  // ---- a key as a person types it: the X server's own keyboard (XTest),
  // into the focused window, the X viewer's or a Chromium window's on the
  // same display showing the page (or the bare page, in another tab).
  std::vector<double> typedX, typedWeb, typedBare;
  std::string typedMissing;
  {
    // Closed before the drag: its window would cover the X viewer's.
    scenario::Browser onDisplay(std::string(templ) + "/browser-x", true);
    auto shown = onDisplay.ok() ? onDisplay.open(url) : nullptr;
    auto shownBare = shown ? onDisplay.open(bare->url()) : nullptr;
    Window chromium = 0;
    if (shown && shownBare && shown->waitFor("window.velmarFrames > 0") && shownBare->waitFor("window.bareOpen === true"))
      chromium = chromiumWindow(x);
    if (shown) shown->evaluate("addEventListener('keydown', (e) => { window.typedCode = e.code; }, true), true");
    // Focus on the window that is to take the keys, and in Chromium's the
    // tab brought to the front, as the tab a person types into is (a tab
    // left behind another that was opened later takes its keys a good deal
    // later); a key the X server sends must show there before any is timed.
    auto focus = [&](int target) {
      if (target == 0) {
        XSetInputFocus(x, viewer, RevertToParent, CurrentTime);
        XSync(x, False);
        return true;
      }
      scenario::BrowserPage& tab = target == 1 ? *shown : *shownBare;
      tab.call("Page.bringToFront");
      XSetInputFocus(x, chromium, RevertToParent, CurrentTime);
      XSync(x, False);
      if (target == 1) shown->evaluate("window.typedCode = null, true");
      for (int i = 0; i < 20; ++i) {
        std::uint64_t seen = bare->frames();
        XTestFakeKeyEvent(x, kXKeycodeA, True, 0);
        XTestFakeKeyEvent(x, kXKeycodeA, False, 0);
        XFlush(x);
        bool took = target == 1 ? shown->waitFor("window.typedCode === 'KeyA'", 250ms)
                                : bare->arrivalAfter(seen, 250ms).has_value();
        if (took) return true;
      }
      return false;
    };
    for (int block = 0; chromium && block < 3 * kTypedCycles; ++block) {
      int target = block % 3;
      if (!focus(target)) {
        typedMissing = target == 1 ? "the page in Chromium's window did not take the X server's keys"
                                   : "the bare page in Chromium's window did not take the X server's keys";
        break;
      }
      ::usleep(200000);  // the focus has settled on the host and in the page; the trial keys are in
      drain(hab);
      for (int i = 0; i < kTypedPerBlock + kWarmUp; ++i) {
        auto press = [&](bool down) {
          XTestFakeKeyEvent(x, kXKeycodeA, down ? True : False, 0);
          XFlush(x);
        };
        double us;
        if (target == 2) {
          us = toBareFrame(*bare, [&] { press(true); });
          toBareFrame(*bare, [&] { press(false); });
        } else {
          auto t0 = Clock::now();
          press(true);
          untilChar(hab, false);
          us = bench::micros(Clock::now() - t0);
          press(false);
          untilChar(hab, true);
        }
        if (i >= kWarmUp) (target == 0 ? typedX : target == 1 ? typedWeb : typedBare).push_back(us);
      }
    }
    if (!chromium) typedMissing = "Chromium did not open a window on Xvfb";
    if (!typedMissing.empty()) typedX.clear(), typedWeb.clear(), typedBare.clear();
  }
  WinDestroyWindow(mine);

  // ---- a drag step, until each viewer shows it ------------------------------------
  SWP swp{};
  WinQueryWindowPos(dragged, &swp);
  // A point of the title bar to hold, and a point 4 pixels left of the
  // frame: the desktop's background until the frame moves 8 pixels left.
  auto* c = velmar::client::Connection::get();
  int holdX = swp.x + swp.cx / 3, holdY = swp.y + swp.cy - 14;
  int holdRow = kScreenCy - 1 - holdY;  // the same point in the viewers, top-left origin
  int probeX = swp.x - 4, probeY = kScreenCy - 1 - (swp.y + swp.cy / 2);
  ::usleep(300000);  // both viewers up to date
  unsigned long background = xPixel(x, viewer, probeX, probeY);
  inject(c, 0, velmar::protocol::kMouseMove, holdX, holdY);
  inject(c, 1, 0, holdX, holdY);
  std::vector<double> dragX, dragWeb, dragBare, dragBareBack, stepBytes;
  // The size of the page's frames, for the bare page's answer of the same size.
  page->evaluate("{ const drawFrame = socket.onmessage; socket.onmessage = (e) => {"
                 " if (e.data instanceof ArrayBuffer) window.frameBytes = e.data.byteLength; drawFrame(e); }; } true");
  // Waits until the X viewer shows the frame moved left (or back).
  auto xShows = [&](bool left) {
    auto deadline = Clock::now() + 5s;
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
    int to = left ? holdX - 8 : holdX;
    // Both viewers idle, each with its frame request waiting at the desktop,
    // as when a person starts to drag: the step does not meet a frame interval.
    ::usleep(40000);
    auto t0 = Clock::now();
    int move = -1;
    if (webTurn) {
      // The watch goes after the move: a script the page is still to answer
      // holds back the page's input. It looks at the canvas at once too, so
      // a frame drawn before it starts is seen.
      move = pageMove(*page, to, holdRow);
      page->answer(askPage(left));
    } else {
      sendHostMotion(x, viewer, to, holdRow);
      xShows(left);
    }
    double us = bench::micros(Clock::now() - t0);
    if (webTurn) {
      page->answer(move);
      xShows(left);
    } else {
      page->answer(askPage(left));
    }
    bool counted = i >= 2 * kWarmUp;
    if (counted) (webTurn ? dragWeb : dragX).push_back(us);
    if (webTurn) {
      // The same move in the bare page, after the same rest.
      ::usleep(40000);
      int bareMove = -1;
      double alone = toBareFrame(*bare, [&] { bareMove = pageMove(*barePage, to, holdRow); });
      barePage->answer(bareMove);
      if (alone < 0) return fail("the bare page sent no frame for a move");
      if (counted) dragBare.push_back(alone);
      // And with the step's frame back: the move, a message of the size the
      // page was just sent, and the page's word that it has it.
      json frameBytes = page->evaluate("window.frameBytes");
      if (!frameBytes.is_number()) return fail("the page was sent no frame for a step");
      if (counted) stepBytes.push_back(frameBytes.get<double>());
      bare->answerMovesWith(frameBytes.get<std::size_t>());
      ::usleep(40000);
      double both = toBareFrame(*bare, [&] { bareMove = pageMove(*barePage, to, holdRow + 1); }, 2);
      barePage->answer(bareMove);
      bare->answerMovesWith(0);
      if (both < 0) return fail("the bare page did not answer the frame of a move");
      if (counted) dragBareBack.push_back(both);
    }
  }
  inject(c, 1, 2, holdX, holdY);

  // ---- the bytes of a title bar's change ---------------------------------------------
  websocket::stream<tcp::socket> ws(io);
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
      return fail("PROBE.EXE could not set the title");
    titleBytes.push_back(nextFrameBytes());
  }

  // A whole screen's first frame, as a page that opens its socket gets it:
  // from the socket's opening until the page has drawn it (the page's own
  // drawing, its word that it has drawn held back from its own socket).
  std::vector<double> firstFrame, firstBytes;
  for (int i = 0; i < 10; ++i) {
    json took = page->evaluate(
        "new Promise((done) => { const s = new WebSocket('ws://' + location.host + '/socket');"
        " s.binaryType = 'arraybuffer'; let t0 = 0; s.onopen = () => { t0 = performance.now(); };"
        " s.onmessage = (e) => { const keep = send; send = () => {}; draw(e.data); send = keep;"
        " const t = performance.now() - t0; s.close(); done([t * 1000, e.data.byteLength]); }; })");
    if (!took.is_array()) return fail("the page got no first frame from a socket of its own");
    firstFrame.push_back(took[0].get<double>());
    firstBytes.push_back(took[1].get<double>());
  }

  // What the DevTools protocol itself costs: a script's answer and nothing more.
  std::vector<double> devtools;
  for (int i = 0; i < 100; ++i) {
    auto t0 = Clock::now();
    page->evaluate("1");
    devtools.push_back(bench::micros(Clock::now() - t0));
  }

  const char* xKey = "the same key sent to the X viewer's window";
  bench::emit(bench::figureOf("key typed in the page (DevTools) to WM_CHAR", xKey, keyWeb, keyX, 1.5));
  bench::emit(bench::figureOf("  the browser alone: that key to a bare page's frame", xKey, keyBare, keyX, 0));
  emitOurs("  ours: the page's key less the browser alone", xKey, keyWeb, keyBare, keyX);
  bench::emit(bench::figureOf("  the web viewer's part: a key from a socket of ours", xKey, keyRaw, keyX, 0));
  bench::emit(bench::figureOf("key typed in the page (DevTools) to WM_CHAR",
                              "the browser alone: that key to a bare page's frame", keyWeb, keyBare, 0));
  if (typedMissing.empty()) {
    const char* xTyped = "the same key by XTest into the X viewer";
    bench::emit(bench::figureOf("key by XTest into the page in Chromium to WM_CHAR", xTyped, typedWeb, typedX, 1.5));
    bench::emit(bench::figureOf("  the browser alone: that key to a bare page's frame", xTyped, typedBare, typedX, 0));
    emitOurs("  ours: the page's key less the browser alone", xTyped, typedWeb, typedBare, typedX);
    bench::emit(bench::figureOf("key by XTest into the page in Chromium to WM_CHAR",
                                "the browser alone: that key to a bare page's frame", typedWeb, typedBare, 0));
  } else {
    std::printf("key through the X server's keyboard: not measured (%s)\n", typedMissing.c_str());
  }
  const char* xDrag = "the same move sent to the X viewer, until it shows it";
  bench::emit(bench::figureOf("drag step in the page until the page has drawn it", xDrag, dragWeb, dragX, 1.5));
  bench::emit(bench::figureOf("  the browser alone: that move to a bare page's frame", xDrag, dragBare, dragX, 0));
  bench::emit(bench::figureOf("  the browser alone: the move in and the step's frame out", xDrag, dragBareBack, dragX, 0));
  emitOurs("  ours: the page's step less the browser alone both ways", xDrag, dragWeb, dragBareBack, dragX);
  std::printf("  the page was sent %.0f bytes a drag step (median)\n", bench::median(stepBytes));
  std::printf("a whole screen's first frame, from a new socket's opening until the page has drawn it: %.1f us, %.0f bytes "
              "(median of %zu)\n",
              bench::median(firstFrame), bench::median(firstBytes), firstFrame.size());
  bench::Figure bytes = bench::figureOf("bytes sent for a title bar's change", "a whole frame", titleBytes,
                                        std::vector<double>(titleBytes.size(), full), 1.0 / 50);
  bytes.unit = "bytes";
  bench::emit(bytes);
  std::printf("  that is 1/%.0f of a whole frame (goal: at most 1/50)\n", bytes.ratio.median > 0 ? 1 / bytes.ratio.median : 0.0);
  // A whole frame is coded too, and a screen mostly of one ground codes
  // small: beside it, the screen's pixels as they are.
  const double raw = 4.0 * 1024 * kScreenCy;
  bench::Figure uncoded = bench::figureOf("bytes sent for a title bar's change", "the screen's pixels uncoded",
                                          titleBytes, std::vector<double>(titleBytes.size(), raw), 0);
  uncoded.unit = "bytes";
  bench::emit(uncoded);
  std::printf("  and 1/%.0f of the screen's pixels uncoded (%.0f bytes)\n", raw / std::max(bench::median(titleBytes), 1.0), raw);
  std::printf("a DevTools round trip (a script's answer), which the page's drag step includes as the browser alone's "
              "does not: %.1f us\n",
              bench::median(devtools));
  std::printf("%d keys each way, %d by XTest into each window, %d drag steps each way, %d title changes\n", kKeyRounds,
              kTypedCycles * kTypedPerBlock, kDragRounds, kTitleRounds);
  page.reset();
  barePage.reset();
  WinDestroyMsgQueue(hmq);
  XCloseDisplay(x);
  std::system((velmar + " down >/dev/null").c_str());
  std::system((std::string("rm -rf ") + templ).c_str());
  return 0;
}
