// The dialog manager: a dialog is a frame made from a template, its
// controls the frame's children, its procedure put over the frame's. It
// runs modeless (WinLoadDlg) or modally (WinProcessDlg, WinDlgBox), with a
// loop that keeps every message of the thread going and the owner disabled.
// Default processing gives it the dialog keyboard: Tab and Backtab over the
// tab stops, cursor keys within a group, mnemonics, Enter for the default
// push button, Esc for DID_CANCEL.
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "client/Controls.h"
#include "client/Dialog.h"
#include "client/FrameData.h"
#include "client/HelpHooks.h"
#include "client/Internal.h"
#include "client/Resources.h"
#include "client/Ui.h"
#include "draw/Font.h"
#include "draw/FrameMetrics.h"

using namespace velmar::client;
using namespace velmar::protocol;

namespace velmar::client {

namespace {

// The font a template without one is laid out in: the system font the
// dialog units of the target are measured in.
constexpr const char* kDialogFont = "10.Helv";

// Frame control ids (FID_*) are the frame's, not the dialog's.
bool isFrameControlId(std::uint32_t id) { return id >= 0x8000 && id <= 0x800F; }

struct Units {
  LONG cxChar = 5, cyChar = 12;
  LONG x(LONG du) const { return du * cxChar / 4; }
  LONG y(LONG du) const { return du * cyChar / 8; }
};

// Dialog units: a quarter of the font's average character width across, an
// eighth of its height up.
Units unitsOf(const std::string& font) {
  Units u;
  auto choice = draw::parseFont(font).value_or(draw::kDefaultFont);
  auto f = draw::Font::get(choice);
  if (!f) return u;
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  u.cxChar = std::max(1, (f->measure(kAlphabet) + 26) / 52);
  u.cyChar = std::max(1, f->height());
  return u;
}

// A PRESPARAMS block holding one font.
std::vector<std::uint8_t> fontParams(const std::string& font) {
  std::vector<std::uint8_t> block(sizeof(ULONG) + offsetof(PARAM, ab) + font.size() + 1);
  auto* pp = reinterpret_cast<PRESPARAMS*>(block.data());
  pp->cb = static_cast<ULONG>(offsetof(PARAM, ab) + font.size() + 1);
  pp->aparam[0].id = PP_FONTNAMESIZE;
  pp->aparam[0].cb = static_cast<ULONG>(font.size() + 1);
  std::memcpy(pp->aparam[0].ab, font.c_str(), font.size() + 1);
  return block;
}

HWND topLevelOf(HWND hwnd) {
  for (int depth = 0; hwnd && depth < 64; ++depth) {
    HWND parent = WinQueryWindow(hwnd, QW_PARENT);
    if (!parent || parent == HWND_DESKTOP || parent == HWND_OBJECT) return hwnd;
    hwnd = parent;
  }
  return hwnd;
}

ULONG dlgCode(HWND hwnd) { return LONGFROMMR(WinSendMsg(hwnd, WM_QUERYDLGCODE, nullptr, nullptr)); }

// The dialog's controls in z-order (the template's order), as the desktop holds them.
// A dialog that holds only this program's windows: its controls as this
// program made them, with their styles and their order as the desktop's
// picture shows them; nothing when the picture cannot say.
std::optional<std::vector<WindowInfo>> ownControlsOf(Connection& c, HWND dlg) {
  auto foreign = c.foreignChildren(dlg);
  if (!foreign || *foreign != 0) return std::nullopt;
  std::unordered_map<HWND, WindowInfo> byHandle;
  std::unordered_map<HWND, HWND> below;  // each window by the sibling above it
  for (HWND h : Process::get().childrenOf(dlg)) {
    auto w = Process::get().window(h);
    auto pos = c.windowPos(h);
    if (!w || !pos || !*pos) return std::nullopt;
    WindowInfo info;
    info.hwnd = h;
    info.parent = dlg;
    info.id = w->id;
    info.style = (*pos)->style;
    info.className = w->className;
    byHandle.emplace(h, std::move(info));
    below[(*pos)->behind] = h;
  }
  // Top first, as the desktop lists them; a chain that breaks was read
  // while the desktop changed it.
  if (below.size() != byHandle.size()) return std::nullopt;
  std::vector<WindowInfo> out;
  HWND above = HWND_TOP;
  for (std::size_t i = 0; i < byHandle.size(); ++i) {
    auto next = below.find(above);
    if (next == below.end()) return std::nullopt;
    above = next->second;
    const WindowInfo& w = byHandle.at(above);
    if (!isFrameControlId(w.id)) out.push_back(w);
  }
  return out;
}

std::vector<WindowInfo> controlsOf(HWND dlg) {
  std::vector<WindowInfo> out;
  Connection* c = desktop();
  if (!c) return out;
  if (Process::get().window(dlg))
    if (auto own = ownControlsOf(*c, dlg)) return *own;
  auto rep = c->call(ListWindows{dlg});
  if (!rep) return out;
  for (WindowInfo& w : rep->windows)
    if (!isFrameControlId(w.id)) out.push_back(std::move(w));
  return out;
}

bool usable(const WindowInfo& w) { return (w.style & WS_VISIBLE) && !(w.style & WS_DISABLED); }

// The dialog's own control that holds `hwnd` (a combo box's entry field
// stands for its combo box).
HWND itemHolding(HWND dlg, HWND hwnd) {
  for (auto w = Process::get().window(hwnd); w; w = Process::get().window(w->parent))
    if (w->parent == dlg) return w->hwnd;
  return 0;
}

std::optional<std::size_t> indexOf(const std::vector<WindowInfo>& items, HWND hwnd) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].hwnd == hwnd) return i;
  return std::nullopt;
}

