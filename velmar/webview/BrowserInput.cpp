/*
 * Turns one text message from a browser page into desktop input records. take() splits it into
 * words, picks the form by the first word and the exact word count, and checks numbers and
 * position before it makes a record. nullopt means the message was malformed, while an empty list
 * is a valid message with nothing to send. Key, wheel and blur messages share the held keys that
 * host_ tracks.
 */
#include "webview/BrowserInput.h"

#include <charconv>
#include <cstdlib>

#include "webview/BrowserKeys.h"

namespace velmar::webview {

using protocol::InputRecord;

namespace {

// The words of a message, at most a handful.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  // Stops after seven words, more than any form has, so an overlong message fails the size checks
  // without being split to its end.
  while (!text.empty() && out.size() <= 6) {
    auto start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    auto end = text.find(' ');
    out.push_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  }
  return out;
}

std::optional<long> number(std::string_view word) {
  long v = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  // from_chars stops at the first character that does not fit, so "12px" is refused here, as is a
  // value out of range for long.
  if (ec != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  return v;
}

// The most notches one message turns: a page cannot flood the desktop with keys.
constexpr long kMostNotches = 10;
constexpr keyboard::KeyId kCursorUp = 0x61, kCursorDown = 0x66;

}  // namespace

std::optional<std::vector<InputRecord>> BrowserInput::take(std::string_view message) {
  auto w = words(message);
  if (w.empty()) return std::nullopt;
  const std::string_view what = w[0];
  if (what == "blur" && w.size() == 1) return host_.focusLost();
  if (what == "key" && w.size() == 3 && (w[1] == "down" || w[1] == "up")) {
    // A code that maps to no key is no error: keyDown and keyUp answer nullopt with an empty list.
    auto key = keyFromBrowserCode(w[2]);
    return w[1] == "down" ? host_.keyDown(key) : host_.keyUp(key);
  }
  if (what == "move" && w.size() == 3) {
    auto x = number(w[1]), y = number(w[2]);
    if (!x || !y || !onScreen(*x, *y)) return std::nullopt;
    return std::vector<InputRecord>{host_.motion(static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y))};
  }
  if (what == "button" && w.size() == 5 && (w[1] == "down" || w[1] == "up")) {
    auto b = number(w[2]), x = number(w[3]), y = number(w[4]);
    if (!b || !x || !y || !onScreen(*x, *y) || *b < 0 || *b > 2) return std::nullopt;
    // MouseEvent.button counts from 0, the host's buttons from 1, in the same order.
    return host_.button(static_cast<std::uint32_t>(*b + 1), w[1] == "down", static_cast<std::int32_t>(*x),
                        static_cast<std::int32_t>(*y));
  }
  if (what == "wheel" && w.size() == 4) {
    auto notches = number(w[1]), x = number(w[2]), y = number(w[3]);
    if (!notches || !x || !y || !onScreen(*x, *y) || std::labs(*notches) > kMostNotches) return std::nullopt;
    keyboard::KeyId key = *notches > 0 ? kCursorDown : kCursorUp;
    // "wheel -2 50 60" gives five records: the move, then down and up of 0x61 twice.
    std::vector<InputRecord> out{host_.motion(static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y))};
    for (long i = 0; i < std::labs(*notches); ++i) {
      // A key the person holds stays held: the wheel only taps it.
      if (host_.held(key)) break;
      for (const InputRecord& r : host_.keyDown(key)) out.push_back(r);
      // Letting the key go in each turn makes the next notch a new press, not a repeat, and keeps
      // the held check above from ending the loop.
      for (const InputRecord& r : host_.keyUp(key)) out.push_back(r);
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace velmar::webview
