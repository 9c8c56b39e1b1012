/*
 * Starts Chromium as a child process, connects to its debugging WebSocket and exchanges numbered
 * JSON commands with it. A command goes out in post() and its answer is picked up by id in
 * answer(); call() joins the two, and the page methods for scripts, keys, mouse and pixels are
 * built on it. All tabs share one socket, one id counter and one failure text, and a tab is told
 * apart by the session id sent with its commands. A page holds a plain reference to its browser,
 * so the browser must outlive it.
 */
#include "Browser.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <thread>
#include <utility>

// Boost 1.74 uses std::exchange without including its header.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

// Passed on to Chromium as it is, so a $DISPLAY set for the test reaches it too.
extern char** environ;

namespace scenario {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using nlohmann::json;
using namespace std::chrono_literals;

struct Browser::Connection {
  asio::io_context io;
  // Built from io, so it must stay declared after it: members are constructed in this order and
  // destroyed in reverse.
  websocket::stream<asio::ip::tcp::socket> ws{io};
  // Answers to posted commands that came while another was waited for.
  std::map<int, json> early;
};

namespace {

// How long Chromium may take to come up and to answer a command.
constexpr auto kStartTimeout = 30s;
constexpr int kAnswerTimeoutSeconds = 30;

// Collects six bits per character and emits a byte whenever eight or more are waiting. "TQ=="
// gives 19 and 16: 19 * 64 + 16 = 1232 with 12 bits waiting, and 1232 >> 4 = 77, the byte 'M'. The
// '=' signs are skipped like any other foreign character, and the 4 bits left over are dropped.
std::string decodeBase64(const std::string& in) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (unsigned char c : in) {
    int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+' ? 62 : c == '/' ? 63 : -1;
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if ((count += 6) >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

}  // namespace

std::optional<fs::path> Browser::program() {
  for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-headless-shell", "/usr/lib/chromium/chromium"})
    if (::access(p, X_OK) == 0) return fs::path(p);
  return std::nullopt;
}

// Failures to start or connect are left in failure_ rather than thrown. connection_ is set as the
// very last step, so ok() is true only after the WebSocket handshake.
Browser::Browser(const fs::path& folder, bool onDisplay) {
  auto chromium = program();
  if (!chromium) {
    failure_ = "chromium is not installed";
    return;
  }
  fs::create_directories(folder / "profile");
  std::string log = (folder / "chromium.log").string();
  std::vector<std::string> args{chromium->string(), onDisplay ? "--ozone-platform=x11" : "--headless=new",
                                "--no-sandbox", "--disable-gpu",
                                "--no-first-run", "--no-default-browser-check", "--disable-extensions",
                                "--disable-background-networking", "--disable-background-timer-throttling",
                                "--disable-renderer-backgrounding", "--disable-backgrounding-occluded-windows",
                                "--user-data-dir=" + (folder / "profile").string(), "--remote-debugging-port=0",
                                "--window-size=1024,768", "about:blank"};
  // These pointers lead into the strings of args, which must not change before the spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Comes after the log is opened as descriptor 1; the other way round, stderr would still go to
  // the test's own output.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attrs;
  posix_spawnattr_init(&attrs);
  // A group of its own: the browser's helper processes end with it.
  posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered like the child's pid, which is what lets the destructor
  // signal -pid_.
  posix_spawnattr_setpgroup(&attrs, 0);
  int rc = posix_spawn(&pid_, argv[0], &actions, &attrs, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attrs);
  if (rc != 0) {
    // The pid is not defined after a failed spawn; -1 keeps the destructor from signalling some
    // other group.
    pid_ = -1;
    failure_ = "cannot start chromium";
    return;
  }
  // Chromium writes its port and the browser's socket path once it listens.
  fs::path portFile = folder / "profile" / "DevToolsActivePort";
  std::string port, path;
  auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(portFile);
    if (std::getline(in, port) && std::getline(in, path) && !port.empty() && !path.empty()) break;
    // The file may be seen half written, with a port but no path yet. Forgetting the port makes
    // that count as a failure if time runs out here.
    port.clear();
    std::this_thread::sleep_for(50ms);
  }
  if (port.empty()) {
    failure_ = "chromium did not open its debugging port (see " + log + ")";
    return;
  }
  auto c = std::make_unique<Connection>();
  try {
    asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(port)));
    c->ws.next_layer().connect(at);
    // A browser that stops answering fails the test instead of holding it.
    timeval limit{kAnswerTimeoutSeconds, 0};
    ::setsockopt(c->ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // An answer arrives as one message, and pixels make it large: a 1024x768 canvas is 3145728
    // bytes, or 4194304 characters of base64.
    c->ws.read_message_max(256 * 1024 * 1024);
    c->ws.handshake("127.0.0.1:" + port, path);
  } catch (const std::exception& e) {
    failure_ = std::string("cannot reach chromium's debugging socket: ") + e.what();
    return;
  }
  connection_ = std::move(c);
}

// The process is killed and reaped even if the connection never came up, since pid_ is set as soon
// as the spawn succeeds. The close error is swallowed because a destructor must not throw.
Browser::~Browser() {
  if (connection_) {
    beast::error_code ignored;
    connection_->ws.next_layer().close(ignored);
  }
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

json Browser::call(const std::string& method, json params, const std::string& session) {
  int id = post(method, std::move(params), session);
  return id < 0 ? json() : answer(id);
}

// Ids count up from 1, so -1 cannot be mistaken for one. An id is used up even when the write
// fails.
int Browser::post(const std::string& method, json params, const std::string& session) {
  if (!connection_) return -1;
  int id = nextId_++;
  json message{{"id", id}, {"method", method}, {"params", std::move(params)}};
  // Without a session the command addresses the browser itself rather than a tab.
  if (!session.empty()) message["sessionId"] = session;
  try {
    connection_->ws.text(true);
    connection_->ws.write(asio::buffer(message.dump()));
  } catch (const std::exception& e) {
    failure_ = method + ": " + e.what();
    return -1;
  }
  lastMethod_ = method;
  return id;
}

// Looks among the kept answers first, then reads messages until the id matches. With 7 and 8
// posted, answer(8) may read 7 first: it goes into early, and a later answer(7) returns it without
// reading. An answer can be fetched once, as it is erased when taken; asking again would wait for
// a message that does not come.
json Browser::answer(int id) {
  if (!connection_) return nullptr;
  try {
    for (;;) {
      json answer;
      if (auto kept = connection_->early.find(id); kept != connection_->early.end()) {
        answer = std::move(kept->second);
        connection_->early.erase(kept);
      } else {
        beast::flat_buffer buffer;
        connection_->ws.read(buffer);
        // With exceptions off, text that does not parse becomes a discarded value, which the
        // object test below skips.
        answer = json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
      }
      // Events are not what is waited for; another posted command's answer
      // is kept for its own answer() call.
      if (!answer.is_object() || !answer.contains("id") || !answer["id"].is_number_integer()) continue;
      if (answer["id"] != id) {
        // The id is read before the move, which leaves answer without its content.
        int other = answer["id"].get<int>();
        connection_->early[other] = std::move(answer);
        continue;
      }
      if (answer.contains("error")) {
        failure_ = lastMethod_ + ": " + answer["error"].dump();
        return nullptr;
      }
      return answer["result"];
    }
  } catch (const std::exception& e) {
    failure_ = lastMethod_ + ": " + e.what();
    return nullptr;
  }
}

// The tab starts blank so that its size and focus are already set when the scripts of `url` first
// run.
std::unique_ptr<BrowserPage> Browser::open(const std::string& url, int cx, int cy) {
  json target = call("Target.createTarget", {{"url", "about:blank"}});
  if (!target.is_object()) {
    failure_ += " (no tab: " + target.dump() + ")";
    return nullptr;
  }
  std::string id = target["targetId"];
  // Flattened, the tab's messages share the browser's socket and are marked with the sessionId
  // that post() adds.
  json attached = call("Target.attachToTarget", {{"targetId", id}, {"flatten", true}});
  if (!attached.is_object()) {
    failure_ += " (the tab cannot be driven)";
    return nullptr;
  }
  // The constructor is private and open to Browser as a friend; make_unique could not reach it.
  std::unique_ptr<BrowserPage> page(new BrowserPage(*this, id, attached["sessionId"]));
  page->call("Emulation.setDeviceMetricsOverride",
             {{"width", cx}, {"height", cy}, {"deviceScaleFactor", 1}, {"mobile", false}});
  // Headless, no window has the focus by itself: the page is told it has it.
  page->call("Emulation.setFocusEmulationEnabled", {{"enabled", true}});
  page->call("Page.navigate", {{"url", url}});
  // The blank page is itself complete, so readyState alone would be true before the navigation
  // takes hold.
  if (!page->waitFor("document.readyState === 'complete' && location.href !== 'about:blank'")) {
    failure_ += " (" + url + " did not load)";
    return nullptr;
  }
  return page;
}

json BrowserPage::call(const std::string& method, json params) { return browser_.call(method, std::move(params), session_); }
int BrowserPage::post(const std::string& method, json params) { return browser_.post(method, std::move(params), session_); }
// Needs no session: ids are unique across all tabs of the browser.
json BrowserPage::answer(int id) { return browser_.answer(id); }

json BrowserPage::evaluate(const std::string& expression) {
  json r = call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
  if (!r.is_object() || r.contains("exceptionDetails") || !r.contains("result")) return nullptr;
  // An undefined result has no "value" and comes back as null, just as an exception does.
  return r["result"].value("value", json());
}

// The expression is tried at least once, even with a zero timeout. One that throws evaluates to
// null and is simply tried again, so it may name things the page has yet to create.
bool BrowserPage::waitFor(const std::string& expression, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The !! turns any truthy value, such as an element, into a plain true; the parentheses make
    // it cover all of an expression like "a || b".
    if (evaluate("!!(" + expression + ")") == true) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// An empty key falls back to the code. press("KeyA", "a") sends keyDown with the text "a", while
// press("Enter") sends rawKeyDown with the key "Enter" and no text. A keyUp carries no text in
// either case.
void BrowserPage::key(const char* type, const std::string& code, const std::string& key, int modifiers) {
  json params{{"type", type}, {"code", code}, {"key", key.empty() ? code : key}, {"modifiers", modifiers}};
  // A key that types a character says so, as a keyboard's would.
  if (key.size() == 1 && std::string(type) == "keyDown") params["text"] = key;
  if (std::string(type) == "keyDown" && key.size() != 1) params["type"] = "rawKeyDown";
  call("Input.dispatchKeyEvent", params);
}

void BrowserPage::keyDown(const std::string& code, const std::string& k, int modifiers) { key("keyDown", code, k, modifiers); }
void BrowserPage::keyUp(const std::string& code, const std::string& k, int modifiers) { key("keyUp", code, k, modifiers); }
void BrowserPage::press(const std::string& code, const std::string& k, int modifiers) {
  keyDown(code, k, modifiers);
  keyUp(code, k, modifiers);
}

// 'a' becomes KeyA and '7' Digit7. No modifier is sent, so 'A' is KeyA with the key "A" and no
// Shift.
void BrowserPage::type(const std::string& text) {
  for (char c : text) {
    std::string code = c == ' '                ? "Space"
                       : c >= '0' && c <= '9' ? std::string("Digit") + c
                                               : std::string("Key") + static_cast<char>(std::toupper(c));
    press(code, std::string(1, c));
  }
}

// `button` is the one the event is about, `buttons` the mask of those held down meanwhile.
void BrowserPage::mouse(const char* type, int x, int y, const std::string& button, int clicks, int buttons) {
  call("Input.dispatchMouseEvent", {{"type", type}, {"x", x}, {"y", y}, {"button", button}, {"buttons", buttons},
                                    {"clickCount", clicks}});
}

namespace {
// The bits of MouseEvent.buttons; "none" gives 0.
int buttonsOf(const std::string& button) {
  return button == "left" ? 1 : button == "right" ? 2 : button == "middle" ? 4 : 0;
}
}  // namespace

void BrowserPage::mouseMove(int x, int y, const std::string& held) { mouse("mouseMoved", x, y, held, 0, buttonsOf(held)); }
void BrowserPage::mouseDown(int x, int y, const std::string& button, int clicks) {
  mouse("mousePressed", x, y, button, clicks, buttonsOf(button));
}
// The mask is 0 because the button is already up when the release is reported.
void BrowserPage::mouseUp(int x, int y, const std::string& button, int clicks) { mouse("mouseReleased", x, y, button, clicks, 0); }
void BrowserPage::click(int x, int y, const std::string& button) {
  // Moves there first, so the page sees the pointer arrive before the press.
  mouseMove(x, y);
  mouseDown(x, y, button);
  mouseUp(x, y, button);
}
void BrowserPage::wheel(int x, int y, int deltaY) {
  call("Input.dispatchMouseEvent", {{"type", "mouseWheel"}, {"x", x}, {"y", y}, {"deltaX", 0}, {"deltaY", deltaY}});
}

// Reads the first canvas of the page. Without one, cx and cy stay untouched; if the pixels cannot
// be read, they are already set though the result is empty.
std::vector<std::uint32_t> BrowserPage::canvasPixels(int& cx, int& cy) {
  json size = evaluate("(() => { const c = document.querySelector('canvas'); return c ? [c.width, c.height] : null; })()");
  if (!size.is_array()) return {};
  cx = size[0];
  cy = size[1];
  // The pixels as base64, built in pieces: one string of the whole screen
  // is too long for String.fromCharCode's arguments.
  json data = evaluate(
      "(() => { const c = document.querySelector('canvas');"
      " const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data; let s = '';"
      " for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));"
      " return btoa(s); })()");
  if (!data.is_string()) return {};
  std::string rgba = decodeBase64(data.get<std::string>());
  // Size and pixels come from two separate scripts; this rejects a canvas whose pixel count
  // changed in between.
  if (rgba.size() != static_cast<std::size_t>(cx) * cy * 4) return {};
  std::vector<std::uint32_t> out(static_cast<std::size_t>(cx) * cy);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Goes through unsigned char: where char is signed, 0xFF would widen to 0xFFFFFFFF and flood
    // the other colours. The bytes FF 80 00 FF give 0xFF8000, the fourth being the alpha that is
    // dropped.
    auto b = [&](int k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(rgba[i * 4 + k])); };
    out[i] = (b(0) << 16) | (b(1) << 8) | b(2);
  }
  return out;
}

std::vector<std::uint8_t> BrowserPage::screenshot() {
  json shot = call("Page.captureScreenshot", {{"format", "png"}});
  if (!shot.is_object() || !shot.contains("data")) return {};
  std::string png = decodeBase64(shot["data"].get<std::string>());
  return {png.begin(), png.end()};
}

// Sent without the tab's session, to the browser. Destroying a BrowserPage does not close its tab;
// this call does.
void BrowserPage::close() { browser_.call("Target.closeTarget", {{"targetId", target_}}); }

}  // namespace scenario