// The bounds [first, last] of the group holding item i: a group starts at a
// control with WS_GROUP and runs to the next one.
std::pair<std::size_t, std::size_t> groupOf(const std::vector<WindowInfo>& items, std::size_t i) {
  std::size_t first = i;
  while (first > 0 && !(items[first].style & WS_GROUP)) --first;
  std::size_t last = i;
  while (last + 1 < items.size() && !(items[last + 1].style & WS_GROUP)) ++last;
  return {first, last};
}

HWND enumerate(HWND dlg, const std::vector<WindowInfo>& items, HWND from, ULONG code) {
  if (items.empty()) return 0;
  auto at = indexOf(items, itemHolding(dlg, from));
  std::size_t n = items.size();
  auto tabStop = [&](std::size_t i) { return usable(items[i]) && (items[i].style & WS_TABSTOP); };
  switch (code) {
    case EDI_FIRSTTABITEM:
    case EDI_LASTTABITEM:
      for (std::size_t k = 0; k < n; ++k) {
        std::size_t i = code == EDI_FIRSTTABITEM ? k : n - 1 - k;
        if (tabStop(i)) return items[i].hwnd;
      }
      return 0;
    case EDI_NEXTTABITEM:
    case EDI_PREVTABITEM: {
      std::size_t start = at.value_or(code == EDI_NEXTTABITEM ? n - 1 : 0);
      for (std::size_t k = 1; k <= n; ++k) {
        std::size_t i = code == EDI_NEXTTABITEM ? (start + k) % n : (start + n - k % n) % n;
        if (tabStop(i)) return items[i].hwnd;
      }
      return 0;
    }
    default: {
      if (!at) return 0;
      auto [first, last] = groupOf(items, *at);
      if (code == EDI_FIRSTGROUPITEM) return items[first].hwnd;
      if (code == EDI_LASTGROUPITEM) return items[last].hwnd;
      // The cursor keys go round the radio buttons that stand together, and
      // never stop on what cannot take the focus (a group box, a label).
      auto radio = [&](std::size_t i) { return (dlgCode(items[i].hwnd) & DLGC_RADIOBUTTON) != 0; };
      if (radio(*at)) {
        std::size_t lo = *at, hi = *at;
        while (lo > first && radio(lo - 1)) --lo;
        while (hi < last && radio(hi + 1)) ++hi;
        first = lo;
        last = hi;
      }
      std::size_t size = last - first + 1;
      for (std::size_t k = 1; k <= size; ++k) {
        std::size_t off = *at - first;
        std::size_t i = first + (code == EDI_NEXTGROUPITEM ? (off + k) % size : (off + size - k % size) % size);
        if (usable(items[i]) && !(dlgCode(items[i].hwnd) & DLGC_STATIC)) return items[i].hwnd;
      }
      return 0;
    }
  }
}

