// Help instances: made from a HELPINIT record with their help file and help
// table, associated with the program's windows, and the requests they carry out.
#include "client/help/HelpManager.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "client/connection/Connection.h"
#include "client/connection/DesktopView.h"
#include "client/windows/Process.h"
#include "prefix/Prefix.h"
#include "velmar/gpi.h"

namespace fs = std::filesystem;

namespace velmar::client::help {

namespace {

constexpr const char* kInstanceClass = "#HelpInstance";  // in the table of standard classes
constexpr std::uintmax_t kMaxHelpFileSize = 16u << 20;
constexpr int kMaxChain = 64;  // parents and owners looked at before giving up

// Guards the instances' association lists. An instance lives with its
// instance window; the instance an application window is associated with is
// kept with that window.
std::mutex gMutex;

// The caller holds gMutex, which this function must not lock again. Answers null for a window this
// process does not know, one of another class, or an instance window whose instance is not yet
// attached or was already dropped by forget().
std::shared_ptr<Instance> instanceOfWindowLocked(HWND hwnd) {
  auto w = Process::get().window(hwnd);
  // The class check comes before the cast because static_pointer_cast tests nothing at run time.
  if (!w || w->className != kInstanceClass) return nullptr;
  return std::static_pointer_cast<Instance>(w->instance);
}

std::string upper(std::string s) {
  // toupper is undefined for negative values, so bytes above 0x7F go through unsigned char first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A bare name is looked for beside the program and beside the library, in
// any case; a name with a drive or folders is a path of the machine.
std::optional<fs::path> findHelpFile(const std::string& name) {
  if (name.find_first_of("\\/:") != std::string::npos) {
    auto prefix = prefix::Prefix::open();
    if (!prefix) return std::nullopt;
    auto path = prefix->hostPath(name);
    if (!path) return std::nullopt;
    return *path;
  }
  std::error_code ec;
  // The program's folder comes first, so its copy wins over one beside the library. A folder that
  // can't be opened gives an empty range through `ec`, and the search goes on.
  for (const fs::path& dir : {fs::read_symlink("/proc/self/exe", ec).parent_path(), fs::path(libraryDirectory())}) {
    for (const auto& entry : fs::directory_iterator(dir, ec))
      if (entry.is_regular_file(ec) && upper(entry.path().filename().string()) == upper(name)) return entry.path();
  }
  return std::nullopt;
}

// `out` is written only on success. A missing or unopenable file gives HMERR_OPEN_LIB_FILE; one
// that is too large or that read() rejects gives HMERR_INVALID_LIB_FILE.
ULONG loadHelpFile(PCSZ name, velmar::help::Document& out) {
  if (!name || !*name) return HMERR_OPEN_LIB_FILE;
  auto path = findHelpFile(name);
  if (!path) return HMERR_OPEN_LIB_FILE;
  std::error_code ec;
  auto size = fs::file_size(*path, ec);
  if (ec) return HMERR_OPEN_LIB_FILE;
  // Checked before the file is read into memory; a file of exactly 16 MiB still passes.
  if (size > kMaxHelpFileSize) return HMERR_INVALID_LIB_FILE;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return HMERR_OPEN_LIB_FILE;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto doc = velmar::help::read(bytes);
  if (!doc) return HMERR_INVALID_LIB_FILE;
  out = std::move(*doc);
  return HMERR_NO_ERROR;
}

// phtHelpTable: none, or 0xFFFF0000 | id for the module's help table resource.
ULONG loadTables(const HELPINIT& init, std::optional<HelpTables>& out) {
  auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(init.phtHelpTable));
  // Having no table is no error: `out` stays empty, the instance is still made, and requests that
  // need a row later answer HMERR_NO_HELP_TABLE.
  if (value == 0) return HMERR_NO_ERROR;
  // The 32-bit value may have reached the pointer zero- or sign-extended.
  std::uint64_t high = value >> 32;
  // 0xFFFF0064 and its sign-extended form 0xFFFFFFFFFFFF0064 both pass and name resource 100. A
  // value whose bits 16 to 31 are not all set is refused.
  if ((value & 0xFFFF0000u) != 0xFFFF0000u || (high != 0 && high != 0xFFFFFFFFu)) return HMERR_NO_HELP_TABLE;
  out = loadHelpTables(init.hmodHelpTableModule, static_cast<std::uint16_t>(value & 0xFFFF));
  return out ? HMERR_NO_ERROR : HMERR_NO_HELP_TABLE;
}


// Undoes both sides of the association: the application windows lose their handle to the instance,
// then the instance window lets go of the object. A second call finds no instance and does
// nothing.
void forget(HWND hwndInstance) {
  std::lock_guard lock(gMutex);
  auto inst = instanceOfWindowLocked(hwndInstance);
  if (!inst) return;
  for (HWND app : inst->associated)
    if (auto w = Process::get().window(app); w && w->helpInstance == hwndInstance) w->helpInstance = 0;
  if (auto w = Process::get().window(hwndInstance)) w->instance.reset();
}

// The help window and the associated windows count; an instance window
// stands for itself (it owns its help window).
std::shared_ptr<Instance> servingLocked(HWND hwnd) {
  auto w = Process::get().window(hwnd);
  return w && w->helpInstance ? instanceOfWindowLocked(w->helpInstance) : nullptr;
}

// Hands `error` back unchanged, so callers can report and return in one statement. Without `app`
// the message goes to the window associated last.
ULONG report(Instance& inst, HWND app, ULONG error) {
  HWND to = app ? app : notifyTarget(inst);
  if (!to || inst.reporting) return error;
  // The receiver may display another panel in answer (an error panel); if
  // that fails too, it hears nothing more, rather than again and again.
  ++inst.reporting;
  // Sent without gMutex held: the receiver may call help functions that lock it, and a std::mutex
  // can't be locked twice by one thread.
  WinSendMsg(to, HM_ERROR, MPFROMLONG(error), nullptr);
  --inst.reporting;
  return error;
}

// `entry` points into the instance's tables and is null when no row was found. `window` is the
// window whose id matched, which may be an owner or parent of the one the search began at.
struct Row {
  const res::HelpTableEntry* entry = nullptr;
  HWND window = 0;
};

// The help table row of a window or of the nearest of its owners.
Row rowFor(const Instance& inst, HWND start) {
  if (!inst.tables) return {};
  HWND w = start;
  for (int i = 0; w && w != HWND_DESKTOP && i < kMaxChain; ++i) {
    auto facts = windowFacts(w);
    if (!facts) return {};
    if (const auto* row = inst.tables->row(static_cast<std::uint16_t>(facts->id))) return {row, w};
    // Owners go before parents here, unlike in instanceServing(). A dialog 200 without a row,
    // owned by frame 100, gets the row of frame 100.
    w = facts->owner ? facts->owner : (facts->parent != HWND_DESKTOP ? facts->parent : 0);
  }
  return {};
}

// Answers 0 if a window on the way is gone or the chain is longer than kMaxChain.
HWND topLevelOf(HWND hwnd) {
  HWND w = hwnd;
  for (int i = 0; i < kMaxChain; ++i) {
    auto facts = windowFacts(w);
    if (!facts) return 0;
    if (facts->parent == HWND_DESKTOP || facts->parent == 0) return w;
    w = facts->parent;
  }
  return 0;
}

// A window counts as inside itself. Only parents are followed, so a dialog merely owned by
// `ancestor` is not inside it.
bool isInside(HWND hwnd, HWND ancestor) {
  HWND w = hwnd;
  for (int i = 0; w && w != HWND_DESKTOP && i < kMaxChain; ++i) {
    if (w == ancestor) return true;
    auto facts = windowFacts(w);
    if (!facts) return false;
    w = facts->parent;
  }
  return false;
}

// Each array element becomes one paragraph in displayUsingHelp(). Neighbouring literals without a
// comma between them join into one, so a comma too many splits a paragraph.
const char* const kUsingHelp[] = {
    "Help is there for every window of the program. Press F1 wherever you are: the help for the field, "
    "list or button that has the focus appears here, and in a menu F1 explains the highlighted choice.",
    "The Help menu offers more:",
    "- Help index: an alphabetical list of every subject the program's help covers.",
    "- General help: what the window in front of you is for and how to use it.",
    "- Keys help: the keys the program knows.",
    "- Using help: this explanation.",
    "Help appears in this window, which stays open until you close it: press Esc or choose Close from its "
    "system menu. Asking for more help shows it in the same window.",
};

}  // namespace

std::optional<WindowFacts> windowFacts(HWND hwnd) {
  DesktopView* view = DesktopView::get();
  auto info = view && hwnd ? view->info(hwnd) : std::nullopt;
  if (!info) return std::nullopt;
  return WindowFacts{info->parent, info->owner, info->id, info->className};
}

// The shared pointer keeps the instance alive after the lock is released, even if its window is
// destroyed meanwhile.
std::shared_ptr<Instance> instanceByHandle(HWND hwndInstance) {
  std::lock_guard lock(gMutex);
  return instanceOfWindowLocked(hwndInstance);
}

bool isHelpWindowOf(const Instance& inst, HWND hwnd) {
  // `frame` and `client` are 0 until the help window is shown, so a zero `hwnd` has to be ruled
  // out first.
  return hwnd && (hwnd == inst.hwnd || hwnd == inst.frame || hwnd == inst.client);
}

// Climbs from the window until a step finds an instance. The lock is taken anew for each step and
// is free again before the desktop is asked about the window.
std::shared_ptr<Instance> instanceServing(HWND hwnd, HWND* app) {
  if (app) *app = 0;
  HWND w = hwnd;
  for (int i = 0; w && w != HWND_DESKTOP && i < kMaxChain; ++i) {
    {
      std::lock_guard lock(gMutex);
      // An association is tried before the window's own class, and only this branch fills in
      // `app`. Reaching the instance window itself leaves `app` 0, which callers read as a request
      // from the help window.
      if (auto inst = servingLocked(w)) {
        if (app) *app = w;
        return inst;
      }
      if (auto inst = instanceOfWindowLocked(w)) return inst;
    }
    auto facts = windowFacts(w);
    if (!facts) return nullptr;
    // A control moves on to its parent; a window lying directly on the desktop moves on to its
    // owner.
    w = facts->parent && facts->parent != HWND_DESKTOP ? facts->parent : facts->owner;
  }
  return nullptr;
}

// The window associated last that still exists.
HWND notifyTarget(const Instance& inst) {
  std::vector<HWND> candidates;
  {
    std::lock_guard lock(gMutex);
    // Copied so that the lock is not held during the windowFacts() calls below.
    candidates = inst.associated;
  }
  // With A, B and C associated in that order and C gone, the answer is B.
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
    if (windowFacts(*it)) return *it;
  return 0;
}

// `app` matters only for the error report. An unknown panel number returns before the help window
// is touched, so what it shows stays.
ULONG displayPanel(Instance& inst, HWND app, std::uint16_t panel) {
  const auto* p = inst.file.find(panel);
  if (!p) return report(inst, app, HMERR_PANEL_NOT_FOUND);
  showHelpWindow(inst, ShownPanel{PanelKind::File, p->id, p->title, p->paragraphs, {}, 0});
  return HMERR_NO_ERROR;
}

ULONG displayUsingHelp(Instance& inst) {
  ShownPanel panel{PanelKind::UsingHelp, 0, "Using help", {}, {}, 0};
  panel.paragraphs.assign(std::begin(kUsingHelp), std::end(kUsingHelp));
  showHelpWindow(inst, std::move(panel));
  return HMERR_NO_ERROR;
}

ULONG displayIndex(Instance& inst, HWND app) {
  if (inst.file.index.empty()) return report(inst, app, HMERR_INDEX_NOT_FOUND);
  ShownPanel panel{PanelKind::Index, 0, "Help index", {}, {}, 0};
  for (std::uint16_t id : inst.file.index) {
    const auto* p = inst.file.find(id);
    // Paragraphs and entries grow in step, so a line's position also finds its panel in
    // indexKey(). With panel ids shown, panel 12 titled "Printing" reads "12  Printing".
    panel.paragraphs.push_back(inst.showPanelId ? std::to_string(id) + "  " + p->title : p->title);
    panel.entries.push_back(id);
  }
  showHelpWindow(inst, std::move(panel));
  return HMERR_NO_ERROR;
}

// True means the key was used up, also when Up or Down is pressed at an end of the list and the
// selection stays put.
bool indexKey(Instance& inst, USHORT vk) {
  ShownPanel& index = inst.shown;
  if (index.kind != PanelKind::Index || index.entries.empty()) return false;
  switch (vk) {
    case VK_UP:
      if (index.selected > 0) --index.selected;
      break;
    case VK_DOWN:
      // Adding to `selected` instead of subtracting from the unsigned size avoids wrap-around.
      // With three entries the selection stops at 2.
      if (index.selected + 1 < index.entries.size()) ++index.selected;
      break;
    case VK_ENTER:
    case VK_NEWLINE:
      // The panel number is passed by value, so the call no longer depends on the index entries
      // once it has begun.
      displayPanel(inst, 0, index.entries[index.selected]);
      return true;
    default: return false;
  }
  WinInvalidateRect(inst.client, nullptr, FALSE);
  return true;
}

ULONG displayExtendedHelp(Instance& inst, HWND app, HWND start) {
  Row row = rowFor(inst, start);
  // Tells apart a table without a row for these windows from an instance that has no table.
  if (!row.entry) return report(inst, app, inst.tables ? HMERR_NO_HELP_ENTRY : HMERR_NO_HELP_TABLE);
  return displayPanel(inst, app, row.entry->extendedPanel);
}

ULONG displayKeysHelp(Instance& inst, HWND app) {
  HWND to = app ? app : notifyTarget(inst);
  // With nobody to ask there is also nobody to notify, so the code is only returned.
  if (!to) return HMERR_NO_KEYS_HELP;
  auto panel = static_cast<std::uint16_t>(SHORT1FROMMR(WinSendMsg(to, HM_QUERY_KEYS_HELP, nullptr, nullptr)));
  // The program answers with a panel number, and 0 means it has none. The report goes to the
  // window that was asked.
  if (!panel) return report(inst, to, HMERR_NO_KEYS_HELP);
  return displayPanel(inst, to, panel);
}

// Finds the window's row first, then the item, then the item's panel in the row's subtable. If the
// subtable lacks it, the program is asked, and the window's extended help is the last resort.
void contextHelp(Instance& inst, HWND app, USHORT source, USHORT item) {
  HWND active = WinQueryActiveWindow(HWND_DESKTOP);
  Row row = rowFor(inst, active);
  // The active window may have no row anywhere along its chain; then the top-level window above
  // `app` is tried.
  if (!row.entry && app) row = rowFor(inst, topLevelOf(app));
  if (!row.entry) {
    report(inst, app, inst.tables ? HMERR_NO_HELP_ENTRY : HMERR_NO_HELP_TABLE);
    return;
  }
  USHORT context = HLPM_MENU;
  if (source != CMDSRC_MENU) {
    // Help for the control with the focus, or for the nearest of its parents
    // that the subtable knows. With the focus on the window itself (or its
    // client) there is no control: that is the window's own, extended help.
    context = HLPM_WINDOW;
    HWND focus = WinQueryFocus(HWND_DESKTOP);
    HWND client = WinWindowFromID(row.window, FID_CLIENT);
    if (!focus || focus == row.window || focus == client || !isInside(focus, row.window)) {
      displayPanel(inst, app, row.entry->extendedPanel);
      return;
    }
    auto focusFacts = windowFacts(focus);
    // Preset to the focused control, so that HM_HELPSUBITEM_NOT_FOUND names that control when the
    // subtable knows none of its parents either.
    item = focusFacts ? static_cast<USHORT>(focusFacts->id) : 0;
    for (HWND w = focus; w && w != row.window;) {
      auto facts = windowFacts(w);
      if (!facts) break;
      // With the focus on field 301 inside group 300 and only 300 in the subtable, `item` becomes
      // 300.
      if (inst.tables->panelFor(row.entry->subtable, static_cast<std::uint16_t>(facts->id))) {
        item = static_cast<USHORT>(facts->id);
        break;
      }
      w = facts->parent;
    }
  }
  if (auto panel = inst.tables->panelFor(row.entry->subtable, item)) {
    displayPanel(inst, app, *panel);
    return;
  }
  // The program may answer for itself; answering 0 leaves it to the window's extended help.
  HWND to = app ? app : notifyTarget(inst);
  MRESULT handled = to ? WinSendMsg(to, HM_HELPSUBITEM_NOT_FOUND, MPFROMSHORT(context),
                                    MPFROM2SHORT(row.entry->window, item))
                       : nullptr;
  if (!handled) displayPanel(inst, app, row.entry->extendedPanel);
}

MRESULT EXPENTRY HelpInstanceProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Held for the whole message, so the instance outlives forget() under WM_DESTROY. Messages that
  // arrive before the instance is attached get default processing.
  auto inst = instanceByHandle(hwnd);
  if (!inst) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case HM_DISPLAY_HELP: {
      if (LONGFROMMP(mp2) != HM_RESOURCEID) return MRFROMLONG(HMERR_INVALID_PARAMETER);
      auto panel = static_cast<std::uint16_t>(SHORT1FROMMP(mp1));
      return MRFROMLONG(panel == 0 ? displayUsingHelp(*inst) : displayPanel(*inst, 0, panel));
    }
    case HM_HELP_INDEX: return MRFROMLONG(displayIndex(*inst, 0));
    case HM_EXT_HELP: {
      HWND active = WinQueryActiveWindow(HWND_DESKTOP);
      // The active window is used only if it leads to a row; otherwise the window associated last
      // stands in.
      HWND start = rowFor(*inst, active).entry ? active : notifyTarget(*inst);
      return MRFROMLONG(displayExtendedHelp(*inst, 0, start));
    }
    case HM_KEYS_HELP: return MRFROMLONG(displayKeysHelp(*inst, 0));
    case HM_DISMISS_WINDOW:
      hideHelpWindow(*inst);
      return nullptr;
    case WM_DESTROY:
      // The help window goes first, while the instance is still attached to its window; forget()
      // then breaks the links.
      destroyHelpWindow(*inst);
      forget(hwnd);
      return nullptr;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}


}  // namespace velmar::client::help

