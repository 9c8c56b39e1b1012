// `velmar windows`, `velmar switchlist`, `velmar activate`, `velmar wait`:
// the desktop's windows looked at, one made active, and waiting for a
// condition on them.
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/Command.h"
#include "cli/Names.h"
#include "client/connection/Connection.h"
#include "common/Json.h"
#include "velmar.h"

namespace velmar::cli {
namespace {

namespace fs = std::filesystem;
using namespace velmar::protocol;
using velmar::client::Connection;

// With a control's own record, the window also says what the control holds.
void writeWindow(JsonWriter& j, const WindowInfo& w, const ControlInfo* control = nullptr) {
  j.beginObject()
      .member("hwnd", w.hwnd)
      .member("title", std::string_view(w.text))
      .member("pid", w.pid)
      .member("class", std::string_view(w.className))
      .member("id", w.id)
      .member("visible", (w.style & WS_VISIBLE) != 0)
      .member("minimized", (w.style & WS_MINIMIZED) != 0)
      .member("maximized", (w.style & WS_MAXIMIZED) != 0)
      .member("host", (w.frameFlags & kHostWindowFlag) != 0)
      .member("active", w.active != 0)
      .member("focus", w.focus != 0)
      .member("z", w.z)
      .member("x", w.x)
      .member("y", w.y)
      .member("cx", w.cx)
      .member("cy", w.cy);
  if (control && control->isControl) {
    j.key("control").beginObject()
        .member("class", std::string_view(control->cls))
        .member("kind", std::string_view(control->kind))
        .member("text", std::string_view(control->text))
        .member("enabled", control->enabled != 0)
        .member("default", control->isDefault != 0)
        .member("checked", control->checked != 0)
        .member("hilited", control->hilited != 0)
        .member("selection", control->selection)
        .member("items", static_cast<std::int64_t>(control->items.size()))
        .endObject();
  }
  j.endObject();
}

std::vector<WindowInfo> topLevelWindows(Connection& c) {
  auto rep = c.call(ListWindows{HWND_DESKTOP});
  return rep ? rep->windows : std::vector<WindowInfo>{};
}

// The top-level windows, or with a handle the windows inside that one: a
// frame's controls and client.
int cmdWindows(const Args& args) {
  std::uint32_t parent = HWND_DESKTOP;
  if (args.size() == 1)
    if (int rc = findWindow(args[0], parent)) return rc;
  Connection* c = desktop();
  if (!c) return kNotFound;
  auto rep = c->call(ListWindows{parent});
  if (!rep) return fail("the desktop did not answer");
  if (parent != HWND_DESKTOP) {
    auto info = c->call(QueryWindowInfo{parent});
    if (!info || info->rc) return noWindow(args[0]);
  }
  JsonWriter j;
  j.beginArray();
  for (const auto& w : rep->windows) {
    // The windows inside a window carry their controls' state, read from them.
    // Only the standard controls are asked: a program's own windows need
    // not answer, and a busy program would hold the listing up.
    static const std::set<std::string> kControlClasses = {"#2", "#3", "#5", "#6", "#7", "#8", "#10"};
    std::optional<ControlInfo> control;
    if (parent != HWND_DESKTOP && kControlClasses.count(w.className)) control = describeControl(*c, w.hwnd);
    writeWindow(j, w, control ? &*control : nullptr);
  }
  j.endArray();
  print(j);
  return kOk;
}

int cmdSwitchList(const Args&) {
  Connection* c = desktop();
  if (!c) return kNotFound;
  auto rep = c->call(QuerySwitchList{0xFFFFFFFFu});
  if (!rep) return fail("the desktop did not answer");
  JsonWriter j;
  j.beginArray();
  for (const auto& e : rep->entries)
    j.beginObject()
        .member("hswitch", e.hswitch)
        .member("hwnd", e.data.hwnd)
        .member("title", std::string_view(e.data.title))
        .member("visible", e.data.visibility)
        .member("jump", e.data.jump)
        .member("pid", e.data.pid)
        .endObject();
  j.endArray();
  print(j);
  return kOk;
}

int cmdActivate(const Args& args) {
  std::uint32_t hwnd = 0;
  if (int rc = findWindow(args[0], hwnd)) return rc;
  Connection* c = desktop();
  if (!c) return kNotFound;
  auto rep = c->call(SetActive{hwnd});
  if (!rep) return fail("the desktop did not answer");
  if (rep->rc) return noWindow(args[0]);
  return succeed(JsonWriter().beginObject().member("hwnd", hwnd).member("active", true).endObject());
}

// ---- waiting ---------------------------------------------------------------------------

using Condition = std::function<bool(Connection&)>;

std::optional<WindowInfo> windowTitled(Connection& c, const std::string& title) {
  for (const auto& w : topLevelWindows(c))
    if (w.text == title) return w;
  return std::nullopt;
}

// "window titled T is active|exists|gone|minimized|maximized|visible|hidden|restored",
// "desktop is locked|unlocked".
std::optional<Condition> parseCondition(const std::string& expr, std::string& error) {
  const std::string lead = "window titled ";
  if (expr == "desktop is locked" || expr == "desktop is unlocked") {
    bool want = expr == "desktop is locked";
    return Condition([want](Connection& c) {
      auto st = c.call(QueryStatus{});
      return st && (st->locked != 0) == want;
    });
  }
  if (expr.rfind(lead, 0) != 0) {
    error = "unknown condition: " + expr;
    return std::nullopt;
  }
  std::string rest = expr.substr(lead.size());
  static const std::vector<std::pair<std::string, std::function<bool(const std::optional<WindowInfo>&)>>> tests = {
      {" is active", [](const auto& w) { return w && w->active; }},
      {" exists", [](const auto& w) { return w.has_value(); }},
      {" is gone", [](const auto& w) { return !w.has_value(); }},
      {" is minimized", [](const auto& w) { return w && (w->style & WS_MINIMIZED); }},
      {" is maximized", [](const auto& w) { return w && (w->style & WS_MAXIMIZED); }},
      {" is restored", [](const auto& w) { return w && !(w->style & (WS_MINIMIZED | WS_MAXIMIZED)); }},
      {" is visible", [](const auto& w) { return w && (w->style & WS_VISIBLE); }},
      {" is hidden", [](const auto& w) { return w && !(w->style & WS_VISIBLE); }},
  };
  for (const auto& [suffix, test] : tests) {
    if (rest.size() <= suffix.size() || rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    std::string title = rest.substr(0, rest.size() - suffix.size());
    auto check = test;
    return Condition([title, check](Connection& c) { return check(windowTitled(c, title)); });
  }
  error = "unknown condition: " + expr;
  return std::nullopt;
}

int cmdWait(const Args& args) {
  std::string expr;
  double timeout = 10;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--timeout") {
      // A day at most: a deadline further out overflows the clock's arithmetic.
      if (i + 1 >= args.size() || !parseNumber(args[i + 1], timeout) || timeout > 86400)
        return usage("--timeout needs seconds (at most 86400)");
      ++i;
      continue;
    }
    expr += (expr.empty() ? "" : " ") + args[i];
  }
  if (expr.empty()) return usage("missing EXPR");
  std::string error;
  auto cond = parseCondition(expr, error);
  if (!cond) return usage(error);
  Connection* c = desktop();
  if (!c) return kNotFound;
  auto start = std::chrono::steady_clock::now();
  auto deadline = start + std::chrono::duration<double>(timeout);
  while (!(*cond)(*c)) {
    if (std::chrono::steady_clock::now() > deadline) return fail("timed out waiting for: " + expr);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return succeed(JsonWriter()
                     .beginObject()
                     .member("condition", std::string_view(expr))
                     .member("waitedMs", static_cast<std::int64_t>(waited.count()))
                     .endObject());
}

const Register registered[] = {
    {{.name = "windows",
      .run = cmdWindows,
      .usage = "[WINDOW]",
      .summary = "The top-level windows, top of the z-order first; with WINDOW, the windows inside it (a frame's "
                 "controls and client, by id). WINDOW is a handle (0x80000004 or decimal), a title (or a part of one that fits one window alone) or a dialog's template id. "
                 "\"host\": true marks the stand-in of a window of the host's own desktop (see velmar bridge), "
                 "which the screen does not draw.",
      .examples = {"velmar windows", "velmar windows 0x80000004", "velmar windows 'Mail - Inbox'"},
      .maxArgs = 1}},
    {{.name = "switchlist",
      .run = cmdSwitchList,
      .summary = "The switch list (the window list) in order.",
      .examples = {"velmar switchlist"}}},
    {{.name = "activate",
      .run = cmdActivate,
      .usage = "WINDOW",
      .summary = "Makes a window active, as choosing it in the window list would. WINDOW is a handle (0x80000004 or decimal), a title (or a part of one that fits one window alone) or a dialog's template id.",
      .examples = {"velmar activate 0x80000004", "velmar activate 'Mail - Inbox'"},
      .minArgs = 1,
      .maxArgs = 1,
      .actsAsPerson = true}},
    {{.name = "wait",
      .run = cmdWait,
      .usage = "EXPR [--timeout S]",
      .summary = "Waits until a condition holds (default timeout 10 seconds): window titled T is active, exists, "
                 "is gone, is minimized, is maximized, is restored, is visible, is hidden; desktop is locked, "
                 "desktop is unlocked. Exit 1 when the time runs out.",
      .examples = {"velmar wait window titled 'Mail - Inbox' is active",
                   "velmar wait window titled Zorvank/2 exists --timeout 30", "velmar wait desktop is locked"},
      .minArgs = 1,
      .maxArgs = kAnyNumber,
      .options = {{"--timeout", true}}}},
};

}  // namespace
}  // namespace velmar::cli