HWND enumerate(HWND dlg, HWND from, ULONG code) { return enumerate(dlg, controlsOf(dlg), from, code); }

bool isPushButton(HWND hwnd) { return (dlgCode(hwnd) & DLGC_PUSHBUTTON) != 0; }

// Tab into a group of radio buttons lands on the one that is checked.
HWND checkedInGroup(HWND dlg, HWND item) {
  if (!(dlgCode(item) & DLGC_RADIOBUTTON)) return item;
  HWND first = enumerate(dlg, item, EDI_FIRSTGROUPITEM);
  HWND h = first;
  for (int i = 0; h && i < 64; ++i) {
    if ((dlgCode(h) & DLGC_RADIOBUTTON) && WinSendMsg(h, BM_QUERYCHECK, nullptr, nullptr)) return h;
    h = enumerate(dlg, h, EDI_NEXTGROUPITEM);
    if (h == first) break;
  }
  return item;
}

void focusItem(HWND dlg, HWND item, bool byCursor) {
  if (!item) return;
  if (!byCursor) item = checkedInGroup(dlg, item);
  WinSetFocus(HWND_DESKTOP, item);
  // A radio button reached with the cursor keys is chosen, as a click would.
  if (byCursor && (dlgCode(item) & DLGC_RADIOBUTTON)) WinSendMsg(item, BM_CLICK, MPFROMSHORT(TRUE), nullptr);
}

// A mnemonic letter: the control that shows it acts as if clicked; a label
// gives the focus to the control after it.
bool mnemonic(HWND dlg, char letter) {
  auto items = controlsOf(dlg);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const WindowInfo& w = items[i];
    if (!usable(w) || !WinSendMsg(w.hwnd, WM_MATCHMNEMONIC, MPFROMSHORT(static_cast<unsigned char>(letter)), nullptr))
      continue;
    ULONG code = dlgCode(w.hwnd);
    if (code & DLGC_STATIC) {
      for (std::size_t k = i + 1; k < items.size(); ++k)
        if (usable(items[k]) && !(dlgCode(items[k].hwnd) & DLGC_STATIC)) {
          WinSetFocus(HWND_DESKTOP, items[k].hwnd);
          return true;
        }
      return true;
    }
    if (code & DLGC_BUTTON) {
      if (!(code & DLGC_PUSHBUTTON)) WinSetFocus(HWND_DESKTOP, w.hwnd);
      WinSendMsg(w.hwnd, BM_CLICK, MPFROMSHORT(TRUE), nullptr);
      return true;
    }
    WinSetFocus(HWND_DESKTOP, w.hwnd);
    return true;
  }
  return false;
}

bool dialogKey(HWND dlg, DialogState& st, MPARAM mp1, MPARAM mp2) {
  USHORT fs = SHORT1FROMMP(mp1);
  if (fs & KC_KEYUP) return false;
  USHORT vk = (fs & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0;
  USHORT ch = (fs & KC_CHAR) ? SHORT1FROMMP(mp2) : 0;
  bool ctrl = fs & KC_CTRL, alt = fs & KC_ALT;
  HWND focus = WinQueryFocus(HWND_DESKTOP);
  if (!ctrl && !alt) {
    switch (vk) {
      case VK_TAB: focusItem(dlg, enumerate(dlg, focus, EDI_NEXTTABITEM), false); return true;
      case VK_BACKTAB: focusItem(dlg, enumerate(dlg, focus, EDI_PREVTABITEM), false); return true;
      case VK_DOWN:
      case VK_RIGHT: focusItem(dlg, enumerate(dlg, focus, EDI_NEXTGROUPITEM), true); return true;
      case VK_UP:
      case VK_LEFT: focusItem(dlg, enumerate(dlg, focus, EDI_PREVGROUPITEM), true); return true;
      // The key that ends the dialog is not the owner's when it is let go.
      case VK_ENTER:
      case VK_NEWLINE:
        if (st.defaultButton && WinIsWindowEnabled(st.defaultButton)) {
          ui::swallowRelease(CHAR4FROMMP(mp1));
          WinSendMsg(st.defaultButton, BM_CLICK, MPFROMSHORT(FALSE), nullptr);
        }
        return true;
      case VK_ESC:
        ui::swallowRelease(CHAR4FROMMP(mp1));
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return true;
      default: break;
    }
  }
  // Alt+letter, or the letter alone where the focus control types none.
  if (ch && !ctrl && std::isalnum(ch & 0xFF)) return mnemonic(dlg, static_cast<char>(ch));
  return false;
}

}  // namespace

