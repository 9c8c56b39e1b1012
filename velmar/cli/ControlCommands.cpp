// `velmar dialogs`, `velmar controls`, `velmar control`, `velmar type`,
// `velmar press`, `velmar release` and `velmar notifications`: the open
// dialogs and their controls as the controls themselves report their state,
// and acting on them through the mouse and the keyboard as a person would.
#include <cctype>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/MouseInput.h"
#include "cli/Names.h"
#include "keyboard/Keyboard.h"
#include "prefix/Prefix.h"
#include "velmar.h"

using namespace velmar;
using namespace velmar::cli;
using namespace velmar::protocol;
using velmar::client::Connection;

namespace {

std::optional<ControlInfo> describe(Connection& c, std::uint32_t hwnd) { return describeControl(c, hwnd); }

// Writes one complete object and closes it, so cmdControls() can call it repeatedly inside an open
// array. The numeric flags of the reply become JSON booleans here.
void writeControl(JsonWriter& j, std::uint32_t hwnd, const ControlInfo& i) {
  j.beginObject()
      .member("hwnd", hwnd)
      .member("id", i.id)
      .member("class", std::string_view(i.cls))
      .member("kind", std::string_view(i.kind))
      .member("text", std::string_view(i.text))
      .member("style", i.style)
      .member("enabled", i.enabled != 0)
      .member("visible", i.visible != 0)
      .member("focus", i.focus != 0)
      .member("default", i.isDefault != 0)
      .member("checked", i.checked != 0)
      .member("hilited", i.hilited != 0);
  j.key("rect").beginObject().member("x", i.x).member("y", i.y).member("cx", i.cx).member("cy", i.cy).endObject();
  j.key("items").beginArray();
  for (const std::string& item : i.items) j.value(std::string_view(item));
  j.endArray();
  j.member("selection", i.selection)
      .member("topItem", i.topItem)
      .member("textLimit", i.textLimit)
      .member("firstChar", i.firstChar)
      .member("selStart", i.selStart)
      .member("selEnd", i.selEnd)
      .member("scrollPos", i.scrollPos)
      .member("scrollMin", i.scrollMin)
      .member("scrollMax", i.scrollMax)
      .endObject();
}

// Lists the desktop's direct children, then asks each candidate to describe itself. A window that
// does not answer in time is left out, and each such window can hold the listing up for the full
// wait in describeControl().
int cmdDialogs(const Args& args) {
  Connection* c = desktop();
  if (!c) return kNotFound;
  auto top = c->call(ListWindows{HWND_DESKTOP});
  if (!top) return fail("the desktop did not answer");
  JsonWriter j;
  j.beginArray();
  for (const WindowInfo& w : top->windows) {
    // The class name is already in the listing, so this test spares the slow question to windows
    // that cannot be dialogs. The reply's own "dialog" then settles it, since other windows may
    // share the class.
    if (w.className != "#1") continue;
    auto info = describe(*c, w.hwnd);
    if (!info || info->cls != "dialog") continue;
    j.beginObject()
        .member("hwnd", w.hwnd)
        .member("template", info->id)
        .member("title", std::string_view(w.text))
        .member("owner", info->owner)
        .member("modal", info->modal != 0)
        .member("visible", (w.style & WS_VISIBLE) != 0)
        .member("active", w.active != 0)
        .member("pid", w.pid)
        .endObject();
  }
  j.endArray();
  print(j);
  return kOk;
}

// The range is inclusive: 0x800F is a frame control, 0x8010 is not. cmdControls() leaves these out
// of its listing.
bool isFrameControl(std::uint32_t id) { return id >= 0x8000 && id <= 0x800F; }

int cmdControls(const Args& args) {
  std::uint32_t hwnd = 0;
  if (int rc = findWindow(args[0], hwnd)) return rc;
  Connection* c = desktop();
  if (!c) return kNotFound;
  // Asked first so that a handle naming no window gives an error, while a window without controls
  // gives an empty array.
  auto exists = c->call(QueryWindowInfo{hwnd});
  if (!exists || exists->rc) return noWindow(args[0]);
  auto kids = c->call(ListWindows{hwnd});
  if (!kids) return fail("the desktop did not answer");
  JsonWriter j;
  j.beginArray();
  for (const WindowInfo& w : kids->windows) {
    if (isFrameControl(w.id)) continue;
    auto info = describe(*c, w.hwnd);
    // Children that do not answer or do not call themselves controls are passed over without a
    // message.
    if (info && info->isControl) writeControl(j, w.hwnd, *info);
  }
  j.endArray();
  print(j);
  return kOk;
}

// ---- input as a person makes it --------------------------------------------------------


bool send(Connection& c, const InjectInput& req) {
  // A call that fails and a desktop that refuses the input both come out as false; callers cannot
  // tell them apart.
  auto rep = c.call(req);
  return rep && rep->rc == 0;
}

// Turns all combinations into one request, so the desktop gets the whole sequence in a single
// call. False also when a combination does not parse, in which case nothing has been sent.
bool keys(Connection& c, const std::vector<std::string>& combos) {
  auto events = keyboard::parseCombos(combos, 0);
  if (!events) return false;
  InjectInput req;
  for (const auto& e : *events) req.events.push_back(InputRecord{kKeyboard, e.key, static_cast<std::uint32_t>(e.action)});
  return send(c, req);
}

// The key combination that types a character, from the keyboard's own table.
std::optional<std::string> comboFor(char ch) {
  // The space is answered by its key name before the table is searched.
  if (ch == ' ') return "space";
  for (const keyboard::KeyInfo& k : keyboard::allKeys()) {
    // Keypad keys can carry the same characters as the main keys, so they are skipped and a digit
    // is typed with its main key.
    if (k.kind == keyboard::KeyKind::Keypad) continue;
    // The plain character is tried before the shifted one, key by key. A key whose shifted
    // character is "A" gives "shift-" followed by that key's name.
    if (k.character == ch) return std::string(k.name);
    if (k.shifted == ch) return "shift-" + std::string(k.name);
  }
  return std::nullopt;
}

// All or nothing: the first character without a key ends the search and is handed back in bad.
// Callers therefore know the whole text can be typed before they send any of it.
std::optional<std::vector<std::string>> combosFor(const std::string& text, std::string& bad) {
  std::vector<std::string> out;
  for (char ch : text) {
    auto combo = comboFor(ch);
    if (!combo) {
      bad = std::string(1, ch);
      return std::nullopt;
    }
    out.push_back(*combo);
  }
  return out;
}

int cmdType(const Args& args) {
  std::string bad;
  auto combos = combosFor(args[0], bad);
  // Checked before the desktop is asked for, so a character no key makes is bad usage (exit 2) and
  // nothing has been typed.
  if (!combos) return usage("no key types '" + bad + "'");
  Connection* c = desktop();
  if (!c) return kNotFound;
  // An empty text sends no request and still succeeds, with "typed" 0.
  if (!combos->empty() && !keys(*c, *combos)) return fail("the desktop did not answer");
  return succeed(JsonWriter().beginObject().member("typed", static_cast<std::int64_t>(args[0].size())).endObject());
}

// Shared by press and release, which differ only in the button record. The position is checked as
// bad usage before any input is sent.
int pressOrRelease(const Args& args, bool down) {
  double x = 0, y = 0;
  if (!parseNumber(args[0], x) || !parseNumber(args[1], y)) return usage("not a screen position");
  Connection* c = desktop();
  if (!c) return kNotFound;
  // Only the upper edges need a test, as parseNumber() refuses negative numbers. On a screen 640
  // wide, 639 is the last column and 640 is off.
  if (x >= c->hello().screenCx || y >= c->hello().screenCy) return usage("off the screen");
  InjectInput req;
  // Fractions are cut off after the range check, so 639.5 becomes 639 and stays on the screen.
  auto ix = static_cast<std::int32_t>(x), iy = static_cast<std::int32_t>(y);
  // The move comes first so that the button changes at the given position and not where the
  // pointer was before. In the next record 0 is button down and 2 is button up.
  req.events.push_back(mouseRecord(0, kMouseMove, ix, iy));
  req.events.push_back(mouseRecord(1, down ? 0 : 2, ix, iy));
  if (!send(*c, req)) return fail("the desktop did not answer");
  return succeed(JsonWriter().beginObject().member("x", ix).member("y", iy).member("button", 1).member("down", down).endObject());
}

int cmdPress(const Args& args) { return pressOrRelease(args, true); }
int cmdRelease(const Args& args) { return pressOrRelease(args, false); }

// ---- acting on one control ---------------------------------------------------------------

struct Target {
  std::uint32_t hwnd = 0;
  // The state as cmdControl() read it before acting. It is not read again, so the checks on items,
  // check mark and kind all use this one reading.
  ControlInfo info;
  std::int32_t screenX = 0, screenY = 0;  // its centre on the screen
};

// 0 when the call fails as well as when there is no focus window; holdsFocus() then simply answers
// false.
std::uint32_t focusWindow(Connection& c) {
  auto rep = c.call(QueryActive{});
  return rep ? rep->focus : 0;
}

// Climbs from the focus window through its parents, because the focus may sit in a child of the
// control, such as the entry field within a combination box. The climb ends at handle 0, at a
// failed call, or at a window that is its own parent, which would otherwise loop for ever.
bool holdsFocus(Connection& c, std::uint32_t control) {
  for (std::uint32_t w = focusWindow(c); w; ) {
    if (w == control) return true;
    auto up = c.call(QueryWindow{w, QW_PARENT});
    if (!up || up->rc || up->handle == w) return false;
    w = up->handle;
  }
  return false;
}

// Move, button down and button up travel in one request, in that order, aimed at the control's
// centre.
int click(Connection& c, const Target& t) {
  InjectInput req;
  req.events.push_back(mouseRecord(0, kMouseMove, t.screenX, t.screenY));
  req.events.push_back(mouseRecord(1, 0, t.screenX, t.screenY));
  req.events.push_back(mouseRecord(1, 2, t.screenX, t.screenY));
  if (!send(c, req)) return fail("the desktop did not answer");
  return kOk;
}

// Tab goes round the dialog's tab stops until it reaches the control.
int focus(Connection& c, const Target& t, std::size_t controls) {
  // The bound keeps a control that Tab never reaches from cycling for ever. With 3 windows in the
  // dialog it sends at most 5 Tabs, enough for a full round, and the focus is asked for before
  // each one so that none is pressed too many.
  for (std::size_t i = 0; i <= controls + 1; ++i) {
    if (holdsFocus(c, t.hwnd)) return kOk;
    if (!keys(c, {"tab"})) return fail("the desktop did not answer");
  }
  return holdsFocus(c, t.hwnd) ? kOk : fail("control " + std::to_string(t.info.id) + " cannot be reached with Tab");
}

// Picks an item by its place, counted from 0: Home goes to the first, then Down is pressed index
// times. Index 2 sends Home, Down, Down and lands on the third item; index 0 sends Home alone.
int selectIndex(Connection& c, const Target& t, std::size_t controls, long index) {
  // The index is checked against the items before any key is sent, so a bad number leaves focus
  // and selection as they were.
  if (index < 0 || static_cast<std::size_t>(index) >= t.info.items.size())
    return fail("control " + std::to_string(t.info.id) + " has no item " + std::to_string(index) + " (it has " +
                std::to_string(t.info.items.size()) + ")");
  if (int rc = focus(c, t, controls)) return rc;
  std::vector<std::string> combos{"home-enh"};
  combos.insert(combos.end(), static_cast<std::size_t>(index), "down-enh");
  return keys(c, combos) ? kOk : fail("the desktop did not answer");
}

// Declared ahead because cmdControl() uses it before its definition.
int act(Connection& c, const Target& t, const std::string& action, const std::string& value, std::size_t controls,
        const std::string& idText);

// Resolves the window, then the control, reads its state and centre, brings the dialog forward,
// and only then lets act() do the work. Each step before that can end the command without having
// sent any input.
int cmdControl(const Args& args) {
  std::uint32_t dlg = 0, id = 0;
  const std::string& action = args[2];
  bool takesValue = action == "select" || action == "select-text" || action == "set-text";
  // The entry allows 3 or 4 arguments for all actions; the exact number depends on the action and
  // is settled here. It also makes args[3] exist wherever takesValue is true. An unknown action
  // with no value passes this test and is refused at the end of act().
  if (args.size() != (takesValue ? 4u : 3u)) return usage("'" + action + "' takes " + (takesValue ? "one value" : "no value"));
  if (int rc = findWindow(args[0], dlg)) return rc;
  Connection* c = desktop();
  if (!c) return kNotFound;
  if (int rc = findControl(*c, dlg, args[1], id)) return rc;
  auto found = c->call(WindowFromId{dlg, id});
  if (!found || found->rc || !found->handle) return fail("window " + args[0] + " has no control " + args[1]);
  Target t;
  t.hwnd = found->handle;
  auto info = describe(*c, t.hwnd);
  // A child window that does not answer, or answers that it is no control, cannot be worked on.
  if (!info || !info->isControl) return fail("window " + std::to_string(t.hwnd) + " (id " + args[1] + ") is not a control");
  t.info = *info;
  // The control's own rectangle says nothing of where it lies on the screen, so the offset from
  // its origin to the desktop's is asked for.
  auto map = c->call(MapWindowPoints{t.hwnd, HWND_DESKTOP});
  if (!map || map->rc) return fail("the desktop did not answer");
  // Half the size is added to the mapped origin: an offset of 100 and a width of 61 give 130, as
  // the division drops the remainder.
  t.screenX = map->dx + t.info.cx / 2;
  t.screenY = map->dy + t.info.cy / 2;
  auto siblings = c->call(ListWindows{dlg});
  // Only a limit for the Tab presses in focus(), so counting children that are no tab stops does
  // no harm. 64 stands in when the listing fails.
  std::size_t controls = siblings ? siblings->windows.size() : 64;
  // The action "focus" is let through to try the Tab key; the others stop here.
  if (!t.info.enabled && action != "focus") return fail("control " + args[1] + " is disabled");
  // A person brings the dialog to the front before working in it.
  if (auto active = c->call(QueryActive{}); !active || active->active != dlg) c->call(SetActive{dlg});
  int rc = act(*c, t, action, takesValue ? args[3] : std::string(), controls, args[1]);
  if (rc != kOk) return rc;
  return succeed(JsonWriter()
                     .beginObject()
                     .member("hwnd", t.hwnd)
                     .member("id", id)
                     .member("action", std::string_view(action))
                     .endObject());
}

// What `velmar control` does to a control, as a person would.
int act(Connection& c, const Target& t, const std::string& action, const std::string& value, std::size_t controls,
        const std::string& idText) {

  // Needs no focus step: the click goes to a screen position, not to the focus window.
  if (action == "press") return click(c, t);
  if (action == "check" || action == "uncheck") {
    bool want = action == "check";
    // Tested before the general kind check, so that a radio button gets a message that says what
    // to do instead.
    if (t.info.kind == "radiobutton" && !want) return fail("a radio button is unchecked by checking another");
    if (t.info.kind != "checkbox" && t.info.kind != "radiobutton") return fail("control " + idText + " has no check mark");
    // A click flips a checkbox, so one already in the wanted state is left alone; clicking it
    // would undo the very thing asked for. Asking twice for "check" is therefore harmless.
    return (t.info.checked != 0) == want ? kOk : click(c, t);
  }
  if (action == "focus") return focus(c, t, controls);
  if (action == "select") {
    double n = 0;
    // Compared with its whole part to refuse fractions: 2.5 is not 2, so it is bad usage, while
    // "2" passes.
    if (!parseNumber(value, n) || n != static_cast<long>(n)) return usage("select takes an item number");
    return selectIndex(c, t, controls, static_cast<long>(n));
  }
  if (action == "select-text") {
    // The text must match exactly, and the first of several equal items is taken.
    for (std::size_t i = 0; i < t.info.items.size(); ++i)
      if (t.info.items[i] == value) return selectIndex(c, t, controls, static_cast<long>(i));
    return fail("control " + idText + " has no item \"" + value + "\"");
  }
  if (action == "set-text") {
    std::string bad;
    auto combos = combosFor(value, bad);
    // Comes before the focus and the deletion, so a text that cannot be typed leaves the field's
    // old content in place.
    if (!combos) return usage("no key types '" + bad + "'");
    if (int rc = focus(c, t, controls)) return rc;
    // Home goes to the start, Shift with End marks up to the end, Delete removes the marked text.
    // The new text follows in the same request; an empty one just leaves the field empty.
    std::vector<std::string> all{"home-enh", "shift-end-enh", "del-enh"};
    all.insert(all.end(), combos->begin(), combos->end());
    return keys(c, all) ? kOk : fail("the desktop did not answer");
  }
  return usage("unknown action: " + action + " (press, check, uncheck, select, select-text, set-text, focus)");
}

// ---- what DLGTEST.EXE recorded -------------------------------------------------------------

int cmdNotifications(const Args& args) {
  std::uint32_t hwnd = 0;
  if (int rc = findWindow(args[0], hwnd)) return rc;
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
  // The file is named by the handle in decimal, so a window given as 0x80000004 is looked up as
  // 2147483652.
  std::ifstream in(prefix->runDir() / "dlgtest" / std::to_string(hwnd));
  if (!in) return fail("nothing recorded for window " + args[0]);
  JsonWriter j;
  j.beginArray();
  std::string what;
  std::uint64_t id = 0, code = 0;
  // Reads groups of a word and two numbers divided by white space, and stops at the end or at the
  // first group that does not parse; what was read until then is still printed. An empty file
  // gives an empty array.
  while (in >> what >> id >> code)
    j.beginObject()
        .member("message", std::string_view(what))
        .member("id", static_cast<std::int64_t>(id))
        .member("code", static_cast<std::int64_t>(code))
        .endObject();
  j.endArray();
  print(j);
  return kOk;
}

// Each element registers one command as the array is built. Their order here does not matter,
// since the table sorts by name. Commands that read args[0] or args[1] without a test rely on the
// minArgs given here.
const Register registered[] = {
    {{.name = "dialogs",
      .run = cmdDialogs,
      .summary = "The open dialogs: hwnd, template id, title, owner, whether modal, visible and active, process.",
      .examples = {"velmar dialogs"}}},
    {{.name = "controls",
      .run = cmdControls,
      .usage = "WINDOW",
      .summary = "The controls of a dialog (or any window) as each reports itself: id, class, text, enabled, "
                 "visible, focus, default, checked, hilited, rectangle, items, selection, top item, entry text "
                 "and limit, scroll position. WINDOW is a handle (0x80000004 or decimal), a title (or a part of one that fits one window alone) or a dialog's template id.",
      .examples = {"velmar controls 0x80000010", "velmar controls 'Keyboard Definitions'", "velmar controls 417"},
      .minArgs = 1,
      .maxArgs = 1}},
    {{.name = "control",
      .run = cmdControl,
      .usage = "WINDOW CONTROL press|check|uncheck|focus|select N|select-text TEXT|set-text TEXT",
      .summary = "Acts on a control of a dialog as a person would, through the mouse and the keyboard: "
                 "brings the dialog to the front, clicks the control, reaches it with Tab, picks item N or the "
                 "item TEXT with the cursor keys, or replaces an entry field's text by typing. WINDOW is a handle (0x80000004 or decimal), a title (or a part of one that fits one window alone) or a dialog's template id. "
                 "CONTROL is its id, its text as the dialog shows it (a key button by its caption), or, for a "
                 "list or an entry field, the label it is the first such control after; a name that fits several controls lists "
                 "them (exit 2). A disabled control or a window that is no control is exit 1.",
      .examples = {"velmar control 'Keyboard Definitions' OK press", "velmar control 417 'Maximize Session' check",
                   "velmar control 417 'Key Names' select-text ctrl-f5", "velmar control 417 F5 press",
                   "velmar control 0x80000010 415 set-text 'Mail - Inbox'"},
      .minArgs = 3,
      .maxArgs = 4,
      .actsAsPerson = true}},
    {{.name = "type",
      .run = cmdType,
      .usage = "TEXT",
      .summary = "Types the text on the focus window, each character with the key (and Shift) that makes it.",
      .examples = {"velmar type 'Mail - Inbox'"},
      .minArgs = 1,
      .maxArgs = 1,
      .actsAsPerson = true}},
    {{.name = "press",
      .run = cmdPress,
      .usage = "X Y",
      .summary = "Moves the mouse to a screen position (origin lower left) and holds its left button down there.",
      .examples = {"velmar press 100 200"},
      .minArgs = 2,
      .maxArgs = 2,
      .actsAsPerson = true}},
    {{.name = "release",
      .run = cmdRelease,
      .usage = "X Y",
      .summary = "Moves the mouse to a screen position and lets its left button go there.",
      .examples = {"velmar release 100 200"},
      .minArgs = 2,
      .maxArgs = 2,
      .actsAsPerson = true}},
    {{.name = "notifications",
      .run = cmdNotifications,
      .usage = "WINDOW",
      .summary = "The WM_CONTROL and WM_COMMAND messages a DLGTEST.EXE window received: message, id and code.",
      .examples = {"velmar notifications 0x80000004"},
      .minArgs = 1,
      .maxArgs = 1}},
};

}  // namespace

namespace velmar::cli {

std::optional<ControlInfo> describeControl(Connection& c, std::uint32_t hwnd) {
  // The question is started without waiting, because the window's own program has to answer it and
  // may be busy. A plain call would have no time limit here.
  auto pending = c.start(DescribeControl{hwnd}, nullptr);
  if (!pending) return std::nullopt;
  bool answered = c.awaitFor(
      [&] {
        // The flag is read under the request's own lock, as the reply may arrive on another
        // thread.
        std::lock_guard lock(pending->m);
        return pending->done;
      },
      5000);
  // finish() is reached only for a request that is done. No answer in time looks to the caller
  // just like a window that is not there.
  if (!answered) return std::nullopt;
  auto rep = c.finish<DescribeControl>(*pending);
  if (!rep || rep->rc) return std::nullopt;
  return rep->info;
}

}  // namespace velmar::cli
