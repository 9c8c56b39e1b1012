// `velmar menu`, `velmar msgbox`, `velmar answer` and `velmar alarms`: a
// window's menus, the open message boxes and the alarms, seen and used from
// outside as a user would.
#include <optional>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Names.h"
#include "client/Ui.h"
#include "velmar.h"

using namespace velmar;
using namespace velmar::cli;
using namespace velmar::protocol;
using velmar::client::Connection;

namespace {

// Lists and works menus, message boxes and alarms through calls to the running desktop, and prints
// the results as JSON. The menu side gathers menu windows with a snapshot of their items, then
// either writes the items out or sends a choose message to the menu that holds the wanted id. The
// box side builds a list of open boxes with their buttons, which one command prints and another
// searches for the button whose centre it clicks. Alarms take a single query. No state is kept
// between commands, so windows are looked up anew on each run.
struct MenuWindow {
  std::uint32_t hwnd = 0;
  const char* control = "";  // which frame control it is
  MenuState state;
};

// A menu window itself, or the menu bar, system menu and buttons of a frame.
// `handle` is the window as the caller wrote it, for the messages.
std::optional<std::vector<MenuWindow>> menusOf(Connection& c, std::uint32_t hwnd, const std::string& handle,
                                               std::string& error) {
  // A failed call and a nonzero rc give the same message, so a handle that names no window ends
  // here, before its class is looked at.
  auto info = c.call(QueryWindowInfo{hwnd});
  if (!info || info->rc) {
    error = "no window " + handle;
    return std::nullopt;
  }
  std::vector<MenuWindow> out;
  // A window of class "#4" is taken as a menu itself and gets an empty control name; any other
  // window is asked for its frame controls by id.
  if (info->info.className == "#4") {
    out.push_back({hwnd, "", {}});
  } else {
    static const std::pair<std::uint32_t, const char*> controls[] = {
        {FID_MENU, "menu"}, {FID_SYSMENU, "sysmenu"}, {FID_MINMAX, "minmax"}};
    for (auto [fid, name] : controls) {
      // A frame need not have all three controls: one that is not found is left out, and only a
      // window with none of them is an error. The order of the table is also the order in which
      // items are listed and searched.
      auto found = c.call(WindowFromId{hwnd, fid});
      if (found && found->rc == 0 && found->handle) out.push_back({found->handle, name, {}});
    }
  }
  if (out.empty()) {
    error = "window " + handle + " has no menu";
    return std::nullopt;
  }
  // The states are fetched last, one call per menu. A single failure drops the whole result, so
  // callers do not get a menu whose items were not read.
  for (MenuWindow& m : out) {
    auto rep = c.call(QueryMenuState{m.hwnd});
    if (!rep || rep->rc) {
      error = "the desktop did not answer";
      return std::nullopt;
    }
    m.state = rep->state;
  }
  return out;
}

// Returns the first item with this id, or null. The pointer leads into s.items, so it is good only
// while that state lives and its list is unchanged; cmdMenu holds the menus until it has finished.
const MenuItemInfo* itemIn(const MenuState& s, std::uint32_t id) {
  for (const auto& item : s.items)
    if (item.id == id) return &item;
  return nullptr;
}

// Disabled itself, or inside a submenu whose opening item is disabled.
bool disabledOnTheWay(const MenuState& s, const MenuItemInfo* item) {
  // Climbs from the item to the one that opens its submenu, until submenuOf is 0 or names no item.
  // An enabled item 5 with submenuOf 2 counts as disabled when item 2 has MIA_DISABLED. The limit
  // of 16 steps ends the walk even if the submenuOf links form a loop.
  for (int depth = 0; item && depth < 16; ++depth) {
    if (item->attribute & MIA_DISABLED) return true;
    item = item->submenuOf ? itemIn(s, item->submenuOf) : nullptr;
  }
  return false;
}

void writeItems(JsonWriter& j, const MenuWindow& m) {
  for (const auto& item : m.state.items) {
    // Only an item of the top level can be reported open. The first test keeps an openSubmenu of 0
    // from matching an item whose id is 0.
    bool open = m.state.openSubmenu && m.state.openSubmenu == item.id && item.submenuOf == 0;
    j.beginObject()
        .member("menu", m.hwnd)
        .member("control", m.control)
        .member("id", item.id)
        .member("text", std::string_view(item.text))
        .member("style", item.style)
        .member("attribute", item.attribute)
        .member("submenuOf", item.submenuOf)
        .member("disabled", (item.attribute & MIA_DISABLED) != 0)
        .member("checked", (item.attribute & MIA_CHECKED) != 0)
        .member("separator", (item.style & MIS_SEPARATOR) != 0)
        .member("submenu", (item.style & MIS_SUBMENU) != 0)
        .member("selected", m.state.selected != 0 && m.state.selected == item.id)
        .member("open", open)
        .endObject();
  }
}

int cmdMenu(const Args& args) {
  std::uint32_t hwnd = 0, id = 0;
  const bool byId = args.size() == 2 && parseHandle(args[1], id);
  if (byId && id > 0xFFFF) return usage("not a menu item id: " + args[1]);
  if (int rc = findWindow(args[0], hwnd)) return rc;
  Connection* c = desktop();
  if (!c) return kNotFound;
  std::string error;
  auto menus = menusOf(*c, hwnd, args[0], error);
  if (!menus) return fail(error);
  // A person cannot reach the menu of a window that is disabled, as its
  // owner is while a modal dialog of its program is open.
  if (args.size() == 2)
    if (auto info = c->call(QueryWindowInfo{hwnd}); info && info->rc == 0 && (info->info.style & WS_DISABLED))
      return fail("window " + args[0] + " is disabled (as while a modal dialog of its program is open): its menu cannot be chosen");
  if (args.size() == 2 && !byId) {
    // An item named by its text, as the menu shows it: the commands only.
    std::vector<NamedThing> items;
    for (const auto& m : *menus)
      for (const MenuItemInfo& item : m.state.items)
        if (!(item.style & (MIS_SUBMENU | MIS_SEPARATOR))) items.push_back({item.id, item.text});
    std::size_t index = 0;
    if (int rc = pickByText(items, args[1], "menu item", "menu items", index)) return rc;
    id = items[index].id;
  }
  if (args.size() == 1) {
    JsonWriter j;
    j.beginArray();
    for (const auto& m : *menus) writeItems(j, m);
    j.endArray();
    print(j);
    return kOk;
  }
  for (const auto& m : *menus) {
    const MenuItemInfo* item = itemIn(m.state, id);
    if (!item) continue;
    if (disabledOnTheWay(m.state, item)) return fail("menu item " + args[1] + " is disabled");
    if (item->style & (MIS_SUBMENU | MIS_SEPARATOR)) return fail("menu item " + args[1] + " is not a command");
    auto rep = c->call(SendMsg{m.hwnd, client::ui::kChooseItem, id, 0});
    if (!rep || rep->rc) return fail("the menu's program did not answer");
    if (!rep->result) return fail("menu item " + args[1] + " cannot be chosen");
    print(JsonWriter().beginObject().member("menu", m.hwnd).member("chosen", id).endObject());
    return kOk;
  }
  return fail("no menu item " + args[1] + " in window " + args[0]);
}

// ---- message boxes --------------------------------------------------------------

struct ButtonName {
  const char* name;
  std::uint32_t id;
};
// One table serves both directions, id to name and name to id. The names must stay in lower case,
// because buttonByName lowers its input before comparing.
constexpr ButtonName kButtons[] = {{"ok", MBID_OK},       {"cancel", MBID_CANCEL}, {"abort", MBID_ABORT},
                                   {"retry", MBID_RETRY}, {"ignore", MBID_IGNORE}, {"yes", MBID_YES},
                                   {"no", MBID_NO},       {"help", MBID_HELP},     {"enter", MBID_ENTER}};

const char* buttonName(std::uint32_t id) {
  for (const auto& b : kButtons)
    if (b.id == id) return b.name;
  return "";
}

// Tries the names first, then a number from MBID_OK to MBID_ENTER, both included. "Cancel" is
// lowered and matches "cancel"; text that is neither gives nullopt, which cmdAnswer turns into a
// usage error.
std::optional<std::uint32_t> buttonByName(const std::string& text) {
  std::string lower;
  // std::tolower is undefined for negative values other than EOF, and a char above 0x7F can be
  // negative, hence the cast to unsigned char.
  for (char ch : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const auto& b : kButtons)
    if (lower == b.name) return b.id;
  std::uint32_t id = 0;
  if (parseHandle(text, id) && id >= MBID_OK && id <= MBID_ENTER) return id;
  return std::nullopt;
}

const char* iconName(std::uint32_t style) {
  // Only bits 4 to 7 select the icon, so the rest of the style must be masked off first: 0x4032 is
  // compared as 0x30.
  switch (style & 0xF0) {
    case MB_ICONHAND: return "error";
    case MB_ICONEXCLAMATION: return "warning";
    case MB_ICONQUESTION: return "query";
    case MB_ICONASTERISK: return "information";
    default: return "none";
  }
}

// An open message box, read from the box and its buttons themselves.
struct Box {
  std::uint32_t hwnd = 0;
  std::uint32_t pid = 0;
  std::string caption;
  ControlInfo info;                 // kind "messagebox": id, style, owner, the text as its one item
  std::vector<WindowInfo> buttons;  // in their order on the box
  std::vector<ControlInfo> states;
};

std::vector<Box> openBoxes(Connection& c) {
  std::vector<Box> out;
  auto top = c.call(ListWindows{HWND_DESKTOP});
  if (!top) return out;
  for (const WindowInfo& w : top->windows) {
    if (w.className != "#1") continue;
    // The class alone does not make a window a message box, so its described kind decides. A
    // window that gives no description, for instance because it has just closed, is skipped.
    auto info = describeControl(c, w.hwnd);
    if (!info || info->kind != "messagebox") continue;
    Box box{w.hwnd, w.pid, w.text, *info, {}, {}};
    if (auto kids = c.call(ListWindows{w.hwnd}))
      for (const WindowInfo& k : kids->windows) {
        if (k.className != "#3") continue;
        auto state = describeControl(c, k.hwnd);
        if (!state) continue;
        // buttons and states grow together, and only for a button that could be described, so the
        // same index means the same button in both. cmdMsgBox relies on this when it reads them
        // side by side.
        box.buttons.push_back(k);
        box.states.push_back(*state);
      }
    out.push_back(std::move(box));
  }
  return out;
}

int cmdMsgBox(const Args&) {
  Connection* c = desktop();
  if (!c) return kNotFound;
  JsonWriter j;
  j.beginArray();
  for (const Box& box : openBoxes(*c)) {
    j.beginObject()
        .member("hwnd", box.hwnd)
        .member("owner", box.info.owner)
        .member("pid", box.pid)
        .member("caption", std::string_view(box.caption))
        .member("text", std::string_view(box.info.items.empty() ? std::string() : box.info.items[0]))
        .member("id", box.info.id)
        .member("style", box.info.style)
        .member("icon", iconName(box.info.style));
    j.key("buttons").beginArray();
    for (std::size_t i = 0; i < box.buttons.size(); ++i)
      j.beginObject()
          .member("hwnd", box.buttons[i].hwnd)
          .member("id", box.buttons[i].id)
          .member("name", buttonName(box.buttons[i].id))
          .member("text", std::string_view(box.states[i].text))
          .member("focus", box.states[i].focus != 0)
          .member("default", box.states[i].isDefault != 0)
          .endObject();
    j.endArray().endObject();
  }
  j.endArray();
  print(j);
  return kOk;
}

// Pressing a button of a box is a click on it, as a person would give it.
int cmdAnswer(const Args& args) {
  std::optional<std::uint32_t> button;
  std::uint32_t wanted = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--box") {
      // The option uses up the argument after it, so the index moves on one more; otherwise the
      // handle would be read as a BUTTON.
      if (i + 1 >= args.size() || !parseHandle(args[i + 1], wanted)) return usage("--box needs a window handle");
      ++i;
      continue;
    }
    if (button) return usage("give one BUTTON");
    button = buttonByName(args[i]);
    if (!button)
      return usage("unknown button: " + args[i] + " (ok, cancel, yes, no, retry, abort, ignore, enter, help)");
  }
  if (!button) return usage("missing BUTTON");
  Connection* c = desktop();
  if (!c) return kNotFound;
  auto boxes = openBoxes(*c);
  if (boxes.empty()) return fail("no message box is open");
  // Without --box the first box in the desktop's listing is answered. box, and later target, point
  // into boxes, which must stay unchanged until the end of the command.
  const Box* box = &boxes.front();
  // A wanted of 0 stands for no --box. A handle that was given must match an open box; there is no
  // falling back to the first one.
  if (wanted) {
    box = nullptr;
    for (const auto& b : boxes)
      if (b.hwnd == wanted) box = &b;
    if (!box) return fail("window " + std::to_string(wanted) + " is not an open message box");
  }
  const WindowInfo* target = nullptr;
  for (const auto& b : box->buttons)
    if (b.id == *button) target = &b;
  if (!target) return fail(std::string("the message box has no ") + buttonName(*button) + " button");
  auto at = c->call(MapWindowPoints{target->hwnd, HWND_DESKTOP});
  if (!at || at->rc) return fail("the message box went away");
  // dx and dy carry the button's origin to desktop coordinates, and half its size leads to its
  // centre: an origin of 200,150 and a size of 80 by 30 give 240,165.
  std::int32_t x = at->dx + target->cx / 2, y = at->dy + target->cy / 2;
  InjectInput click;
  // The pointer moves first, then button 1 goes down and up at the same point. The records carry a
  // position and no window handle, and all three travel in one call.
  click.events.push_back(InputRecord{kMouse, 0, kMouseMove, x, y});
  click.events.push_back(InputRecord{kMouse, 1, 0, x, y});
  click.events.push_back(InputRecord{kMouse, 1, 2, x, y});
  auto rep = c->call(click);
  if (!rep || rep->rc) return fail("the desktop did not answer");
  print(JsonWriter().beginObject().member("box", box->hwnd).member("button", *button).endObject());
  return kOk;
}

