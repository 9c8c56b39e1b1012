// `zorvbind explain`: why a key did what it did. The key goes through the
// hook's own filtering and matching (HookKeyIndex), and its action decides
// through the hook's own code (PerformAction and the session actions) with a
// decision that only decides: on a copy of the desktop's store, against the
// live switch list and windows, acting on nothing. Every step the actions
// take arrives here and is told as a person reads it, or written as JSON.
#include "Explain.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "HOTHOOK.H"
#include "LASTKEYS.H"
#include "SESSACT.H"
#include "ZORVHOOK.H"
#include "client/Connection.h"
#include "common/Json.h"
#include "keyboard/Keyboard.h"
#include "prefix/Prefix.h"
#include "protocol/Protocol.h"
#include "velmar.h"

namespace zorvbind {
namespace {

using velmar::JsonWriter;

constexpr const char* kExplainUsage =
    "usage: zorvbind explain KEY [--title T] [--json]\n"
    "       zorvbind explain --last [--json]\n"
    "KEY: a key name as the Keyboard Definitions window lists it (ctrl-f5, shift-ctrl-0, home (keypad 7))\n"
    "or a combination as `velmar key` takes it (alt-shift-a, right-ctrl). --title T: as if a window\n"
    "titled T had just opened. --last: the last 32 hot keys the hook decided on.\n";

int usage(const std::string& message) {
  std::cerr << "zorvbind: " << message << "\n" << kExplainUsage;
  return 2;
}

std::string loadString(ULONG id) {
  char buffer[256] = {};
  WinLoadString(0, 0, id, sizeof buffer, buffer);
  return buffer;
}

std::string hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, value);
  return buffer;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A title in the form matching compares it: trimmed, a to z upper case.
std::string normalForm(const CHAR* pchSlot) {
  CHAR sz[HK_TITLESLOT];
  StoreGetTitle(pchSlot, HK_TITLESLOT, sz, sizeof sz);
  NormalizeTitle(sz);
  return sz;
}

bool isSession(unsigned code) { return code >= ACT_SESSIONFIRST && code <= ACT_SESSIONLAST; }
bool isRingStep(unsigned code) { return code == ACT_TOGGLEFORWARD || code == ACT_TOGGLEBACKWARD; }
bool isRingApply(unsigned code) { return code >= ACT_TOGGLEMINIMIZE && code <= ACT_TOGGLERESTORE; }
bool isAllApply(unsigned code) { return code >= ACT_MINIMIZEALL && code <= ACT_RESTOREALL; }

const char* resultName(unsigned result) {
  switch (result) {
    case HD_SWITCHED: return "switched";
    case HD_NOWINDOWS: return "noWindows";
    case HD_NOMATCH: return "noMatch";
    case HD_INVISIBLE: return "invisible";
    case HD_NOTJUMPABLE: return "notSwitchable";
    case HD_MINIMIZED: return "minimized";
    case HD_APPLIED: return "applied";
    case HD_POSTED: return "posted";
    case HD_NOMAIN: return "noMainWindow";
    case HD_LOCKUP: return "lockup";
    case HD_NOACTION: return "noAction";
    default: return "none";
  }
}

const char* commandName(unsigned code) {
  switch (code) {
    case ACT_TOGGLEMINIMIZE:
    case ACT_MINIMIZEALL: return "minimize";
    case ACT_TOGGLEMAXIMIZE:
    case ACT_MAXIMIZEALL: return "maximize";
    default: return "restore";
  }
}

// ---- The steps, as the actions take them ---------------------------------------------

struct Compared {
  long slot = -1;
  long entry = -1;  // -1: the active window
  std::string stored, window;
  bool match = false;
};

// One try of a switch: a session definition, a ring slot, or a return.
struct Attempt {
  long slot = -1;
  std::string stored;
  bool exact = false, skipMinimized = false;
  std::vector<Compared> compared;
  unsigned result = HD_NONE;
  std::string window;  // the first match, when there is one
};

struct Applied {
  long slot = -1;
  std::string window;
  bool posted = false;
};

struct RingPosition {
  bool known = false;
  std::string active;  // the active window's title
  long slot = -1;      // the ring slot it matched, or -1
  unsigned position = 0;
  std::vector<Compared> compared;
};

struct Steps {
  RingPosition position;
  std::vector<Attempt> attempts;
  std::vector<Applied> applied;
  std::vector<Compared> pending;  // compared, not yet decided on
};

VOID TakeStep(HOTDECISION* pDecision, const HOTSTEP* pStep) {
  Steps& steps = *static_cast<Steps*>(pDecision->pvStep);
  Compared c;
  c.slot = pStep->iSlot;
  c.entry = pStep->iEntry;
  c.stored = pStep->pszStored ? pStep->pszStored : "";
  c.window = pStep->pszWindow ? pStep->pszWindow : "";
  c.match = pStep->ulResult != 0;
  switch (pStep->ulKind) {
    case HS_COMPARE:
      (c.entry < 0 ? steps.position.compared : steps.pending).push_back(c);
      break;
    case HS_RINGPOS:
      steps.position.known = true;
      steps.position.active = c.window;
      steps.position.slot = pStep->iSlot;
      steps.position.position = pStep->ulResult;
      break;
    case HS_DECIDED: {
      Attempt a;
      a.slot = pStep->iSlot;
      a.stored = c.stored;
      a.exact = pStep->fExact != 0;
      a.skipMinimized = pStep->fSkipMinimized != 0;
      for (const Compared& p : steps.pending)
        if (p.slot == a.slot) a.compared.push_back(p);
      steps.pending.clear();
      a.result = pStep->ulResult;
      a.window = c.window;
      steps.attempts.push_back(std::move(a));
      break;
    }
    case HS_APPLY:
      steps.applied.push_back({pStep->iSlot, c.window, pStep->ulResult != 0});
      steps.pending.clear();
      break;
  }
}

// A decision that only decides, on its own copy of the store.
struct DryRun {
  std::unique_ptr<HotKeyStore> store;
  HOTDECISION decision{};
  Steps steps;
  BOOL swallowed = FALSE;
  std::string window;  // the decision's window, copied before another decision refills the switch list

