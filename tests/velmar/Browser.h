// A real browser for scenario tests: Debian's headless Chromium, driven
// through its DevTools protocol (JSON over a WebSocket) by this small
// client. Each Browser has a private profile folder and lets Chromium pick
// its debugging port, so that tests running at once do not meet.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace scenario {

class Browser;

// One tab of the browser.
class BrowserPage {
 public:
  // A DevTools command on this page; its result, or null after an error.
  nlohmann::json call(const std::string& method, nlohmann::json params = nlohmann::json::object());
  int post(const std::string& method, nlohmann::json params = nlohmann::json::object());
  nlohmann::json answer(int id);
  // The value of a script's expression (promises awaited); null on an exception.
  nlohmann::json evaluate(const std::string& expression);
  // Waits until the expression is true.
  bool waitFor(const std::string& expression, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // A key by its place (KeyboardEvent.code), as the keyboard sends it.
  void keyDown(const std::string& code, const std::string& key = "", int modifiers = 0);
  void keyUp(const std::string& code, const std::string& key = "", int modifiers = 0);
  void press(const std::string& code, const std::string& key = "", int modifiers = 0);
  // Types text of letters, digits and spaces key by key.
  void type(const std::string& text);

  // The mouse, in page coordinates (top left 0 0). Button "left", "middle", "right".
  void mouseMove(int x, int y, const std::string& buttonHeld = "none");
  void mouseDown(int x, int y, const std::string& button = "left", int clicks = 1);
  void mouseUp(int x, int y, const std::string& button = "left", int clicks = 1);
  void click(int x, int y, const std::string& button = "left");
  void wheel(int x, int y, int deltaY);

  // The canvas's pixels, rows from the top, 0xRRGGBB each; empty if there is none.
  std::vector<std::uint32_t> canvasPixels(int& cx, int& cy);
  // The page as the browser shows it, as a PNG file's bytes.
  std::vector<std::uint8_t> screenshot();
  void close();

 private:
  friend class Browser;
  BrowserPage(Browser& browser, std::string target, std::string session)
      : browser_(browser), target_(std::move(target)), session_(std::move(session)) {}
  void key(const char* type, const std::string& code, const std::string& key, int modifiers);
  void mouse(const char* type, int x, int y, const std::string& button, int clicks, int buttons);

  Browser& browser_;
  std::string target_;
  std::string session_;
};

class Browser {
 public:
  // Where Chromium is installed; nullopt when it is not.
  static std::optional<std::filesystem::path> program();

  // Starts it with its profile under `folder`; ok() says whether it came up.
  // Headless by default; with `onDisplay`, as a window of the X display
  // $DISPLAY names, which takes keys from that display's keyboard.
  explicit Browser(const std::filesystem::path& folder, bool onDisplay = false);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;
  bool ok() const { return connection_ != nullptr; }
  const std::string& failure() const { return failure_; }

  // A new tab of the window's size showing `url`, loaded.
  std::unique_ptr<BrowserPage> open(const std::string& url, int cx = 1024, int cy = 768);

  nlohmann::json call(const std::string& method, nlohmann::json params, const std::string& session = "");
  // The same without waiting: the command's id, for answer(); -1 if it could not be sent.
  int post(const std::string& method, nlohmann::json params, const std::string& session = "");
  // The answer to a posted command, in any order: answers to others that
  // come first are kept for their own call.
  nlohmann::json answer(int id);

 private:
  struct Connection;
  int pid_ = -1;
  std::unique_ptr<Connection> connection_;
  int nextId_ = 1;
  std::string lastMethod_;
  std::string failure_;
};

}  // namespace scenario