std::shared_ptr<DialogState> dialogOf(HWND hwnd) {
  auto w = Process::get().window(hwnd);
  if (!w || !w->isFrame || !w->instance) return nullptr;
  return std::static_pointer_cast<FrameData>(w->instance)->dialog;
}

// The focus came to a control of a dialog: a push button becomes the
// default while it has the focus; elsewhere the template's default is.
void dialogFocusArrived(HWND control) {
  auto w = Process::get().window(control);
  if (!w) return;
  HWND dlg = w->parent;
  auto st = dialogOf(dlg);
  if (!st) return;
  HWND wanted = isPushButton(control) ? control : st->templateDefault;
  if (wanted == st->defaultButton) return;
  HWND old = st->defaultButton;
  st->defaultButton = wanted;
  if (old && WinIsWindow(0, old)) WinSendMsg(old, BM_SETDEFAULT, MPFROMSHORT(FALSE), nullptr);
  if (wanted) WinSendMsg(wanted, BM_SETDEFAULT, MPFROMSHORT(TRUE), nullptr);
}

HWND createDialogFrame(HWND parent, HWND owner, PFNWP dlgProc, HMODULE hmod, ULONG id, ULONG idTemplate,
                       const char* title, ULONG style, ULONG fcf, LONG x, LONG y, LONG cx, LONG cy,
                       const std::string& font, const std::vector<NewWindow>& controls, std::vector<HWND>* made) {
  FRAMECDATA fcd{sizeof(FRAMECDATA), fcf, 0, static_cast<USHORT>(id)};
  auto pp = fontParams(font);
  // The frame, its frame controls and the dialog's controls in one request
  // to the desktop; this program's halves in the same order as if each had
  // been asked for alone, the dialog's procedure put over the frame's before
  // its controls are made.
  std::vector<NewWindow> list;
  const ui::FrameParts parts = ui::addFrame(list, parent, title, style, id, fcd);
  list[0].x = x;
  list[0].y = y;
  list[0].cx = cx;
  list[0].cy = cy;
  list[0].owner = owner;
  list[0].presParams = pp.data();
  const std::size_t first = list.size();
  for (NewWindow n : controls) {
    n.parent = madeInBatch(0);
    if (!n.owner) n.owner = madeInBatch(0);
    list.push_back(n);
  }
  std::vector<HWND> handles(list.size(), 0);
  bool ready = false;
  createWindows(list, [&](std::size_t i, HWND hwnd) {
    handles[i] = hwnd;
    if (i == 0 && !hwnd) return false;
    if (i != parts.last) return true;
    if (!ui::fillFrameControls(handles[0], handles, parts, fcf, hmod, 0)) return false;
    auto st = std::make_shared<DialogState>();
    st->hmod = hmod;
    st->idTemplate = idTemplate;
    st->owner = owner;
    st->visible = (style & WS_VISIBLE) != 0;
    frameDataOf(handles[0])->dialog = st;
    st->frameProc = WinSubclassWindow(handles[0], dlgProc ? dlgProc : WinDefDlgProc);
    ready = true;
    return true;
  });
  if (!ready) {
    if (handles[0]) WinDestroyWindow(handles[0]);
    return 0;
  }
  if (made) made->assign(handles.begin() + static_cast<std::ptrdiff_t>(first), handles.end());
  return handles[0];
}