  DryRun(const HotKeyStore& snapshot, const std::optional<std::string>& askTitle)
      : store(std::make_unique<HotKeyStore>(snapshot)) {
    decision.pStore = store.get();
    decision.fDecideOnly = TRUE;
    decision.pszAskTitle = askTitle ? askTitle->c_str() : nullptr;
    decision.pfnStep = TakeStep;
    decision.pvStep = &steps;
  }
  void decided(BOOL fSwallowed) {
    swallowed = fSwallowed;
    window = decision.pszWindow ? decision.pszWindow : "";
  }
};

// ---- The key asked about -------------------------------------------------------------

struct KeyAsked {
  std::string name;  // the key table's name, or the combination as given
  QMSG qmsg{};
  unsigned scan = 0;
  unsigned flags = 0;
};

// A key table name gives the message of its code; any other combination the
// message the desktop's keyboard makes of it, as `velmar key` presses it.
std::optional<KeyAsked> askedKey(const std::string& text, std::string& error) {
  KeyAsked k;
  k.name = text;
  k.qmsg.msg = WM_CHAR;
  LONG i = KeyIndexFromName(text.c_str());
  if (i >= 0) {
    USHORT code = hksInitial.keycodes[i];
    k.scan = code >> 8;
    k.flags = KC_SCANCODE | (code & 4 ? KC_SHIFT : 0) | (code & 2 ? KC_CTRL : 0) | (code & 1 ? KC_ALT : 0);
    k.qmsg.mp1 = MPFROMLONG(k.flags | (1UL << 16) | ((ULONG)k.scan << 24));
    return k;
  }
  auto combo = velmar::keyboard::parseCombo(text);
  if (!combo) {
    error = combo.error().message;
    return std::nullopt;
  }
  std::vector<std::string> one{text};
  auto events = velmar::keyboard::parseCombos(one, 0);
  if (!events) {
    error = events.error().message;
    return std::nullopt;
  }
  velmar::keyboard::Keyboard keyboard;
  for (const auto& event : *events) {
    auto message = keyboard.press(event);
    if (event.key != combo->key || event.action != velmar::keyboard::Action::Down) continue;
    k.qmsg.mp1 = MPFROMLONG(message.mp1);
    k.qmsg.mp2 = MPFROMLONG(message.mp2);
    k.scan = velmar::keyboard::scanCodeOf(message);
    k.flags = velmar::keyboard::flagsOf(message);
    return k;
  }
  error = "no key press in " + text;
  return std::nullopt;
}

std::string modifiersText(unsigned flags) {
  std::string text;
  if (flags & KC_SHIFT) text += "Shift+";
  if (flags & KC_CTRL) text += "Ctrl+";
  if (flags & KC_ALT) text += "Alt+";
  if (text.empty()) return "no modifier";
  text.pop_back();
  return text;
}

// ---- The desktop ---------------------------------------------------------------------

struct Desktop {
  bool locked = false;
  bool hook = false;
  std::uint32_t hookPid = 0;
  std::string hookProgram;  // the title of that process's switch entry
  std::string focus;        // the active window's title
};

std::string switchTitleOfProcess(std::uint32_t pid) {
  std::vector<BYTE> buffer(4 + sizeof(SWENTRY) * HK_SWLISTMAX);
  auto* pswblk = reinterpret_cast<PSWBLOCK>(buffer.data());
  ULONG c = WinQuerySwitchList(0, pswblk, static_cast<ULONG>(buffer.size()));
  for (ULONG i = 0; i < c && i < HK_SWLISTMAX; ++i)
    if (pswblk->aswentry[i].swctl.idProcess == pid) return pswblk->aswentry[i].swctl.szSwtitle;
  return "";
}

Desktop lookAtDesktop(velmar::client::Connection& c) {
  Desktop d;
  auto status = c.call(velmar::protocol::QueryStatus{});
  if (status) {
    d.locked = status->locked != 0;
    for (const auto& h : status->hooks) {
      std::string module = h.modulePath.substr(h.modulePath.find_last_of('/') + 1);
      for (char& ch : module) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (h.type != HK_INPUT || h.procName != "HotKeyHook" || module != "ZORVHOOK.DLL") continue;
      d.hook = true;
      d.hookPid = h.pid;
      d.hookProgram = switchTitleOfProcess(h.pid);
      break;
    }
  }
  char title[256] = {};
  HWND hwndActive = WinQueryActiveWindow(HWND_DESKTOP);
  if (hwndActive != NULLHANDLE) WinQueryWindowText(hwndActive, sizeof title, title);
  d.focus = title;
  return d;
}

// ---- The explanation -----------------------------------------------------------------

struct Explanation {
  KeyAsked key;
  LONG index = KI_NOENTRY;  // or a KI_ reason
  USHORT keyCode = 0;
  unsigned action = ACT_NONE;
  std::string actionName;
  Desktop desktop;
  std::optional<std::string> askTitle;