using namespace velmar::client;
using namespace velmar::client::help;

extern "C" {

HWND APIENTRY WinCreateHelpInstance(HAB, PHELPINIT phinit) {
  if (!phinit) return 0;
  auto fail = [&](ULONG rc) -> HWND {
    phinit->ulReturnCode = rc;
    return 0;
  };
  // The size is checked before the other input fields are read. From here on, each failure returns
  // 0 and leaves its code in ulReturnCode.
  if (phinit->cb < HELPINIT_TARGET_SIZE) return fail(HMERR_INVALID_HELPINIT);
  if (!currentQueue()) return fail(HMERR_NO_QUEUE);
  auto inst = std::make_shared<Instance>();
  if (ULONG rc = loadHelpFile(phinit->pszHelpLibraryName, inst->file)) return fail(rc);
  if (ULONG rc = loadTables(*phinit, inst->tables)) return fail(rc);
  // Copied into the instance, so the caller's string need not outlive this call.
  inst->windowTitle = phinit->pszHelpWindowTitle ? phinit->pszHelpWindowTitle : "Help";
  inst->showPanelId = phinit->fShowPanelId != 0;
  // The instance window is never shown; it lies at the bottom, out of the way.
  HWND hwnd = WinCreateWindow(HWND_OBJECT, kInstanceClass, "", 0, 0, 0, 0, 0, 0, HWND_BOTTOM, 0, nullptr, nullptr);
  if (!hwnd) return fail(HMERR_NO_QUEUE);
  inst->hwnd = hwnd;
  {
    std::lock_guard lock(gMutex);
    // The instance can be attached only now, since the window that holds it has to exist first.
    if (auto w = Process::get().window(hwnd)) w->instance = inst;
  }
  phinit->ulReturnCode = HMERR_NO_ERROR;
  return hwnd;
}

BOOL APIENTRY WinDestroyHelpInstance(HWND hwndHelpInstance) {
  auto inst = instanceByHandle(hwndHelpInstance);
  if (!inst) return FALSE;
  destroyHelpWindow(*inst);
  // Comes before WinDestroyWindow, so the WM_DESTROY that follows finds no instance and the help
  // window is not destroyed a second time.
  forget(hwndHelpInstance);
  WinDestroyWindow(hwndHelpInstance);
  return TRUE;
}

BOOL APIENTRY WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp) {
  if (!hwndApp) return FALSE;
  std::lock_guard lock(gMutex);
  // The association is kept with the application window, in its process.
  auto app = Process::get().window(hwndApp);
  if (!app) return FALSE;
  // A zero instance handle removes the association, and the call fails if there was none.
  if (!hwndHelpInstance) {
    if (!app->helpInstance) return FALSE;
    if (auto prev = instanceOfWindowLocked(app->helpInstance)) std::erase(prev->associated, hwndApp);
    app->helpInstance = 0;
    return TRUE;
  }
  auto inst = instanceOfWindowLocked(hwndHelpInstance);
  // Checked before anything changes, so a bad instance handle leaves an earlier association in
  // place.
  if (!inst) return FALSE;
  if (auto prev = instanceOfWindowLocked(app->helpInstance)) std::erase(prev->associated, hwndApp);
  app->helpInstance = hwndHelpInstance;
  // Erasing first keeps a window from being listed twice and makes it the most recent: A, B
  // becomes B, A when A is associated again, and notifyTarget() then prefers A.
  std::erase(inst->associated, hwndApp);
  inst->associated.push_back(hwndApp);
  return TRUE;
}

HWND APIENTRY WinQueryHelpInstance(HWND hwndApp) {
  HWND app = 0;
  auto inst = instanceServing(hwndApp, &app);
  // A help window is served by an instance but has no associated window, so it gets 0 here.
  return inst && app ? inst->hwnd : 0;
}

}  // extern "C"