void startDialog(HWND dlg, PVOID createParams) {
  auto st = dialogOf(dlg);
  if (!st) return;
  auto items = controlsOf(dlg);
  for (const WindowInfo& w : items) {
    bool defaultPush = w.className == "#3" && (w.style & BS_DEFAULT) && (w.style & BS_PRIMARYSTYLES) == BS_PUSHBUTTON;
    if (defaultPush) {
      st->templateDefault = w.hwnd;
      break;
    }
  }
  st->defaultButton = st->templateDefault;
  HWND first = enumerate(dlg, items, 0, EDI_FIRSTTABITEM);
  bool focusTaken = WinSendMsg(dlg, WM_INITDLG, MPFROMHWND(first), createParams) != nullptr;
  if (!WinIsWindow(0, dlg)) return;  // the procedure destroyed its dialog
  st->focusOnShow = focusTaken ? 0 : (first ? first : dlg);
  if (!st->visible || st->dismissed) return;
  WinSetWindowPos(dlg, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER);
  if (st->focusOnShow) WinSetFocus(HWND_DESKTOP, st->focusOnShow);
  st->focusOnShow = 0;
}

}  // namespace velmar::client

extern "C" {

HWND APIENTRY WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                         PVOID pCreateParams) {
  auto tpl = res::loadDialog(hmod, idDlg);
  if (!tpl) {
    std::fprintf(stderr, "velmar: no dialog template %u in the module\n", static_cast<unsigned>(idDlg));
    return 0;
  }
  std::string font = tpl->frame.font.empty() ? kDialogFont : tpl->frame.font;
  Units u = unitsOf(font);
  const res::DialogItem& f = tpl->frame;
  // The template's size is the space its controls share: the frame's
  // border, title bar and menu bar go around it.
  auto deco = velmar::draw::frame::decorationOf(tpl->frameFlags, WinQuerySysValue(HWND_DESKTOP, SV_CXBORDER));
  // Every control in the request that makes the frame, in the template's order.
  std::vector<std::vector<std::uint8_t>> fonts;
  fonts.reserve(tpl->controls.size());
  std::vector<NewWindow> list;
  for (const res::DialogItem& item : tpl->controls) {
    fonts.push_back(item.font.empty() ? std::vector<std::uint8_t>{} : fontParams(item.font));
    NewWindow n;
    n.cls = item.cls.c_str();
    n.text = item.text.c_str();
    n.style = item.style;
    n.x = u.x(item.x) + deco.side;
    n.y = u.y(item.y) + deco.side;
    n.cx = u.x(item.cx);
    n.cy = u.y(item.cy);
    n.id = item.id;
    n.presParams = fonts.back().empty() ? nullptr : fonts.back().data();
    list.push_back(n);
  }
  std::vector<HWND> made;
  HWND dlg = createDialogFrame(hwndParent, hwndOwner, pfnDlgProc, hmod, f.id, idDlg, f.text.c_str(), f.style,
                               tpl->frameFlags, u.x(f.x), u.y(f.y), u.x(f.cx) + 2 * deco.side,
                               u.y(f.cy) + deco.side + deco.top, font, list, &made);
  if (!dlg) return 0;
  for (std::size_t i = 0; i < made.size(); ++i) {
    // A control that cannot be made (a class nobody registered) is left
    // out; the dialog works without it.
    if (!made[i])
      std::fprintf(stderr, "velmar: dialog %u: control %u of class \"%s\" could not be made; left out\n",
                   static_cast<unsigned>(idDlg), static_cast<unsigned>(tpl->controls[i].id),
                   tpl->controls[i].cls.c_str());
  }
  startDialog(dlg, pCreateParams);
  return WinIsWindow(0, dlg) ? dlg : 0;
}