  // The store's settings of the action.
  std::string sessionTitle;  // session definitions
  bool maximize = false, exact = false, skipMinimized = false;
  std::vector<std::pair<long, std::string>> ring;  // slot and title, normal form, every non-empty slot
  long ringEnd = 0;                                // slots before the first empty one

  // What the action decided; for ring steps, both directions.
  std::optional<DryRun> decided;
  std::optional<DryRun> forward, backward;
};

bool swallowed(const Explanation& e) { return e.decided && e.decided->swallowed; }

// Where the key goes now: "lock screen", "program" (the one with the focus)
// or "hook" (swallowed).
std::string reaches(const Explanation& e) {
  if (e.desktop.locked) return "lock screen";
  if (!e.desktop.hook || !swallowed(e)) return "program";
  return "hook";
}

std::string focusText(const Explanation& e) {
  return e.desktop.focus.empty() ? "the program with the focus"
                                 : "the program with the focus (" + quoted(e.desktop.focus) + ")";
}

std::string attemptOutcome(const Attempt& a) {
  switch (a.result) {
    case HD_SWITCHED: return "switches to " + quoted(a.window);
    case HD_NOWINDOWS: return "the switch list is empty";
    case HD_NOMATCH:
      if (a.stored.empty()) return "the title is empty, and an empty title matches no window";
      return std::string("no window title ") + (a.exact ? "equals" : "contains") + " " + quoted(a.stored);
    case HD_INVISIBLE:
      return "the first match, " + quoted(a.window) + ", is invisible: nothing switches, whatever matches later";
    case HD_NOTJUMPABLE:
      return "the first match, " + quoted(a.window) + ", cannot be switched to: nothing switches, whatever matches later";
    case HD_MINIMIZED: return "the first match, " + quoted(a.window) + ", is minimized or hidden: skipped";
    default: return "undecided";
  }
}

// What the key does, leaving aside the lock and the hook.
std::string actionOutcome(const Explanation& e) {
  const HOTDECISION& d = e.decided->decision;
  const bool swallow = e.decided->swallowed;
  switch (d.ulResult) {
    case HD_POSTED:
      return e.action == ACT_SHOWMAIN ? "asks ZORVANK.EXE to show its window"
                                      : "asks ZORVANK.EXE to shut the system down";
    case HD_NOMAIN:
      return "would ask ZORVANK.EXE, but no main window is published, so the request goes nowhere; the key is "
             "swallowed all the same";
    case HD_LOCKUP: return "locks the desktop";
    case HD_NOACTION: return "has action code " + std::to_string(e.action) + ", beyond the last one (43): no action";
    case HD_APPLIED: {
      std::string text = std::string("posts ") + commandName(e.action) + " to " + std::to_string(d.cApplied) +
                         (d.cApplied == 1 ? " window" : " windows");
      if (!e.decided->window.empty()) text += ", then switches to " + quoted(e.decided->window);
      return text;
    }
    default:
      break;
  }
  if (!e.decided->steps.attempts.empty()) {
    const Attempt& last = e.decided->steps.attempts.back();
    if (swallow) {
      std::string text = "switches to " + quoted(last.window);
      if (e.maximize) text += " and maximizes it";
      if (last.slot >= 0) text += " (ring entry " + std::to_string(last.slot + 1) + ")";
      return text;
    }
    return "switches nowhere: " + attemptOutcome(last);
  }
  return swallow ? "acts" : "does nothing";
}

std::string verdict(const Explanation& e) {
  std::string where = focusText(e);
  if (e.index == KI_NOTKEYDOWN) return "not a key press: the hook lets it pass";
  if (e.index == KI_LONEMODIFIER)
    return "a modifier key pressed by itself: the hook passes it without a search, and it goes to " + where;
  std::string now;
  if (e.index == KI_NOENTRY) {
    now = "no entry of the key table has key code " + hex(e.keyCode, 4) + ": the key goes to " + where;
  } else if (e.action == ACT_NONE) {
    now = "not bound: the key goes to " + where;
  } else {
    now = "the key " + actionOutcome(e);
    now += swallowed(e) ? "; " + where + " never sees the key" : "; the key passes through to " + where;
  }
  if (e.desktop.locked)
    return "the desktop is locked: the key goes to the lock screen, and no program or hook sees it. Once it is "
           "unlocked: " + now;
  if (!e.desktop.hook)
    return "ZORVANK's hook is not installed (ZORVANK.EXE is not running): no hot key acts, and the key goes to " +
           where + ". With the hook: " + now;
  return now;
}

// ---- Building it -----------------------------------------------------------------------

void readSettings(Explanation& e, const HotKeyStore& store) {
  if (isSession(e.action)) {
    ULONG k = e.action - ACT_SESSIONFIRST;
    e.sessionTitle = normalForm(store.sessname[k]);
    e.maximize = StoreGetUShort(&store.sessflag[k + 1]) != 0;
    e.exact = StoreGetUShort(&store.exacflag[k + 1]) != 0;
  }
  if (isRingStep(e.action) || isRingApply(e.action)) {
    e.maximize = StoreGetUShort(&store.sessflag[0]) != 0;
    e.exact = StoreGetUShort(&store.exacflag[0]) != 0;
    e.skipMinimized = StoreGetULong(&store.skipflag) != 0;
    bool ended = false;
    for (long slot = 0; slot < HK_RINGSLOTS; ++slot) {
      std::string title = normalForm(store.togname[slot]);
      if (title.empty()) {
        ended = true;
        continue;
      }
      if (!ended) e.ringEnd = slot + 1;
      e.ring.emplace_back(slot, title);
    }
  }
}

Explanation explainKey(const KeyAsked& key, const HotKeyStore& snapshot, const Desktop& desktop,
                       const std::optional<std::string>& askTitle) {
  Explanation e;
  e.key = key;
  e.desktop = desktop;
  e.askTitle = askTitle;
  e.index = HookKeyIndex(&e.key.qmsg, &e.keyCode);
  if (e.index >= 0) {
    e.key.name = KeyNameFromIndex(e.index);
    e.action = StoreGetUShort(&snapshot.defs[e.index]);
  }
  if (e.index < 0 || e.action == ACT_NONE) return e;
  e.actionName = e.action <= ACT_SESSIONLAST ? loadString(IDS_ACTIONBASE + e.action) : "";
  readSettings(e, snapshot);
  e.decided.emplace(snapshot, askTitle);
  e.decided->decided(PerformAction(0, static_cast<USHORT>(e.action), &e.decided->decision));
  if (isRingStep(e.action)) {
    e.forward.emplace(snapshot, askTitle);
    e.forward->decided(StepRing(RING_FORWARD, &e.forward->decision));
    e.backward.emplace(snapshot, askTitle);
    e.backward->decided(StepRing(RING_BACKWARD, &e.backward->decision));
  }
  return e;
}

// ---- As text ---------------------------------------------------------------------------

std::string keyLine(const Explanation& e) {
  std::string text = "Key " + quoted(e.key.name) + ": scan code " + hex(e.key.scan, 2) + " with " +
                     modifiersText(e.key.flags);
  if (e.index >= 0) text += ", key code " + hex(e.keyCode, 4) + ", entry " + std::to_string(e.index) + " of the key table";
  return text + ".";
}

std::string actionLine(const Explanation& e) {
  std::string text = "Bound to action " + std::to_string(e.action) + ", ";
  if (isSession(e.action)) {
    text += "session definition " + std::to_string(e.action - ACT_SESSIONFIRST + 1) + ": switch to the window titled " +
            (e.sessionTitle.empty() ? std::string("(no title)") : quoted(e.sessionTitle));
    if (e.maximize) text += ", maximized";
    return text + ".";
  }
  if (e.action > ACT_SESSIONLAST) return text + "which is no action.";
  return text + quoted(e.actionName) + ".";
}

void printCompared(std::ostream& out, const std::vector<Compared>& compared, bool exact) {
  for (const Compared& c : compared)
    out << "      " << (c.match ? (exact ? "equals   " : "contains ") : "no       ") << quoted(c.window) << "\n";
}

void printAttempt(std::ostream& out, const Attempt& a, const std::string& lead) {
  out << "    " << lead << quoted(a.stored) << (a.exact ? ", exact" : ", partial")
      << (a.skipMinimized ? ", minimized windows skipped" : "") << ": " << attemptOutcome(a) << "\n";
  printCompared(out, a.compared, a.exact);
}

void printWalk(std::ostream& out, const char* direction, const DryRun& walk) {
  const RingPosition& p = walk.steps.position;
  out << "  " << direction << ": ";
  if (p.slot >= 0)
    out << "the active window " << quoted(p.active) << " is ring entry " << p.slot + 1 << ", so the step starts at entry "
        << p.position + 1 << "\n";
  else
    out << "the active window " << quoted(p.active) << " is in no ring entry, so the step starts at entry 1 and "
        << "remembers it as the window Toggle Minimize returns to\n";
  for (const Attempt& a : walk.steps.attempts) printAttempt(out, a, "entry " + std::to_string(a.slot + 1) + " ");
}

void printText(std::ostream& out, const Explanation& e) {
  out << keyLine(e) << "\n";
  if (e.index >= 0) {
    if (e.action == ACT_NONE)
      out << "Not bound: the key goes to the program with the focus.\n";
    else
      out << actionLine(e) << "\n";
  }
  if (e.askTitle) out << "Asked as if a window titled " << quoted(*e.askTitle) << " had just opened, last in the switch list.\n";
  if (isSession(e.action) && e.decided) {
    for (const Attempt& a : e.decided->steps.attempts) {
      out << "  The stored title in its normal form: " << quoted(a.stored) << "; "
          << (a.exact ? "exact match: a window title must equal it" : "partial match: a window title must contain it")
          << ".\n";
      if (!a.compared.empty()) out << "  Compared with the switch list, in order:\n";
      printCompared(out, a.compared, a.exact);
      if (a.result == HD_SWITCHED)
        out << "  The first match, " << quoted(a.window) << ", is visible and can be switched to.\n";
      else
        out << "  " << attemptOutcome(a) << ".\n";
    }
  }
  if (!e.ring.empty() || isRingStep(e.action) || isRingApply(e.action)) {
    out << "  The toggle ring (" << (e.exact ? "exact" : "partial") << " match" << (e.maximize ? ", maximized" : "")
        << (e.skipMinimized ? ", minimized windows skipped" : "") << "):";
    if (e.ring.empty()) out << " empty";
    out << "\n";
    for (const auto& [slot, title] : e.ring)
      out << "    entry " << slot + 1 << "  " << quoted(title)
          << (slot >= e.ringEnd ? "  (behind the first empty entry: only Toggle Backward from entry 1 reaches it)" : "") << "\n";
  }
  if (e.forward) printWalk(out, "Forward", *e.forward);
  if (e.backward) printWalk(out, "Backward", *e.backward);
  if (e.decided && !e.decided->steps.applied.empty()) {
    out << "  The " << commandName(e.action) << " command, window by window:\n";
    for (const Applied& a : e.decided->steps.applied)
      out << "    " << quoted(a.window) << (a.slot >= 0 ? " (ring entry " + std::to_string(a.slot + 1) + ")" : "")
          << (a.posted ? ": posted" : ": already so, passed over") << "\n";
    if (isRingApply(e.action) || isAllApply(e.action))
      for (const Attempt& a : e.decided->steps.attempts) printAttempt(out, a, "then the return to ");
  }
  out << "Now: " << verdict(e) << ".\n";
  out << "Desktop: " << (e.desktop.locked ? "locked" : "not locked") << ". ZORVANK's hook: ";
  if (e.desktop.hook)
    out << "installed by process " << e.desktop.hookPid
        << (e.desktop.hookProgram.empty() ? "" : " (" + quoted(e.desktop.hookProgram) + ")") << ".\n";
  else
    out << "not installed.\n";
}

// ---- As data ---------------------------------------------------------------------------

void writeCompared(JsonWriter& j, const std::vector<Compared>& compared) {
  j.beginArray();
  for (const Compared& c : compared)
    j.beginObject().member("slot", static_cast<std::int64_t>(c.slot)).member("entry", static_cast<std::int64_t>(c.entry))
        .member("window", std::string_view(c.window)).member("match", c.match).endObject();
  j.endArray();
}

void writeAttempt(JsonWriter& j, const Attempt& a) {
  j.beginObject()
      .member("slot", static_cast<std::int64_t>(a.slot))
      .member("title", std::string_view(a.stored))
      .member("exact", a.exact)
      .member("skipMinimized", a.skipMinimized)
      .member("result", resultName(a.result));
  j.key("window");
  a.window.empty() ? j.null() : j.value(std::string_view(a.window));
  j.key("compared");
  writeCompared(j, a.compared);
  j.endObject();
}

void writeWalk(JsonWriter& j, const DryRun& walk) {
  const RingPosition& p = walk.steps.position;
  j.beginObject().member("active", std::string_view(p.active));
  j.key("activeSlot");
  p.slot >= 0 ? j.value(static_cast<std::int64_t>(p.slot)) : j.null();
  j.member("start", static_cast<std::int64_t>(p.position));
  j.key("activeCompared");
  writeCompared(j, p.compared);
  j.key("attempts").beginArray();
  std::vector<long> skipped;
  for (const Attempt& a : walk.steps.attempts) {
    writeAttempt(j, a);
    if (a.result == HD_MINIMIZED) skipped.push_back(a.slot);
  }
  j.endArray();
  j.key("skippedMinimized").beginArray();
  for (long slot : skipped) j.value(static_cast<std::int64_t>(slot));
  j.endArray();
  j.member("switched", walk.swallowed != 0);
  const Attempt* last = walk.steps.attempts.empty() ? nullptr : &walk.steps.attempts.back();
  j.key("slot");
  last && walk.swallowed ? j.value(static_cast<std::int64_t>(last->slot)) : j.null();
  j.key("window");
  last && walk.swallowed ? j.value(std::string_view(last->window)) : j.null();
  j.endObject();
}

void writeJson(std::ostream& out, const Explanation& e) {
  JsonWriter j;
  j.beginObject();
  j.key("key").beginObject().member("name", std::string_view(e.key.name)).member("scan", e.key.scan);
  j.key("keyCode");
  e.index >= 0 || e.index == KI_NOENTRY ? j.value(static_cast<std::uint32_t>(e.keyCode)) : j.null();
  j.key("index");
  e.index >= 0 ? j.value(static_cast<std::int64_t>(e.index)) : j.null();
  const char* filtered = e.index == KI_LONEMODIFIER ? "loneModifier" : e.index == KI_NOENTRY ? "noEntry" : e.index == KI_NOTKEYDOWN ? "notKeyDown" : nullptr;
  j.key("passedWithoutBinding");
  filtered ? j.value(filtered) : j.null();
  j.endObject();
  j.key("hook").beginObject().member("installed", e.desktop.hook);
  j.key("pid");
  e.desktop.hook ? j.value(e.desktop.hookPid) : j.null();
  j.member("program", std::string_view(e.desktop.hookProgram)).endObject();
  j.member("locked", e.desktop.locked);
  j.member("focus", std::string_view(e.desktop.focus));
  j.key("askTitle");
  e.askTitle ? j.value(std::string_view(*e.askTitle)) : j.null();
  j.member("bound", e.index >= 0 && e.action != ACT_NONE);
  j.key("action");
  if (e.index >= 0 && e.action != ACT_NONE) {
    j.beginObject().member("code", e.action).member("name", std::string_view(e.actionName));
    j.key("definition");
    isSession(e.action) ? j.value(static_cast<std::uint32_t>(e.action - ACT_SESSIONFIRST)) : j.null();
    j.endObject();
  } else {
    j.null();
  }
  if (isSession(e.action) && e.decided) {
    j.key("session").beginObject().member("title", std::string_view(e.sessionTitle)).member("exact", e.exact)
        .member("maximize", e.maximize);
    j.key("attempt");
    if (e.decided->steps.attempts.empty())
      j.null();
    else
      writeAttempt(j, e.decided->steps.attempts.front());
    j.endObject();
  }
  if (isRingStep(e.action) || isRingApply(e.action)) {
    j.key("ring").beginObject().member("exact", e.exact).member("maximize", e.maximize)
        .member("skipMinimized", e.skipMinimized).member("end", static_cast<std::int64_t>(e.ringEnd));
    j.key("titles").beginArray();
    for (const auto& [slot, title] : e.ring)
      j.beginObject().member("slot", static_cast<std::int64_t>(slot)).member("title", std::string_view(title))
          .member("inRing", slot < e.ringEnd).endObject();
    j.endArray();
    if (e.forward) {
      j.key("forward");
      writeWalk(j, *e.forward);
    }
    if (e.backward) {
      j.key("backward");
      writeWalk(j, *e.backward);
    }
    j.endObject();
  }
  if (e.decided) {
    j.key("applied").beginArray();
    for (const Applied& a : e.decided->steps.applied)
      j.beginObject().member("slot", static_cast<std::int64_t>(a.slot)).member("window", std::string_view(a.window))
          .member("posted", a.posted).endObject();
    j.endArray();
    j.member("result", resultName(e.decided->decision.ulResult));
    j.key("window");
    e.decided->window.empty() ? j.null() : j.value(std::string_view(e.decided->window));
  } else {
    j.key("result").null();
  }
  std::string where = reaches(e);
  j.member("swallowed", swallowed(e) && e.desktop.hook && !e.desktop.locked);
  j.member("passesThrough", where == "program");
  j.member("reaches", std::string_view(where));
  j.member("verdict", std::string_view(verdict(e)));
  j.endObject();
  out << j.str() << "\n";
}

// ---- The last keys ----------------------------------------------------------------------

std::string timeText(const DATETIME& dt) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u.%02u", dt.hours, dt.minutes, dt.seconds, dt.hundredths);
  return buffer;
}

