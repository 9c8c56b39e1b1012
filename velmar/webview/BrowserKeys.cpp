/*
 * Turns a browser key name into the desktop's key id in two steps: a fixed table gives the host's
 * key code, and viewing::keyFromHostCode gives the id. No scan code is written here, so a key's
 * number changes in one place for both kinds of input. The table is constant and no state is kept
 * between calls; whether a key is held or repeating is left to the caller.
 */
#include "webview/BrowserKeys.h"

#include <linux/input-event-codes.h>

#include <array>
#include <utility>

#include "viewing/HostKeys.h"

namespace velmar::webview {

namespace {

// The browser's name of each key the desktop's keyboard has, beside the
// host's code for the same key; the host's codes lead to the scan codes.
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 101> kBrowserCodes = {{
    {"KeyA", KEY_A},
    {"KeyB", KEY_B},
    {"KeyC", KEY_C},
    {"KeyD", KEY_D},
    {"KeyE", KEY_E},
    {"KeyF", KEY_F},
    {"KeyG", KEY_G},
    {"KeyH", KEY_H},
    {"KeyI", KEY_I},
    {"KeyJ", KEY_J},
    {"KeyK", KEY_K},
    {"KeyL", KEY_L},
    {"KeyM", KEY_M},
    {"KeyN", KEY_N},
    {"KeyO", KEY_O},
    {"KeyP", KEY_P},
    {"KeyQ", KEY_Q},
    {"KeyR", KEY_R},
    {"KeyS", KEY_S},
    {"KeyT", KEY_T},
    {"KeyU", KEY_U},
    {"KeyV", KEY_V},
    {"KeyW", KEY_W},
    {"KeyX", KEY_X},
    {"KeyY", KEY_Y},
    {"KeyZ", KEY_Z},
    {"Digit0", KEY_0},
    {"Digit1", KEY_1},
    {"Digit2", KEY_2},
    {"Digit3", KEY_3},
    {"Digit4", KEY_4},
    {"Digit5", KEY_5},
    {"Digit6", KEY_6},
    {"Digit7", KEY_7},
    {"Digit8", KEY_8},
    {"Digit9", KEY_9},
    {"F1", KEY_F1},
    {"F2", KEY_F2},
    {"F3", KEY_F3},
    {"F4", KEY_F4},
    {"F5", KEY_F5},
    {"F6", KEY_F6},
    {"F7", KEY_F7},
    {"F8", KEY_F8},
    {"F9", KEY_F9},
    {"F10", KEY_F10},
    {"F11", KEY_F11},
    {"F12", KEY_F12},
    {"Numpad0", KEY_KP0},
    {"Numpad1", KEY_KP1},
    {"Numpad2", KEY_KP2},
    {"Numpad3", KEY_KP3},
    {"Numpad4", KEY_KP4},
    {"Numpad5", KEY_KP5},
    {"Numpad6", KEY_KP6},
    {"Numpad7", KEY_KP7},
    {"Numpad8", KEY_KP8},
    {"Numpad9", KEY_KP9},
    {"Escape", KEY_ESC},
    {"Minus", KEY_MINUS},
    {"Equal", KEY_EQUAL},
    {"Backspace", KEY_BACKSPACE},
    {"Tab", KEY_TAB},
    {"BracketLeft", KEY_LEFTBRACE},
    {"BracketRight", KEY_RIGHTBRACE},
    {"Enter", KEY_ENTER},
    {"ControlLeft", KEY_LEFTCTRL},
    {"Semicolon", KEY_SEMICOLON},
    {"Quote", KEY_APOSTROPHE},
    {"Backquote", KEY_GRAVE},
    {"ShiftLeft", KEY_LEFTSHIFT},
    {"Backslash", KEY_BACKSLASH},
    {"Comma", KEY_COMMA},
    {"Period", KEY_DOT},
    {"Slash", KEY_SLASH},
    {"ShiftRight", KEY_RIGHTSHIFT},
    {"NumpadMultiply", KEY_KPASTERISK},
    {"AltLeft", KEY_LEFTALT},
    {"Space", KEY_SPACE},
    {"CapsLock", KEY_CAPSLOCK},
    {"NumLock", KEY_NUMLOCK},
    {"ScrollLock", KEY_SCROLLLOCK},
    {"NumpadSubtract", KEY_KPMINUS},
    {"NumpadAdd", KEY_KPPLUS},
    {"NumpadDecimal", KEY_KPDOT},
    {"NumpadEnter", KEY_KPENTER},
    {"ControlRight", KEY_RIGHTCTRL},
    {"NumpadDivide", KEY_KPSLASH},
    {"PrintScreen", KEY_SYSRQ},
    {"AltRight", KEY_RIGHTALT},
    {"Pause", KEY_PAUSE},
    {"Home", KEY_HOME},
    {"ArrowUp", KEY_UP},
    {"PageUp", KEY_PAGEUP},
    {"ArrowLeft", KEY_LEFT},
    {"ArrowRight", KEY_RIGHT},
    {"End", KEY_END},
    {"ArrowDown", KEY_DOWN},
    {"PageDown", KEY_PAGEDOWN},
    {"Insert", KEY_INSERT},
    {"Delete", KEY_DELETE},
}};

}  // namespace

// Names match whole and by case: "KeyA" gives KEY_A and from it 0x1E, while "keya" and "KeyA "
// with a trailing space find nothing.
std::optional<keyboard::KeyId> keyFromBrowserCode(std::string_view code) {
  // The array's size must equal its number of rows. A size left larger would add rows with an
  // empty name and host code 0, and an empty code from the page would then match one of them.
  // Names are unique, so the order of rows does not matter to the result.
  for (auto [name, host] : kBrowserCodes)
    if (name == code) return viewing::keyFromHostCode(host);
  // Reached only when no row matched, as for "MetaLeft" or "F13".
  return std::nullopt;
}

}  // namespace velmar::webview