ULONG APIENTRY WinProcessDlg(HWND hwndDlg) {
  auto st = dialogOf(hwndDlg);
  auto q = currentQueue();
  if (!st || !q) return DID_ERROR;
  st->modal = true;
  // The owner's window takes no input while the dialog runs.
  HWND ownerTop = st->owner ? topLevelOf(st->owner) : 0;
  // Looked at before the owner is disabled, which changes neither.
  const bool shown = WinIsWindowVisible(hwndDlg);
  if (ownerTop && WinIsWindowEnabled(ownerTop)) {
    WinEnableWindow(ownerTop, FALSE);
    st->disabledOwner = ownerTop;
  }
  if (!st->dismissed && !shown) {
    WinSetWindowPos(hwndDlg, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER);
    WinSetFocus(HWND_DESKTOP, st->focusOnShow ? st->focusOnShow : hwndDlg);
    st->focusOnShow = 0;
  }
  HAB hab = habOfThread();
  QMSG qmsg{};
  bool quit = false;
  while (!st->dismissed) {
    if (!WinGetMsg(hab, &qmsg, 0, 0, 0)) {
      quit = true;
      break;
    }
    WinDispatchMsg(hab, &qmsg);
  }
  if (st->disabledOwner) {
    WinEnableWindow(st->disabledOwner, TRUE);
    st->disabledOwner = 0;
  }
  st->modal = false;
  // The loop that ended the program's own loop must reach that loop too.
  if (quit) {
    WinPostQueueMsg(q->hmq, WM_QUIT, qmsg.mp1, qmsg.mp2);
    return DID_ERROR;
  }
  return st->result;
}

BOOL APIENTRY WinDismissDlg(HWND hwndDlg, ULONG usResult) {
  auto st = dialogOf(hwndDlg);
  if (!st) return FALSE;
  st->dismissed = true;
  st->result = usResult;
  // The owner is enabled and active again before the dialog goes, so that
  // the activation does not pass to some other window in between.
  if (st->disabledOwner) {
    // Both looked at before the enabling, which changes neither, while the
    // desktop's picture still shows everything this program asked for.
    const bool handBack = WinQueryActiveWindow(HWND_DESKTOP) == hwndDlg && WinIsWindowVisible(st->disabledOwner);
    WinEnableWindow(st->disabledOwner, TRUE);
    if (handBack) WinSetActiveWindow(HWND_DESKTOP, st->disabledOwner);
    st->disabledOwner = 0;
  }
  WinShowWindow(hwndDlg, FALSE);
  return TRUE;
}

ULONG APIENTRY WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                         PVOID pCreateParams) {
  HWND dlg = WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
  if (!dlg) return DID_ERROR;
  ULONG result = WinProcessDlg(dlg);
  WinDestroyWindow(dlg);
  return result;
}

HWND APIENTRY WinEnumDlgItem(HWND hwndDlg, HWND hwnd, ULONG code) {
  if (code > EDI_PREVGROUPITEM) return 0;
  return enumerate(hwndDlg, hwnd, code);
}

MRESULT APIENTRY WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto st = dialogOf(hwndDlg);
  if (!st) return WinDefWindowProc(hwndDlg, msg, mp1, mp2);
  switch (msg) {
    case WM_INITDLG: return MRFROMLONG(FALSE);
    case WM_COMMAND:
      // A command the dialog procedure left ends the dialog with its id.
      WinDismissDlg(hwndDlg, SHORT1FROMMP(mp1));
      return nullptr;
    case WM_CLOSE:
      WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
      return nullptr;
    case WM_CHAR: {
      // F1 goes to the help manager first.
      MRESULT r = nullptr;
      if (help::handleHelpRequest(hwndDlg, msg, mp1, mp2, r)) return r;
      return MRFROMLONG(dialogKey(hwndDlg, *st, mp1, mp2));
    }
    case WM_QUERYDLGCODE: return nullptr;
    case controls::kDescribeControl: {
      auto* state = static_cast<controls::ControlState*>(PVOIDFROMMP(mp1));
      if (!state) return nullptr;
      state->cls = "dialog";
      state->id = st->idTemplate;
      state->owner = st->owner;
      state->modal = st->modal;
      return MRFROMLONG(TRUE);
    }
    default: break;
  }
  PFNWP frame = st->frameProc;
  return frame ? frame(hwndDlg, msg, mp1, mp2) : WinDefWindowProc(hwndDlg, msg, mp1, mp2);
}

}  // extern "C"