std::string dateText(const DATETIME& dt) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", dt.year, dt.month, dt.day);
  return buffer;
}

std::string lastActionText(const LASTKEY& lk) {
  if (isSession(lk.usAction)) {
    std::string text = "session definition " + std::to_string(lk.usAction - ACT_SESSIONFIRST + 1);
    return lk.szStored[0] ? text + " " + quoted(lk.szStored) : text;
  }
  if (lk.usAction > ACT_SESSIONLAST) return "action code " + std::to_string(lk.usAction);
  return loadString(IDS_ACTIONBASE + lk.usAction);
}

std::string lastOutcomeText(const LASTKEY& lk) {
  std::string text;
  switch (lk.usResult) {
    case HD_SWITCHED:
      text = "switched to " + quoted(lk.szWindow);
      if (lk.lSlot >= 0) text += " (ring entry " + std::to_string(lk.lSlot + 1) + " " + quoted(lk.szStored) + ")";
      break;
    case HD_APPLIED:
      text = "posted to " + std::to_string(lk.cApplied) + (lk.cApplied == 1 ? " window" : " windows");
      if (lk.szWindow[0]) text += ", back to " + quoted(lk.szWindow);
      break;
    case HD_POSTED: text = "asked ZORVANK.EXE"; break;
    case HD_NOMAIN: text = "no main window to ask"; break;
    case HD_LOCKUP: text = "locked the desktop"; break;
    case HD_NOACTION: text = "no such action"; break;
    default: {
      Attempt a;
      a.result = lk.usResult;
      a.stored = lk.szStored;
      a.window = lk.szWindow;
      text = attemptOutcome(a);
      if (lk.lSlot >= 0) text = "ring entry " + std::to_string(lk.lSlot + 1) + ": " + text;
    }
  }
  return text + (lk.fSwallowed ? "" : "; passed through");
}

