/*
 * Resolves a name typed by the user to a window handle or a control id, by number where it parses
 * as one and by text otherwise. For text, the finders collect candidates from the desktop as
 * NamedThing entries, pickByText compares them in plainText form, and the chosen index leads back
 * to the entry's number. The finders return kOk with the result set, or an exit code once the
 * message is out, so a caller only passes a nonzero code on.
 */
#include "cli/Names.h"

#include <cctype>
#include <cstdio>

#include "velmar.h"

namespace velmar::cli {

using client::Connection;
using namespace velmar::protocol;

std::string plainText(std::string_view text) {
  // Must come before the loop, where the tab would count as a blank and keep the accelerator:
  // "~Save  As\tF2" has to become "save as", not "save as f2".
  if (auto tab = text.find('\t'); tab != std::string_view::npos) text = text.substr(0, tab);
  std::string out;
  bool blank = false;
  for (char ch : text) {
    if (ch == '~') continue;
    if (std::isspace(static_cast<unsigned char>(ch))) {
      // A blank is only noted here and written before the next character, so leading and trailing
      // blanks vanish and a run becomes one.
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  return out;
}

namespace {

std::string hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

std::string listOf(const std::vector<NamedThing>& things, const std::vector<std::size_t>& which) {
  std::string list;
  for (std::size_t i : which) {
    if (!list.empty()) list += ", ";
    list += things[i].id > 0xFFFF ? hex(things[i].id) : std::to_string(things[i].id);
    list += " \"" + things[i].text + "\"";
  }
  return list;
}

}  // namespace

int pickByText(const std::vector<NamedThing>& things, const std::string& name, const std::string& kind,
               const std::string& kinds, std::size_t& index) {
  const std::string wanted = plainText(name);
  std::vector<std::size_t> exact, partial;
  for (std::size_t i = 0; i < things.size(); ++i) {
    const std::string have = plainText(things[i].text);
    // An empty search text would be found inside every other text, so it must match nothing.
    if (have.empty() || wanted.empty()) continue;
    if (have == wanted)
      exact.push_back(i);
    else if (have.find(wanted) != std::string::npos)
      partial.push_back(i);
  }
  // Partial fits count only when there is no exact one: "open" picks "Open" even beside "Open
  // File", while two windows titled "Open" are refused.
  const std::vector<std::size_t>& fits = exact.empty() ? partial : exact;
  if (fits.size() == 1) {
    index = fits.front();
    return kOk;
  }
  if (fits.empty()) return fail("no " + kind + " \"" + name + "\"");
  return usage("\"" + name + "\" names " + std::to_string(fits.size()) + " " + kinds + ": " + listOf(things, fits) +
               "; name one by its number");
}

int findWindow(const std::string& name, std::uint32_t& hwnd) {
  if (plainText(name).empty()) return usage("no window named: give a handle, a title or an id");
  std::uint32_t number = 0;
  const bool isNumber = parseHandle(name, number);
  // Larger numbers are handles and need no call to the desktop; 100 goes on to the id search
  // below.
  if (isNumber && number > 0xFFFF) {
    hwnd = number;
    return kOk;
  }
  Connection* c = desktop();
  if (!c) return kNotFound;
  auto top = c->call(ListWindows{HWND_DESKTOP});
  if (!top) return fail("the desktop did not answer");
  std::vector<NamedThing> windows;
  // Kept in the same order as top->windows, so the positions in withId also fit this list.
  for (const WindowInfo& w : top->windows) windows.push_back({w.hwnd, w.text});
  if (isNumber) {
    std::vector<std::size_t> withId;
    for (std::size_t i = 0; i < top->windows.size(); ++i)
      if (top->windows[i].id == number) withId.push_back(i);
    if (withId.size() == 1) {
      hwnd = top->windows[withId.front()].hwnd;
      return kOk;
    }
    // A number is never tried as a title.
    if (withId.empty()) return fail("no window with id " + name);
    return usage("id " + name + " names " + std::to_string(withId.size()) + " windows: " + listOf(windows, withId) +
                 "; name one by its handle");
  }
  std::size_t index = 0;
  if (int rc = pickByText(windows, name, "window titled", "windows", index)) return rc;
  hwnd = windows[index].id;
  return kOk;
}

int findControl(Connection& c, std::uint32_t dlg, const std::string& name, std::uint32_t& id) {
  if (parseHandle(name, id)) return kOk;
  auto kids = c.call(ListWindows{dlg});
  if (!kids) return fail("the desktop did not answer");
  std::vector<NamedThing> controls;
  std::string label;  // the text of the static just before, for a control without text
  for (const WindowInfo& w : kids->windows) {
    auto info = describeControl(c, w.hwnd);
    // Skipped children leave the pending label in place.
    if (!info || !info->isControl) continue;
    if (info->cls == "static") {
      label = info->text;
      continue;
    }
    if (!info->text.empty()) {
      controls.push_back({info->id, info->text});
      continue;
    }
    // A label names the first control without text after it: the list
    // under "Key Names", the entry field under "Definitions".
    controls.push_back({info->id, label});
    // Used up, so a second control without text gets an empty label, which pickByText passes over.
    label.clear();
  }
  std::size_t index = 0;
  if (int rc = pickByText(controls, name, "control", "controls", index)) return rc;
  id = controls[index].id;
  return kOk;
}

}  // namespace velmar::cli
