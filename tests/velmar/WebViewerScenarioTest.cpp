// The web viewer in a real browser: the page's canvas shows what the
// desktop shows, keys and the mouse in the page are the desktop's keyboard
// and mouse (a program gets the desktop's scan codes, Zorvank/2's hot keys
// act, a dialog's button is pressed, a window dragged, the lock screen
// unlocked), nothing is served without the token, and the viewer lives as
// long as the desktop, not as long as a page.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

// Boost 1.74 uses std::exchange without including its header.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include "Browser.h"
#include "DesktopFixture.h"
#include "draw/Png.h"
#include "webview/FrameMessage.h"

namespace {

using nlohmann::json;
using scenario::Browser;
using scenario::BrowserPage;
using scenario::Desktop;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;

constexpr std::uint32_t kKeyUp = 0x0040;  // KC_KEYUP
constexpr std::uint32_t kCtrl = 0x0010;   // KC_CTRL
constexpr std::uint32_t kShift = 0x0008;  // KC_SHIFT
constexpr int kScreenCy = 768;
constexpr int kCtrlModifier = 2;  // DevTools' modifier bit for Ctrl

#define REQUIRE_CHROMIUM() \
  if (!Browser::program()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)"

std::uint32_t scanOf(std::uint32_t mp1) { return mp1 >> 24; }

bool running(int pid) {
  // The viewer is not this process's child; a zombie counts as ended.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The screen as `velmar shot` takes it, with the desktop's pointer.
std::optional<velmar::draw::Canvas> shot(const Desktop& d) {
  auto file = d.prefix() / "shot.png";
  if (d.velmar({"shot", file.string()}).exitCode != 0) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return velmar::draw::decodePng(bytes);
}

struct WebViewer {
  std::string url;
  int pid = 0;
  std::string host, port, token;
};

WebViewer startWebViewer(const Desktop& d) {
  auto r = d.velmar({"view", "--web"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  if (r.exitCode != 0) return {};
  WebViewer v;
  v.url = r.json()["url"];
  v.pid = r.json()["pid"];
  // http://HOST:PORT/#TOKEN
  auto hostAt = v.url.find("//") + 2, portAt = v.url.rfind(':') + 1, slash = v.url.find('/', portAt);
  v.host = v.url.substr(hostAt, portAt - 1 - hostAt);
  v.port = v.url.substr(portAt, slash - portAt);
  v.token = v.url.substr(v.url.find('#') + 1);
  return v;
}

struct WebViewerTest : ::testing::Test {
  void SetUp() override {
    REQUIRE_CHROMIUM();
    desktop.emplace();
    viewer = startWebViewer(*desktop);
    ASSERT_FALSE(viewer.url.empty());
    browser.emplace(desktop->prefix() / "browser");
    ASSERT_TRUE(browser->ok()) << browser->failure();
  }
  void TearDown() override {
    page.reset();
    browser.reset();
    desktop.reset();
  }
  // Opens the viewer's address in a new tab and waits for its first frame.
  std::unique_ptr<BrowserPage> openPage() {
    auto p = browser->open(viewer.url);
    EXPECT_TRUE(p) << "the page did not load: " << browser->failure();
    if (p) {
      EXPECT_TRUE(p->waitFor("window.velmarFrames > 0")) << "no frame reached the page";
    }
    return p;
  }
  // How many of the canvas's pixels differ from the desktop's own picture.
  long differingPixels(BrowserPage& p) {
    auto s = shot(*desktop);
    int cx = 0, cy = 0;
    auto pixels = p.canvasPixels(cx, cy);
    if (!s || pixels.empty() || cx != s->width() || cy != s->height()) return -1;
    long n = 0;
    // The canvas counts rows from the top, the desktop from the bottom.
    for (int y = 0; y < cy; ++y)
      for (int x = 0; x < cx; ++x) n += pixels[static_cast<std::size_t>(y) * cx + x] != s->at(x, cy - 1 - y);
    return n;
  }
  bool showsTheScreen(BrowserPage& p, long& lastDiff) {
    return desktop->waitUntil([&] { return (lastDiff = differingPixels(p)) == 0; }, 15s);
  }
  // Whether a SAMPLE.EXE window got the key going down (or up) with these flags.
  bool received(std::uint32_t hwnd, std::uint32_t scan, bool up, std::uint32_t flags = 0, std::size_t from = 0) {
    return desktop->waitUntil([&] {
      auto got = desktop->received(hwnd);
      for (std::size_t i = from; i < got.size(); ++i)
        if (scanOf(got[i].first) == scan && ((got[i].first & kKeyUp) != 0) == up && (got[i].first & flags) == flags)
          return true;
      return false;
    }, 5s);
  }
  void importBindings(const std::string& text) {
    auto file = desktop->prefix() / "keys.txt";
    std::ofstream(file) << text;
    std::string import = (Desktop::binDir() / "zorvbind").string() + " import " + file.string() + " >/dev/null";
    int status = std::system(import.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  json frame(const std::string& title) { return desktop->windowTitled(title).value_or(json::object()); }

  std::optional<Desktop> desktop;
  WebViewer viewer;
  std::optional<Browser> browser;
  std::unique_ptr<BrowserPage> page;
};

// A point of the screen (origin lower left) in the page (origin top left).
int pageY(int screenY) { return kScreenCy - 1 - screenY; }

// ---- what the page shows ---------------------------------------------------------

TEST_F(WebViewerTest, TheCanvasShowsWhatTheDesktopShowsPixelForPixelAsItChanges) {
  page = openPage();
  ASSERT_TRUE(page);
  long diff = -2;
  EXPECT_TRUE(showsTheScreen(*page, diff)) << diff << " pixels differ";
  // A program that comes up afterwards appears: only what changed is sent.
  ASSERT_TRUE(desktop->startSample("Later"));
  EXPECT_TRUE(showsTheScreen(*page, diff)) << diff << " pixels differ after a window came up";
  // And so does the desktop's own pointer as it moves.
  ASSERT_EQ(desktop->velmar({"move", "700", "500"}).exitCode, 0);
  EXPECT_TRUE(showsTheScreen(*page, diff)) << diff << " pixels differ after the pointer moved";
  EXPECT_EQ(page->evaluate("getComputedStyle(document.querySelector('canvas')).cursor"), "none")
      << "the browser's pointer shows beside the desktop's";
}

// ---- the keyboard ---------------------------------------------------------------------

struct KeyCase {
  const char* code;  // KeyboardEvent.code
  const char* key;   // KeyboardEvent.key
  std::uint32_t scan;
};

TEST_F(WebViewerTest, KeysTypedInThePageReachTheProgramWithTheDesktopsScanCodes) {
  std::uint32_t hwnd = desktop->startSample("Keys");
  ASSERT_TRUE(hwnd);
  page = openPage();
  ASSERT_TRUE(page);
  const KeyCase cases[] = {
      {"KeyA", "a", 0x1E}, {"KeyM", "m", 0x32}, {"Digit1", "1", 0x02}, {"Escape", "Escape", 0x01},
      {"Backspace", "Backspace", 0x0E}, {"Enter", "Enter", 0x1C}, {"Space", " ", 0x39},
      // the browser's own keys, which the page keeps for the desktop
      {"Tab", "Tab", 0x0F}, {"F1", "F1", 0x3B}, {"F5", "F5", 0x3F}, {"F12", "F12", 0x58},
      // the separate cursor block and the keypad, by place, not by what they type
      {"ArrowUp", "ArrowUp", 0x61}, {"Delete", "Delete", 0x69}, {"PageDown", "PageDown", 0x67},
      {"Numpad7", "Home", 0x47}, {"NumpadEnter", "Enter", 0x5A}, {"NumpadDivide", "/", 0x5C},
      {"ControlRight", "Control", 0x5B}, {"PrintScreen", "PrintScreen", 0x5D}, {"Pause", "Pause", 0x5F},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.code);
    std::size_t before = desktop->received(hwnd).size();
    page->press(c.code, c.key);
    EXPECT_TRUE(received(hwnd, c.scan, false, 0, before)) << "no key down";
    EXPECT_TRUE(received(hwnd, c.scan, true, 0, before)) << "no key up";
  }
  // Modifiers are held as on a real keyboard: Ctrl+W reaches the program,
  // not the browser's tab.
  std::size_t before = desktop->received(hwnd).size();
  page->keyDown("ControlLeft", "Control", kCtrlModifier);
  page->press("KeyW", "w", kCtrlModifier);
  page->keyUp("ControlLeft", "Control");
  EXPECT_TRUE(received(hwnd, 0x11, false, kCtrl, before)) << "Ctrl+W did not arrive with Ctrl held";
  EXPECT_TRUE(page->evaluate("window.velmarFrames > 0") == true) << "the page went away";
}

TEST_F(WebViewerTest, AHeldKeyRepeatsAndIsLetGoWhenThePageLosesTheFocus) {
  std::uint32_t hwnd = desktop->startSample("Held");
  ASSERT_TRUE(hwnd);
  page = openPage();
  ASSERT_TRUE(page);
  constexpr std::uint32_t kPrevDown = 0x0080;  // KC_PREVDOWN
  // The browser repeats a held key as further keydowns.
  for (int i = 0; i < 3; ++i) page->keyDown("KeyX", "x");
  page->keyUp("KeyX", "x");
  std::vector<std::uint32_t> flags;
  EXPECT_TRUE(desktop->waitUntil([&] {
    flags.clear();
    for (auto [mp1, mp2] : desktop->received(hwnd))
      if (scanOf(mp1) == 0x2D) flags.push_back(mp1 & (kPrevDown | kKeyUp));
    return flags.size() >= 4;
  }, 5s));
  EXPECT_EQ(flags, (std::vector<std::uint32_t>{0, kPrevDown, kPrevDown, kPrevDown | kKeyUp}));

  page->keyDown("ShiftLeft", "Shift");
  ASSERT_TRUE(received(hwnd, 0x2A, false)) << "the press did not arrive";
  // The window loses the focus as when the person goes to another one.
  page->call("Emulation.setFocusEmulationEnabled", {{"enabled", false}});
  page->evaluate("window.dispatchEvent(new FocusEvent('blur')), true");
  EXPECT_TRUE(received(hwnd, 0x2A, true, 0)) << "Shift stayed down on the desktop";
  // Typed afterwards, a letter comes without Shift.
  std::size_t before = desktop->received(hwnd).size();
  page->press("KeyQ", "q");
  ASSERT_TRUE(received(hwnd, 0x10, false, 0, before));
  for (std::size_t i = before; i < desktop->received(hwnd).size(); ++i)
    EXPECT_FALSE(desktop->received(hwnd)[i].first & kShift);
}

TEST_F(WebViewerTest, AHotKeyBoundInZorvankSwitchesWindowsFromThePage) {
  importBindings("ctrl-f5 = \"Mail\" maximize\n");
  std::uint32_t editor = desktop->startSample("Editor - notes.txt");
  ASSERT_TRUE(desktop->startSample("Mail - Inbox"));
  desktop->runProgram("ZORVANK.EXE");
  ASSERT_EQ(desktop->velmar({"wait", "window", "titled", "Zorvank/2", "exists"}).exitCode, 0);
  ASSERT_EQ(desktop->velmar({"activate", std::to_string(editor)}).exitCode, 0);
  page = openPage();
  ASSERT_TRUE(page);
  page->keyDown("ControlLeft", "Control", kCtrlModifier);
  page->press("F5", "F5", kCtrlModifier);
  page->keyUp("ControlLeft", "Control");
  EXPECT_EQ(desktop->velmar({"wait", "window", "titled", "Mail - Inbox", "is", "active"}).exitCode, 0);
  EXPECT_EQ(desktop->velmar({"wait", "window", "titled", "Mail - Inbox", "is", "maximized"}).exitCode, 0);
  // The hook took the key: the editor never saw Ctrl+F5 go down.
  for (const auto& m : desktop->velmar({"received", std::to_string(editor), "--readable"}).json())
    EXPECT_NE(m["combo"], "ctrl-f5") << m;
}

// ---- the mouse -------------------------------------------------------------------------

TEST_F(WebViewerTest, AClickInThePagePressesADialogsButton) {
  importBindings("shift-ctrl-0 = Make Zorvank/2 Visible\n");
  desktop->runProgram("ZORVANK.EXE");
  std::uint32_t main = 0;
  ASSERT_TRUE(desktop->waitUntil([&] { return (main = desktop->hwndOf("Zorvank/2")) != 0; }));
  ASSERT_EQ(desktop->velmar({"wait", "window", "titled", "Zorvank/2", "is", "visible"}).exitCode, 0);
  // The product information dialog, from the Help menu.
  ASSERT_EQ(desktop->velmar({"menu", std::to_string(main), "310"}).exitCode, 0);
  json dialog;
  ASSERT_TRUE(desktop->waitUntil([&] {
    auto list = desktop->velmar({"dialogs"}).json();
    if (list.empty()) return false;
    dialog = list[0];
    return true;
  }));
  json ok;
  for (const auto& c : desktop->velmar({"controls", dialog["hwnd"].dump()}).json())
    if (c["id"] == 1) ok = c;
  ASSERT_TRUE(ok.is_object()) << "no OK button";
  json f;
  for (const auto& w : desktop->windows())
    if (w["hwnd"] == dialog["hwnd"]) f = w;
  int x = f["x"].get<int>() + ok["rect"]["x"].get<int>() + ok["rect"]["cx"].get<int>() / 2;
  int y = f["y"].get<int>() + ok["rect"]["y"].get<int>() + ok["rect"]["cy"].get<int>() / 2;

  page = openPage();
  ASSERT_TRUE(page);
  // Any of the three buttons on the dialog's face toggles its version line.
  auto versionLine = [&] {
    for (const auto& c : desktop->velmar({"controls", dialog["hwnd"].dump()}).json())
      if (c["id"] == 402) return c.value("text", std::string());
    return std::string();
  };
  std::string line = versionLine();
  for (const char* button : {"right", "middle", "left"}) {
    SCOPED_TRACE(button);
    page->click(f["x"].get<int>() + 40, pageY(f["y"].get<int>() + 60), button);
    EXPECT_TRUE(desktop->waitUntil([&] { return versionLine() != line; })) << "the line stayed " << line;
    line = versionLine();
  }
  page->click(x, pageY(y));
  EXPECT_TRUE(desktop->waitUntil([&] { return desktop->velmar({"dialogs"}).json().empty(); }))
      << "the dialog is still open";
  EXPECT_TRUE(desktop->windowTitled("Zorvank/2"));
}

TEST_F(WebViewerTest, ADragInThePageMovesAWindow) {
  ASSERT_TRUE(desktop->startSample("Dragged"));
  page = openPage();
  ASSERT_TRUE(page);
  json before = frame("Dragged");
  // The title bar, away from its buttons.
  int x = before["x"].get<int>() + before["cx"].get<int>() / 3;
  int y = pageY(before["y"].get<int>() + before["cy"].get<int>() - 4 - 10);
  page->mouseMove(x, y);
  page->mouseDown(x, y);
  for (int step = 1; step <= 10; ++step) page->mouseMove(x + 12 * step, y + 8 * step, "left");
  page->mouseUp(x + 120, y + 80);
  // Down the page is down the screen: the window's lower-left corner goes lower.
  EXPECT_TRUE(desktop->waitUntil([&] {
    json now = frame("Dragged");
    return now["x"] == before["x"].get<int>() + 120 && now["y"] == before["y"].get<int>() - 80;
  })) << frame("Dragged").dump();
  long diff = -2;
  EXPECT_TRUE(showsTheScreen(*page, diff)) << diff << " pixels differ after the drag";
}

TEST_F(WebViewerTest, AClickMinimizesAWindowAndADoubleClickOnItsIconRestoresIt) {
  ASSERT_TRUE(desktop->startSample("Iconic"));
  page = openPage();
  ASSERT_TRUE(page);
  json f = frame("Iconic");
  // The middle of the minimize button, left of the maximize button.
  page->click(f["x"].get<int>() + f["cx"].get<int>() - 4 - 20 - 10, pageY(f["y"].get<int>() + f["cy"].get<int>() - 4 - 10));
  ASSERT_TRUE(desktop->waitUntil([&] { return frame("Iconic").value("minimized", false); })) << "not minimized";
  json icon = frame("Iconic");
  int x = icon["x"].get<int>() + icon["cx"].get<int>() / 2, y = pageY(icon["y"].get<int>() + icon["cy"].get<int>() / 2);
  page->mouseMove(x, y);
  page->mouseDown(x, y, "left", 1);
  page->mouseUp(x, y, "left", 1);
  page->mouseDown(x, y, "left", 2);
  page->mouseUp(x, y, "left", 2);
  EXPECT_TRUE(desktop->waitUntil([&] { return !frame("Iconic").value("minimized", true); })) << frame("Iconic").dump();
}

TEST_F(WebViewerTest, TheWheelTurnsAsTheCursorKeys) {
  std::uint32_t hwnd = desktop->startSample("Wheel");
  ASSERT_TRUE(hwnd);
  page = openPage();
  ASSERT_TRUE(page);
  json f = frame("Wheel");
  int x = f["x"].get<int>() + f["cx"].get<int>() / 2, y = pageY(f["y"].get<int>() + f["cy"].get<int>() / 2);
  page->wheel(x, y, 100);
  EXPECT_TRUE(received(hwnd, 0x66, false)) << "a notch towards the person is no Down key";
  page->wheel(x, y, -100);
  EXPECT_TRUE(received(hwnd, 0x61, false)) << "a notch away is no Up key";
}

// ---- the lock screen -------------------------------------------------------------------

TEST_F(WebViewerTest, TheLockScreenShowsInThePageAndThePasswordTypedThereUnlocks) {
  std::uint32_t editor = desktop->startSample("Editor");
  ASSERT_TRUE(editor);
  page = openPage();
  ASSERT_TRUE(page);
  ASSERT_EQ(desktop->velmar({"run", "--wait", "PROBE.EXE", "lock"}).exitCode, 0);
  ASSERT_EQ(desktop->velmar({"wait", "desktop is locked"}).exitCode, 0);
  long diff = -2;
  EXPECT_TRUE(showsTheScreen(*page, diff)) << diff << " pixels differ from the lock screen";
  page->type("velmar");
  page->press("Enter", "Enter");
  EXPECT_EQ(desktop->velmar({"wait", "desktop is unlocked"}).exitCode, 0);
  for (auto [mp1, mp2] : desktop->received(editor))
    EXPECT_TRUE(mp1 & kKeyUp) << "a key typed at the lock screen reached the program: " << std::hex << mp1;
  EXPECT_TRUE(showsTheScreen(*page, diff)) << diff << " pixels differ after the unlock";
}

// ---- the token ---------------------------------------------------------------------------

struct HttpAnswer {
  unsigned status = 0;
  std::string body;
};

// A GET, or with `origin` set an upgrade to the socket as a page of that origin asks for it.
HttpAnswer get(const WebViewer& v, const std::string& target, const std::string& cookie = "",
               const std::string& origin = "") {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address(v.host), static_cast<unsigned short>(std::stoi(v.port))));
  http::request<http::empty_body> req(http::verb::get, target, 11);
  req.set(http::field::host, v.host + ":" + v.port);
  if (!cookie.empty()) req.set(http::field::cookie, cookie);
  if (!origin.empty()) {
    req.set(http::field::origin, origin);
    req.set(http::field::connection, "Upgrade");
    req.set(http::field::upgrade, "websocket");
    req.set(http::field::sec_websocket_version, "13");
    req.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  }
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(stream, buffer, res);
  return {res.result_int(), res.body()};
}

// The first message on the screen's socket; empty if none comes.
std::string firstMessage(const WebViewer& v, const std::string& target) {
  asio::io_context io;
  websocket::stream<asio::ip::tcp::socket> ws(io);
  ws.next_layer().connect(asio::ip::tcp::endpoint(asio::ip::make_address(v.host), static_cast<unsigned short>(std::stoi(v.port))));
  beast::error_code ec;
  ws.handshake(v.host + ":" + v.port, target, ec);
  if (ec) return {};
  beast::flat_buffer buffer;
  ws.read_message_max(64 * 1024 * 1024);
  ws.read(buffer, ec);
  return ec ? "" : beast::buffers_to_string(buffer.data());
}

TEST_F(WebViewerTest, WithoutTheTokenEveryRequestGets403AndNoFrame) {
  const std::string cookie = "velmar-token-" + viewer.port;
  std::string wrong = viewer.token;
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  struct Case {
    const char* what;
    std::string target, cookie;
  };
  const Case refused[] = {
      {"the page", "/", ""},
      {"the script", "/viewer.js", ""},
      {"a path that is not there", "/secret", ""},
      {"a wrong token in the query", "/?token=" + wrong, ""},
      {"a wrong token in the cookie", "/viewer.js", cookie + "=" + wrong},
      {"the token in another port's cookie", "/", "velmar-token-1=" + viewer.token},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    auto a = get(viewer, c.target, c.cookie);
    EXPECT_EQ(a.status, 403u);
    EXPECT_EQ(a.body.find("viewer.js"), std::string::npos) << "the page was sent";
    EXPECT_EQ(a.body.find("putImageData"), std::string::npos) << "the script was sent";
  }
  const std::string self = "http://" + viewer.host + ":" + viewer.port;
  for (const std::string& target : {std::string("/socket"), "/socket?token=" + wrong}) {
    EXPECT_EQ(get(viewer, target, "", self).status, 403u) << target;
    EXPECT_TRUE(firstMessage(viewer, target).empty()) << target;
  }
  // Another site's page that somehow had the token may not open the socket.
  EXPECT_EQ(get(viewer, "/socket?token=" + viewer.token, "", "http://example.org").status, 403u);

  // With the token, the same requests are answered, and a frame comes.
  EXPECT_EQ(get(viewer, "/?token=" + viewer.token).status, 200u);
  EXPECT_EQ(get(viewer, "/viewer.js", cookie + "=" + viewer.token).status, 200u);
  EXPECT_EQ(get(viewer, "/socket?token=" + viewer.token, "", self).status, 101u);
  // A whole frame: the screen's size, one part, and that part the whole screen.
  std::string whole = firstMessage(viewer, "/socket?token=" + viewer.token);
  std::vector<std::uint32_t> head;
  for (std::size_t at = 0; at + 4 <= whole.size() && head.size() < 7; at += 4)
    head.push_back(static_cast<unsigned char>(whole[at]) | (static_cast<unsigned char>(whole[at + 1]) << 8) |
                   (static_cast<unsigned char>(whole[at + 2]) << 16) | (std::uint32_t{static_cast<unsigned char>(whole[at + 3])} << 24));
  EXPECT_EQ(head, (std::vector<std::uint32_t>{1024, 768, 1, 0, 0, 1024, 768})) << "no whole frame came with the token";

  // A browser given the address without its token shows nothing of the desktop.
  std::string bare = viewer.url.substr(0, viewer.url.find('#'));
  auto p = browser->open(bare);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->evaluate("document.querySelector('canvas') === null && window.velmarFrames === undefined") == true);
  // The address with the token in its query instead: the page, its script
  // and its socket, which go without the query, all get in.
  auto queried = browser->open(bare + "?token=" + viewer.token);
  ASSERT_TRUE(queried);
  EXPECT_TRUE(queried->waitFor("window.velmarFrames > 0")) << "a page opened with ?token= got no frame";

  // The token is kept where only the desktop's owner reads it.
  struct stat st {};
  auto file = desktop->prefix() / "run" / "webview.token";
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(file);
  std::string stored;
  std::getline(in, stored);
  EXPECT_EQ(stored, viewer.token);
  EXPECT_EQ(viewer.token.size(), 64u);
}

// ---- a page that falls behind ---------------------------------------------------------

// The screen as a page puts it together from the frames it is sent, each
// read as the viewer's own reader reads it.
struct PageScreen {
  int cx = 0, cy = 0;
  std::vector<std::uint32_t> rgb;  // rows from the top

  bool draw(const std::string& m) {
    auto frame = velmar::webview::readFrame({reinterpret_cast<const std::uint8_t*>(m.data()), m.size()});
    if (!frame) return false;
    cx = frame->cx;
    cy = frame->cy;
    rgb.resize(static_cast<std::size_t>(cx) * cy);
    for (const velmar::webview::FramePart& part : frame->parts)
      for (int y = 0; y < part.cy; ++y)
        for (int x = 0; x < part.cx; ++x) {
          // Red, green, blue, opaque as one word, to the desktop's 0xRRGGBB.
          std::uint32_t rgba = part.pixels[static_cast<std::size_t>(y) * part.cx + x];
          rgb[static_cast<std::size_t>(part.y + y) * cx + part.x + x] =
              ((rgba & 0xFF) << 16) | (rgba & 0xFF00) | ((rgba >> 16) & 0xFF);
        }
    return true;
  }
  long differingFrom(const velmar::draw::Canvas& s) const {
    if (s.width() != cx || s.height() != cy) return -1;
    long n = 0;
    for (int y = 0; y < cy; ++y)
      for (int x = 0; x < cx; ++x) n += rgb[static_cast<std::size_t>(y) * cx + x] != s.at(x, cy - 1 - y);
    return n;
  }
};

TEST_F(WebViewerTest, APageThatFallsBehindGetsTheNewestScreenNotAQueue) {
  asio::io_context io;
  websocket::stream<asio::ip::tcp::socket> ws(io);
  ws.next_layer().connect(asio::ip::tcp::endpoint(asio::ip::make_address(viewer.host), static_cast<unsigned short>(std::stoi(viewer.port))));
  ws.read_message_max(64 * 1024 * 1024);
  ws.handshake(viewer.host + ":" + viewer.port, "/socket?token=" + viewer.token);
  auto next = [&] {
    beast::flat_buffer buffer;
    ws.read(buffer);
    return beast::buffers_to_string(buffer.data());
  };
  PageScreen screen;
  ASSERT_TRUE(screen.draw(next()));
  // The page does not say it has drawn: the desktop changes meanwhile, again and again.
  for (const char* title : {"One", "Two", "Three"}) ASSERT_TRUE(desktop->startSample(title));
  ASSERT_EQ(desktop->velmar({"move", "600", "400"}).exitCode, 0);
  auto s = shot(*desktop);
  ASSERT_TRUE(s);
  EXPECT_EQ(ws.next_layer().available(), 0u) << "frames were sent to a page that had not drawn the last";
  ws.text(true);
  ws.write(asio::buffer(std::string("drawn")));
  // One frame, the newest: with the first it makes the screen as it is now.
  ASSERT_TRUE(screen.draw(next()));
  EXPECT_EQ(screen.differingFrom(*s), 0);
}

// ---- the viewer's life ---------------------------------------------------------------

TEST_F(WebViewerTest, PagesComeAndGoTheDesktopStaysAndTheViewerEndsWithIt) {
  auto again = desktop->velmar({"view", "--web"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.json()["url"], viewer.url);
  EXPECT_EQ(again.json()["pid"], viewer.pid);
  EXPECT_EQ(again.json()["already"], true);

  // Two browsers watch at once; one goes, the other stays current.
  auto first = openPage();
  auto second = openPage();
  ASSERT_TRUE(first && second);
  first->close();
  std::uint32_t hwnd = desktop->startSample("After");
  ASSERT_TRUE(hwnd);
  long diff = -2;
  EXPECT_TRUE(showsTheScreen(*second, diff)) << diff << " pixels differ in the page left open";
  second->close();

  // The desktop runs on without any page, and takes keys.
  EXPECT_EQ(desktop->velmar({"status"}).exitCode, 0);
  ASSERT_EQ(desktop->velmar({"key", "q"}).exitCode, 0);
  EXPECT_TRUE(received(hwnd, 0x10, false));
  EXPECT_TRUE(running(viewer.pid));

  ASSERT_EQ(desktop->velmar({"down"}).exitCode, 0);
  EXPECT_TRUE(desktop->waitUntil([&] { return !running(viewer.pid); }, 10s)) << "the viewer outlived the desktop";
  EXPECT_FALSE(std::filesystem::exists(desktop->prefix() / "run" / "webview.token"));
}

// ---- where it listens ------------------------------------------------------------------

TEST(WebViewCommand, AnAddressThatIsNotLoopbackNeedsPublicAndIsPrintedWithAWarning) {
  Desktop d;
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case refused[] = {
      {{"--listen", "0.0.0.0:0"}, "--public"},
      {{"--listen", "192.0.2.1:8080"}, "--public"},
      {{"--listen", "127.0.0.1"}, "port"},
      {{"--listen", "127.0.0.1:70000"}, "port"},
      {{"--listen", "example.org:80"}, "numeric"},
  };
  for (const Case& c : refused) {
    std::vector<std::string> args{"view", "--web"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = d.velmar(args);
    SCOPED_TRACE(c.args[1]);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(d.prefix() / "run" / "webview.token")) << "a refused viewer started";
  EXPECT_EQ(d.velmar({"view", "--listen", "127.0.0.1:0"}).exitCode, 2) << "--listen without --web";

  // A port another program holds: said, and nothing left running.
  asio::io_context io;
  asio::ip::tcp::acceptor busy(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::string taken = "127.0.0.1:" + std::to_string(busy.local_endpoint().port());
  auto busyPort = d.velmar({"view", "--web", "--listen", taken});
  EXPECT_EQ(busyPort.exitCode, 1);
  EXPECT_NE(busyPort.err.find("cannot listen on " + taken), std::string::npos) << busyPort.err;
  EXPECT_FALSE(std::filesystem::exists(d.prefix() / "run" / "webview.token")) << "the token outlived the viewer";

  auto r = d.velmar({"view", "--web", "--listen", "0.0.0.0:0", "--public"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string url = r.json()["url"];
  EXPECT_EQ(url.rfind("http://0.0.0.0:", 0), 0u) << url;
  EXPECT_NE(r.err.find("warning"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(url), std::string::npos) << r.err;
  ::kill(r.json()["pid"].get<int>(), SIGTERM);
}

}  // namespace