int printLast(bool json) {
  LASTKEY alk[LK_ENTRIES];
  ULONG c = ReadLastKeys(alk);
  if (json) {
    JsonWriter j;
    j.beginArray();
    for (ULONG i = 0; i < c; ++i) {
      const LASTKEY& lk = alk[i];
      PCSZ pszKey = KeyNameFromIndex(lk.usKeyIndex);
      j.beginObject()
          .member("number", lk.ulNumber)
          .member("date", std::string_view(dateText(lk.dt)))
          .member("time", std::string_view(timeText(lk.dt)))
          .member("pid", static_cast<std::uint32_t>(lk.pid))
          .member("program", std::string_view(lk.szProgram))
          .member("key", std::string_view(pszKey ? pszKey : ""))
          .member("keyCode", static_cast<std::uint32_t>(lk.usKeyCode))
          .member("action", static_cast<std::uint32_t>(lk.usAction))
          .member("actionName", std::string_view(lastActionText(lk)))
          .member("result", resultName(lk.usResult))
          .member("slot", static_cast<std::int64_t>(lk.lSlot))
          .member("title", std::string_view(lk.szStored))
          .member("window", std::string_view(lk.szWindow))
          .member("applied", static_cast<std::uint32_t>(lk.cApplied))
          .member("swallowed", lk.fSwallowed != 0)
          .member("passedThrough", lk.fSwallowed == 0)
          .member("outcome", std::string_view(lastOutcomeText(lk)))
          .endObject();
    }
    j.endArray();
    std::cout << j.str() << "\n";
    return 0;
  }
  if (c == 0) {
    std::cout << "No hot key has been pressed on this desktop since ZORVANK.EXE started.\n";
    return 0;
  }
  std::cout << "The last " << c << (c == 1 ? " hot key" : " hot keys") << ", oldest first:\n";
  for (ULONG i = 0; i < c; ++i) {
    const LASTKEY& lk = alk[i];
    PCSZ pszKey = KeyNameFromIndex(lk.usKeyIndex);
    char program[64];
    std::snprintf(program, sizeof program, "%s %u", lk.szProgram, static_cast<unsigned>(lk.pid));
    char line[512];
    std::snprintf(line, sizeof line, "%5u  %s  %-18s  %-22s  %s: %s\n", static_cast<unsigned>(lk.ulNumber),
                  timeText(lk.dt).c_str(), program, pszKey ? pszKey : "?", lastActionText(lk).c_str(),
                  lastOutcomeText(lk).c_str());
    std::cout << line;
  }
  return 0;
}

}  // namespace