// ---- alarms -------------------------------------------------------------------------

const char* alarmName(std::uint32_t type) {
  // An unknown type gets an empty name, but cmdAlarms still writes its number as "type".
  switch (type) {
    case WA_WARNING: return "warning";
    case WA_NOTE: return "note";
    case WA_ERROR: return "error";
    default: return "";
  }
}

int cmdAlarms(const Args& args) {
  bool clear = args.size() == 1 && args[0] == "--clear";
  Connection* c = desktop();
  if (!c) return kNotFound;
  auto rep = c->call(QueryAlarms{clear ? 1u : 0u});
  if (!rep) return fail("the desktop did not answer");
  JsonWriter j;
  j.beginArray();
  for (const auto& a : rep->alarms)
    j.beginObject()
        .member("time", static_cast<std::int64_t>(a.timeMs))
        .member("pid", a.pid)
        .member("type", a.type)
        .member("name", alarmName(a.type))
        .endObject();
  j.endArray();
  print(j);
  return kOk;
}

const Register registered[] = {
    {{.name = "menu",
      .run = cmdMenu,
      .usage = "WINDOW [ITEM]",
      .summary = "The items of a frame's menu bar, system menu and buttons (or of one menu window), with ids, "
                 "texts, attributes and selection; with ITEM (its id, or its text as the menu shows it), chooses "
                 "that item as a click would (a disabled item is an error). WINDOW is a handle (0x80000004 or decimal), a title (or a part of one that fits one window alone) or a dialog's template id.",
      .examples = {"velmar menu 0x80000004", "velmar menu 0x80000004 0x8005", "velmar menu Zorvank/2 'Configure...'"},
      .minArgs = 1,
      .maxArgs = 2,
      // Listing a menu only looks; choosing an item acts.
      .actsAsPersonWith = [](const Args& args) { return args.size() >= 2; }}},
    {{.name = "msgbox",
      .run = cmdMsgBox,
      .summary = "The open message boxes: hwnd, owner, caption, text, window id, icon and buttons.",
      .examples = {"velmar msgbox"}}},
    {{.name = "answer",
      .run = cmdAnswer,
      .usage = "BUTTON [--box HWND]",
      .summary = "Presses a message box's button (ok, cancel, yes, no, retry, abort, ignore, enter, help or its "
                 "MBID number): the topmost box unless --box names one.",
      .examples = {"velmar answer ok", "velmar answer no --box 0x80000012"},
      .minArgs = 1,
      .maxArgs = 1,
      .options = {{"--box", true}},
      .actsAsPerson = true}},
    {{.name = "alarms",
      .run = cmdAlarms,
      .usage = "[--clear]",
      .summary = "The alarms sounded (time, process, warning/note/error); --clear empties the record.",
      .examples = {"velmar alarms", "velmar alarms --clear"},
      .options = {{"--clear", false}}}},
};

}  // namespace