int explainCommand(const std::vector<std::string>& args) {
  std::optional<std::string> key, askTitle;
  bool json = false, last = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      json = true;
    } else if (args[i] == "--last") {
      last = true;
    } else if (args[i] == "--title") {
      if (i + 1 >= args.size()) return usage("--title needs a window title");
      askTitle = args[++i];
      if (askTitle->size() > MAXNAMEL)
        return usage("a window title has at most " + std::to_string(MAXNAMEL) + " characters in the switch list");
    } else if (!key && !(args[i].size() > 1 && args[i][0] == '-' && args[i][1] == '-')) {
      key = args[i];
    } else {
      return usage("unexpected " + args[i]);
    }
  }
  if (last && (key || askTitle)) return usage("--last takes no key and no --title");
  if (!last && !key) return usage("explain which key?");

  // Asked of the running desktop only: explaining must not start one.
  velmar::client::Connection* c = velmar::client::Connection::getRunning();
  if (!c) {
    auto prefix = velmar::prefix::Prefix::open();
    std::cerr << "zorvbind: no desktop is running"
              << (prefix ? " in " + prefix->root().string() : std::string()) << " (start it with `velmar up`)\n";
    return 1;
  }
  if (last) return printLast(json);

  std::string error;
  auto asked = askedKey(*key, error);
  if (!asked) return usage(error);
  // One look at the store: every decision below is made on copies of it.
  auto snapshot = std::make_unique<HotKeyStore>();
  if (!HotReadStore(snapshot.get())) {
    std::cerr << "zorvbind: the desktop's key-binding store cannot be reached\n";
    return 1;
  }
  Explanation e = explainKey(*asked, *snapshot, lookAtDesktop(*c), askTitle);
  if (json)
    writeJson(std::cout, e);
  else
    printText(std::cout, e);
  return 0;
}

}  // namespace zorvbind
