// Window classes, windows and their state, frames and default processing.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

#include "client/connection/Connection.h"
#include "client/connection/DesktopView.h"
#include "client/gpi/GpiState.h"
#include "client/help/HelpHooks.h"
#include "client/windows/Classes.h"
#include "client/windows/Dialog.h"
#include "client/windows/FrameControls.h"
#include "client/windows/Messages.h"
#include "client/windows/Process.h"
#include "client/windows/Timers.h"
#include "client/windows/Windows.h"
#include "velmar/dos.h"

using namespace velmar::client;
using namespace velmar::protocol;

namespace velmar::client {

MRESULT answerText(WNDPARAMS* wp, const std::string& text) {
  if ((wp->fsStatus & WPM_TEXT) && wp->pszText && wp->cchText > 0) {
    std::size_t n = std::min<std::size_t>(text.size(), wp->cchText - 1);
    std::memcpy(wp->pszText, text.data(), n);
    wp->pszText[n] = 0;
  }
  if (wp->fsStatus & WPM_CCHTEXT) wp->cchText = static_cast<ULONG>(text.size());
  return MRFROMLONG(TRUE);
}

namespace {

bool isAtom(PCSZ name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

std::string className(PCSZ name) {
  if (!name) return "";
  if (isAtom(name)) return "#" + std::to_string(reinterpret_cast<std::uintptr_t>(name) & 0xFFFF);
  return name;
}

// The window system's own classes first, then the program's.
bool findClass(const std::string& name, Process::WindowClass& cls) {
  if (const StandardClass* std = findStandardClass(name)) {
    cls.proc = std->proc;
    cls.style = std->style;
    return true;
  }
  return Process::get().findClass(name, cls);
}

std::optional<WindowInfo> remoteInfo(HWND hwnd) {
  DesktopView* view = DesktopView::get();
  return view ? view->info(hwnd) : std::nullopt;
}

std::uint32_t setPos(HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  DesktopView* view = DesktopView::get();
  if (!view) return ERROR_INVALID_HANDLE;
  return view->request(SetWindowPos{hwnd, behind, x, y, cx, cy, fl}, view->takes(hwnd));
}

std::optional<ULONG> styleOf(HWND hwnd) {
  DesktopView* view = DesktopView::get();
  return view ? view->style(hwnd) : std::nullopt;
}

// A window of this program whose windows, up to a top-level one, are all
// this program's, and which is not among the object windows.
bool underDesktop(HWND hwnd) {
  for (auto w = Process::get().window(hwnd); w; w = Process::get().window(w->parent))
    if (w->parent == HWND_DESKTOP) return true;
  return false;
}

bool isRestoreWord(LONG index) {
  return index == QWS_XRESTORE || index == QWS_YRESTORE || index == QWS_CXRESTORE || index == QWS_CYRESTORE;
}

bool storeText(HWND hwnd, const std::string& text) {
  DesktopView* view = DesktopView::get();
  if (!view) return false;
  // One of this program's own windows is there until it destroys it here.
  auto outcome = Process::get().window(hwnd) ? DesktopView::Outcome::taken : DesktopView::Outcome::unknown;
  return view->request(SetWindowText{hwnd, text}, outcome, DesktopView::Shown::notInPicture) == NO_ERROR;
}

// The default text handling: the desktop keeps a window's text, and a window
// that shows its text (not a frame, whose title the desktop draws) paints again.
MRESULT windowParams(const std::shared_ptr<LocalWindow>& w, ULONG msg, MPARAM mp1) {
  auto* wp = static_cast<WNDPARAMS*>(PVOIDFROMMP(mp1));
  if (!wp) return nullptr;
  if (msg == WM_SETWINDOWPARAMS) {
    if (!(wp->fsStatus & WPM_TEXT)) return MRFROMLONG(TRUE);
    std::string text = wp->pszText ? std::string(wp->pszText, std::min<std::size_t>(wp->cchText, std::strlen(wp->pszText))) : "";
    if (!storeText(w->hwnd, text)) return nullptr;
    w->text = std::move(text);
    if (!w->isFrame) WinInvalidateRect(w->hwnd, nullptr, FALSE);
    return MRFROMLONG(TRUE);
  }
  DesktopView* view = DesktopView::get();
  auto text = view ? view->text(*w) : std::nullopt;
  return text ? answerText(wp, *text) : nullptr;
}

void destroyLocalTree(HWND hwnd) {
  auto w = Process::get().window(hwnd);
  if (!w) return;
  // The window hears of its end before its children do, as on the target.
  if (w->queue->tid == currentTid()) callWindowProc(w, WM_DESTROY, nullptr, nullptr);
  for (HWND child : Process::get().childrenOf(hwnd)) destroyLocalTree(child);
  forgetWindowTimers(hwnd);
  Process::get().removeWindow(hwnd);
}

}  // namespace

namespace {

// The desktop's half of a window is made (or, `madeAt` the serial of a
// request not waited for, on its way); this process's half follows.
HWND finishWindow(const std::shared_ptr<MsgQueue>& q, const CreateWindow& req, const CreateWindowReply& rep,
                  const Process::WindowClass& wc, PVOID ctlData, PVOID presParams, std::uint32_t madeAt = 0) {
  auto w = std::make_shared<LocalWindow>();
  w->hwnd = rep.hwnd;
  w->madeAt = madeAt;
  w->styleAsked = madeAt;
  w->parent = req.parent;
  w->owner = req.owner;
  w->id = req.id;
  w->proc = wc.proc;
  w->queue = q;
  w->className = req.className;
  w->isFrame = req.className == "#1";
  w->frameFlags = req.frameFlags;
  w->text = req.text;  // nobody else can have set it yet
  w->notePaint({0, 0, static_cast<std::int32_t>(rep.cx), static_cast<std::int32_t>(rep.cy)});
  if (presParams) takePresParams(*w, presParams);
  Process::get().addWindow(w);
  // A window procedure refuses its creation by answering WM_CREATE with TRUE.
  CREATESTRUCT cs{presParams, ctlData, req.id, req.behind, req.owner, rep.cy, rep.cx, rep.y, rep.x, req.style,
                  const_cast<PSZ>(req.text.c_str()), const_cast<PSZ>(req.className.c_str()), req.parent};
  if (callWindowProc(w, WM_CREATE, ctlData, &cs)) {
    WinDestroyWindow(w->hwnd);
    return 0;
  }
  return w->hwnd;
}

CreateWindow requestFor(const std::shared_ptr<MsgQueue>& q, HWND parent, const std::string& cls, PCSZ name,
                        ULONG style, LONG x, LONG y, LONG cx, LONG cy, HWND owner, HWND behind, ULONG id,
                        ULONG frameFlags) {
  CreateWindow req;
  req.hmq = q->hmq;
  req.parent = parent ? parent : HWND_DESKTOP;
  req.owner = owner;
  req.behind = behind;
  req.className = cls;
  req.text = name ? name : "";
  req.style = style;
  req.x = x;
  req.y = y;
  req.cx = cx;
  req.cy = cy;
  req.id = id;
  req.frameFlags = frameFlags;
  return req;
}

// Handles the desktop set aside for this program: a window made inside one
// of the program's own takes one, and its request need not be waited for.
// A request that makes several windows asks for more when few are left.
class SpareHandles {
 public:
  static SpareHandles& get() {
    static SpareHandles* spares = new SpareHandles();  // used until the process ends
    return *spares;
  }
  std::uint32_t wanted() {
    std::lock_guard lock(m_);
    return handles_.size() < kFew ? kMostSpareHandles : 0;
  }
  void add(std::uint32_t first, std::uint32_t count) {
    std::lock_guard lock(m_);
    for (std::uint32_t k = 0; k < count && count <= kMostSpareHandles; ++k) handles_.push_back(first + k);
  }
  std::optional<HWND> take() {
    std::lock_guard lock(m_);
    if (handles_.empty()) return std::nullopt;
    HWND h = handles_.front();
    handles_.pop_front();
    return h;
  }

 private:
  static constexpr std::size_t kFew = 16;
  std::mutex m_;
  std::deque<HWND> handles_;
};

// What the desktop does with a window made inside one of this program's
// windows is known beforehand: it takes the rectangle as given and refuses
// only a parent that is gone, which this program's own is not. A frame's
// controls are the exception: the desktop lays them out in their frame.
bool answerKnown(const CreateWindow& req) {
  const bool frameControl = req.id == FID_CLIENT || (req.id >= FID_SYSMENU && req.id <= FID_MENU);
  return !frameControl && Process::get().window(req.parent) != nullptr;
}

}  // namespace

HWND createWindow(HWND parent, PCSZ cls, PCSZ name, ULONG style, LONG x, LONG y, LONG cx, LONG cy, HWND owner,
                  HWND behind, ULONG id, PVOID ctlData, ULONG frameFlags, PVOID presParams) {
  auto q = currentQueue();
  Connection* c = desktop();
  if (!q || !c) return 0;
  std::string clsName = className(cls);
  Process::WindowClass wc;
  if (!findClass(clsName, wc)) return 0;
  CreateWindow req = requestFor(q, parent, clsName, name, style, x, y, cx, cy, owner, behind, id, frameFlags);
  if (answerKnown(req))
    if (auto spare = SpareHandles::get().take()) {
      req.hwnd = *spare;
      DesktopView* view = DesktopView::get();
      if (!view || view->request(req, DesktopView::Outcome::taken) != NO_ERROR) return 0;
      CreateWindowReply made{NO_ERROR, req.hwnd, req.x, req.y, std::max<LONG>(req.cx, 0), std::max<LONG>(req.cy, 0)};
      return finishWindow(q, req, made, wc, ctlData, presParams, c->lastSerial());
    }
  auto rep = c->call(req);
  if (!rep || rep->rc || !rep->hwnd) return 0;
  return finishWindow(q, req, *rep, wc, ctlData, presParams);
}

std::vector<HWND> createWindows(const std::vector<NewWindow>& list,
                                const std::function<bool(std::size_t, HWND)>& made) {
  std::vector<HWND> out(list.size(), 0);
  auto q = currentQueue();
  Connection* c = desktop();
  if (!q || !c) return out;
  // Windows of classes nobody registered are not asked for, nor those
  // inside them; an entry's place in the request differs from its place in
  // the list by those left out.
  constexpr std::size_t kLeftOut = ~std::size_t{0};
  CreateWindows batch;
  std::vector<std::size_t> askedAs(list.size(), kLeftOut);
  std::vector<Process::WindowClass> classes(list.size());
  auto inRequest = [&](HWND h) -> std::optional<HWND> {
    if (h < protocol::kMadeInBatch) return h;
    const std::size_t k = h - protocol::kMadeInBatch;
    if (k >= list.size() || askedAs[k] == kLeftOut) return std::nullopt;
    return madeInBatch(askedAs[k]);
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    const NewWindow& n = list[i];
    std::string clsName = className(n.cls);
    auto parent = inRequest(n.parent), owner = inRequest(n.owner), behind = inRequest(n.behind);
    if (!findClass(clsName, classes[i]) || !parent || !owner || !behind) continue;
    askedAs[i] = batch.windows.size();
    batch.windows.push_back(requestFor(q, *parent, clsName, n.text, n.style, n.x, n.y, n.cx, n.cy, *owner, *behind,
                                       n.id, n.frameFlags));
  }
  if (batch.windows.empty()) return out;
  batch.spare = SpareHandles::get().wanted();
  auto rep = c->call(batch);
  if (!rep || rep->windows.size() != batch.windows.size()) return out;
  SpareHandles::get().add(rep->spareFirst, rep->spareCount);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (askedAs[i] != kLeftOut) {
      CreateWindow& req = batch.windows[askedAs[i]];
      const CreateWindowReply& r = rep->windows[askedAs[i]];
      // This program's half knows the windows the desktop made.
      for (std::uint32_t* h : {&req.parent, &req.owner, &req.behind})
        if (*h >= protocol::kMadeInBatch) *h = rep->windows[*h - protocol::kMadeInBatch].hwnd;
      // One inside a window whose procedure refused it went with that window.
      const HWND parent = list[i].parent;
      bool parentRefused = parent >= protocol::kMadeInBatch && !out[parent - protocol::kMadeInBatch];
      if (!r.rc && r.hwnd && !parentRefused)
        out[i] = finishWindow(q, req, r, classes[i], list[i].ctlData, list[i].presParams);
    }
    if (made && !made(i, out[i])) break;
  }
  return out;
}

void takePresParams(LocalWindow& w, const void* presParams) {
  auto* pp = static_cast<const PRESPARAMS*>(presParams);
  const auto* at = reinterpret_cast<const std::uint8_t*>(pp->aparam);
  const auto* end = at + pp->cb;
  constexpr std::size_t kHead = offsetof(PARAM, ab);
  while (at + kHead <= end) {
    PARAM head;
    std::memcpy(&head, at, kHead);
    if (head.cb > static_cast<std::size_t>(end - at) - kHead) break;  // a block that claims more than it holds
    w.presParams[head.id] = std::string(reinterpret_cast<const char*>(at + kHead), head.cb);
    at += kHead + head.cb;
  }
}

MRESULT frameDefault(const std::shared_ptr<LocalWindow>& w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND frame = w->hwnd;
  ui::frameNotice(frame, msg, mp1);
  switch (msg) {
    case WM_SYSCOMMAND:
      switch (SHORT1FROMMP(mp1)) {
        case SC_MINIMIZE: setPos(frame, 0, 0, 0, 0, 0, SWP_MINIMIZE); return nullptr;
        case SC_MAXIMIZE: setPos(frame, 0, 0, 0, 0, 0, SWP_MAXIMIZE); return nullptr;
        case SC_RESTORE: setPos(frame, 0, 0, 0, 0, 0, SWP_RESTORE); return nullptr;
        case SC_HIDE: setPos(frame, 0, 0, 0, 0, 0, SWP_HIDE); return nullptr;
        case SC_SYSMENU: ui::openSystemMenu(frame); return nullptr;
        case SC_SIZE: ui::startKeyboardSizing(frame); return nullptr;
        case SC_CLOSE: {
          HWND client = WinWindowFromID(frame, FID_CLIENT);
          WinPostMsg(client ? client : frame, WM_CLOSE, nullptr, nullptr);
          return nullptr;
        }
        default: return nullptr;
      }
    case WM_ACTIVATE:
      // The client hears of its frame's activation as well.
      if (HWND client = WinWindowFromID(frame, FID_CLIENT)) WinSendMsg(client, WM_ACTIVATE, mp1, mp2);
      return nullptr;
    case WM_CLOSE:
      WinPostMsg(frame, WM_QUIT, nullptr, nullptr);
      return nullptr;
    case WM_COMMAND:
      // Commands that reach the frame are its client's.
      if (HWND client = WinWindowFromID(frame, FID_CLIENT)) return WinSendMsg(client, msg, mp1, mp2);
      return nullptr;
    default:
      return nullptr;
  }
}

MRESULT EXPENTRY FrameWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace velmar::client

extern "C" {

BOOL APIENTRY WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData) {
  if (!pszClassName || isAtom(pszClassName) || !*pszClassName || !pfnWndProc) return FALSE;
  // The window system's classes are not a program's to replace.
  if (findStandardClass(pszClassName)) return FALSE;
  return Process::get().registerClass(pszClassName, {pfnWndProc, flStyle, cbWindowData});
}

HWND APIENTRY WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y, LONG cx,
                              LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id, PVOID pCtlData,
                              PVOID pPresParams) {
  ULONG frameFlags = 0;
  if (className(pszClass) == "#1" && pCtlData) frameFlags = static_cast<PFRAMECDATA>(pCtlData)->flCreateFlags;
  return createWindow(hwndParent, pszClass, pszName, flStyle, x, y, cx, cy, hwndOwner, hwndInsertBehind, id,
                      pCtlData, frameFlags, pPresParams);
}

HWND APIENTRY WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                                 PCSZ pszTitle, ULONG flClientStyle, HMODULE hmod, ULONG idResources,
                                 PHWND phwndClient) {
  ULONG fcf = pflCreateFlags ? *pflCreateFlags : 0;
  if (phwndClient) *phwndClient = 0;
  FRAMECDATA fcd{sizeof(FRAMECDATA), fcf, 0, static_cast<USHORT>(idResources)};
  // The frame, its controls and its client in one request to the desktop;
  // this program's halves in that order, the menus filled before the client.
  std::vector<NewWindow> list;
  const ui::FrameParts parts = ui::addFrame(list, hwndParent, pszTitle, flStyle, idResources, fcd);
  if (pszClientClass) {
    NewWindow client;
    client.parent = client.owner = madeInBatch(0);
    client.cls = pszClientClass;
    client.style = flClientStyle | WS_VISIBLE;
    client.behind = HWND_TOP;
    client.id = FID_CLIENT;
    list.push_back(client);
  }
  std::vector<HWND> made(list.size(), 0);
  bool filled = false;
  createWindows(list, [&](std::size_t i, HWND hwnd) {
    made[i] = hwnd;
    if (!hwnd && i <= parts.last) return false;  // the frame or one of its controls
    if (i == parts.last) filled = ui::fillFrameControls(made[0], made, parts, fcf, hmod, idResources);
    return i < parts.last || filled;
  });
  HWND frame = made[0];
  HWND client = pszClientClass ? made.back() : 0;
  if (!frame || !filled || (pszClientClass && !client)) {
    if (frame) WinDestroyWindow(frame);
    return 0;
  }
  if (fcf & FCF_TASKLIST) {
    SWCNTRL sw{};
    sw.hwnd = frame;
    WinQueryWindowProcess(frame, &sw.idProcess, nullptr);
    sw.uchVisibility = SWL_VISIBLE;
    sw.fbJump = SWL_JUMPABLE;
    if (pszTitle) std::strncpy(sw.szSwtitle, pszTitle, MAXNAMEL + 3);
    WinAddSwitchEntry(&sw);
  }
  if (flStyle & WS_VISIBLE) WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER);
  if (phwndClient) *phwndClient = client;
  return frame;
}

BOOL APIENTRY WinDestroyWindow(HWND hwnd) {
  auto w = Process::get().window(hwnd);
  if (!w) return FALSE;
  destroyLocalTree(hwnd);
  // The window is this process's own and its half here is gone: the desktop
  // cannot refuse it, so nothing waits for its answer. The requests that
  // follow come after it, and the shared picture counts as old until then.
  if (DesktopView* view = DesktopView::existing()) view->request(DestroyWindow{hwnd}, DesktopView::Outcome::taken);
  return TRUE;
}

MRESULT APIENTRY WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto w = Process::get().window(hwnd);
  if (!w) return nullptr;
  if (MRESULT r = nullptr; help::handleHelpRequest(hwnd, msg, mp1, mp2, r)) return r;
  if (msg == WM_PAINT) {
    // A window that draws nothing of its own is valid all the same.
    gpi::validateWindow(hwnd);
    return nullptr;
  }
  if (msg == WM_SETWINDOWPARAMS || msg == WM_QUERYWINDOWPARAMS) return windowParams(w, msg, mp1);
  if (w->isFrame) return frameDefault(w, msg, mp1, mp2);
  switch (msg) {
    case WM_CHAR:
      // A key a control of a dialog leaves goes to the dialog, for the
      // dialog keyboard (past a combo box that holds an entry field).
      for (auto up = Process::get().window(w->parent); up; up = Process::get().window(up->parent))
        if (dialogOf(up->hwnd)) return WinSendMsg(up->hwnd, msg, mp1, mp2);
      // Outside a dialog a control leaves it to its owner (the README viewer
      // to the window it fills, which answers F2); never back to a frame,
      // which handed the key down in the first place.
      if (HWND owner = WinQueryWindow(hwnd, QW_OWNER)) {
        auto o = Process::get().window(owner);
        if (o && !o->isFrame && owner != hwnd) return WinSendMsg(owner, msg, mp1, mp2);
      }
      return nullptr;
    case WM_SETFOCUS:
      if (SHORT1FROMMP(mp2)) dialogFocusArrived(hwnd);
      return nullptr;
    case WM_CLOSE:
      WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
      return nullptr;
    case WM_SYSCOMMAND:
      // A client passes system commands on to its frame.
      if (auto parent = Process::get().window(w->parent); parent && parent->isFrame)
        return WinSendMsg(parent->hwnd, msg, mp1, mp2);
      return nullptr;
    default:
      return nullptr;
  }
}

BOOL APIENTRY WinIsWindow(HAB, HWND hwnd) {
  DesktopView* view = DesktopView::get();
  return view && view->exists(hwnd);
}

BOOL APIENTRY WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  return setPos(hwnd, hwndInsertBehind, x, y, cx, cy, fl) == NO_ERROR;
}

BOOL APIENTRY WinQueryWindowPos(HWND hwnd, PSWP pswp) {
  if (!pswp) return FALSE;
  DesktopView* view = DesktopView::get();
  auto place = view ? view->place(hwnd) : std::nullopt;
  if (!place) return FALSE;
  *pswp = *place;
  return TRUE;
}

BOOL APIENTRY WinShowWindow(HWND hwnd, BOOL fShow) {
  return setPos(hwnd, 0, 0, 0, 0, 0, fShow ? SWP_SHOW : SWP_HIDE) == NO_ERROR;
}

BOOL APIENTRY WinIsWindowVisible(HWND hwnd) {
  auto style = styleOf(hwnd);
  return style && (*style & WS_VISIBLE);
}

HWND APIENTRY WinQueryActiveWindow(HWND) {
  DesktopView* view = DesktopView::get();
  return view ? view->active() : 0;
}

BOOL APIENTRY WinSetActiveWindow(HWND, HWND hwnd) {
  DesktopView* view = DesktopView::get();
  if (!view) return FALSE;
  // The desktop refuses a window that is gone or lies among the object
  // windows: where this program's own windows say it does neither, the
  // answer is known.
  auto outcome = underDesktop(hwnd) ? view->takesOwn(hwnd) : DesktopView::Outcome::unknown;
  return view->request(SetActive{hwnd}, outcome) == NO_ERROR;
}

HWND APIENTRY WinQueryFocus(HWND) {
  DesktopView* view = DesktopView::get();
  return view ? view->focus() : 0;
}

BOOL APIENTRY WinSetFocus(HWND, HWND hwndFocus) {
  DesktopView* view = DesktopView::get();
  if (!view) return FALSE;
  // No window at all takes the focus away, which the desktop never refuses.
  auto outcome = hwndFocus == 0 || hwndFocus == HWND_DESKTOP ? DesktopView::Outcome::taken : view->takesOwn(hwndFocus);
  return view->request(SetFocus{hwndFocus}, outcome) == NO_ERROR;
}

HWND APIENTRY WinQueryWindow(HWND hwnd, LONG cmd) {
  DesktopView* view = DesktopView::get();
  return view ? view->relative(hwnd, cmd) : 0;
}

HWND APIENTRY WinWindowFromID(HWND hwndParent, ULONG id) {
  DesktopView* view = DesktopView::get();
  return view ? view->childWithId(hwndParent ? hwndParent : HWND_DESKTOP, id) : 0;
}

// A window of this process is asked for its text, so that a control that
// keeps its own (an entry field) answers with it; others' windows are read
// from the desktop.
BOOL APIENTRY WinSetWindowText(HWND hwnd, PCSZ pszText) {
  if (Process::get().window(hwnd)) {
    WNDPARAMS wp{};
    wp.fsStatus = WPM_TEXT;
    wp.pszText = const_cast<PSZ>(pszText ? pszText : "");
    wp.cchText = static_cast<ULONG>(std::strlen(wp.pszText));
    return WinSendMsg(hwnd, WM_SETWINDOWPARAMS, &wp, nullptr) ? TRUE : FALSE;
  }
  return storeText(hwnd, pszText ? pszText : "") ? TRUE : FALSE;
}

LONG APIENTRY WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCHAR pchBuffer) {
  if (!pchBuffer || cchBufferMax <= 0) return 0;
  if (Process::get().window(hwnd)) {
    WNDPARAMS wp{};
    wp.fsStatus = WPM_TEXT;
    wp.cchText = static_cast<ULONG>(cchBufferMax);
    wp.pszText = pchBuffer;
    pchBuffer[0] = 0;
    if (WinSendMsg(hwnd, WM_QUERYWINDOWPARAMS, &wp, nullptr)) {
      pchBuffer[cchBufferMax - 1] = 0;
      return static_cast<LONG>(std::strlen(pchBuffer));
    }
  }
  auto info = remoteInfo(hwnd);
  if (!info) {
    pchBuffer[0] = 0;
    return 0;
  }
  std::size_t n = std::min<std::size_t>(info->text.size(), static_cast<std::size_t>(cchBufferMax - 1));
  std::memcpy(pchBuffer, info->text.data(), n);
  pchBuffer[n] = 0;
  return static_cast<LONG>(n);
}

LONG APIENTRY WinQueryWindowTextLength(HWND hwnd) {
  if (Process::get().window(hwnd)) {
    WNDPARAMS wp{};
    wp.fsStatus = WPM_CCHTEXT;
    if (WinSendMsg(hwnd, WM_QUERYWINDOWPARAMS, &wp, nullptr)) return static_cast<LONG>(wp.cchText);
  }
  auto info = remoteInfo(hwnd);
  return info ? static_cast<LONG>(info->text.size()) : 0;
}

BOOL APIENTRY WinQueryWindowProcess(HWND hwnd, PPID ppid, PTID ptid) {
  auto info = remoteInfo(hwnd);
  if (!info) return FALSE;
  if (ppid) *ppid = info->pid;
  if (ptid) *ptid = info->tid;
  return TRUE;
}

// Window words live with the window's owner; the restore words of a frame
// are the desktop's restore rectangle, which every process sees.
BOOL APIENTRY WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
  if (index == QWL_STYLE) return WinSetWindowBits(hwnd, QWL_STYLE, ul, 0xFFFFFFFFu);
  if (isRestoreWord(index)) {
    Connection* c = desktop();
    auto rep = c ? c->call(SetRestore{hwnd, index, static_cast<std::int32_t>(ul)}) : std::nullopt;
    return rep && rep->rc == 0;
  }
  auto w = Process::get().window(hwnd);
  if (!w) return FALSE;
  w->words[index] = ul;
  return TRUE;
}

ULONG APIENTRY WinQueryWindowULong(HWND hwnd, LONG index) {
  if (index == QWL_STYLE) return styleOf(hwnd).value_or(0);
  if (isRestoreWord(index)) {
    Connection* c = desktop();
    auto rep = c ? c->call(QueryRestore{hwnd, index}) : std::nullopt;
    return rep && rep->rc == 0 ? rep->count : 0;
  }
  auto w = Process::get().window(hwnd);
  if (!w) return 0;
  auto it = w->words.find(index);
  return it == w->words.end() ? 0 : static_cast<ULONG>(it->second);
}

BOOL APIENTRY WinSetWindowUShort(HWND hwnd, LONG index, USHORT us) { return WinSetWindowULong(hwnd, index, us); }

USHORT APIENTRY WinQueryWindowUShort(HWND hwnd, LONG index) {
  return static_cast<USHORT>(WinQueryWindowULong(hwnd, index));
}

BOOL APIENTRY WinSetWindowPtr(HWND hwnd, LONG index, PVOID p) {
  auto w = Process::get().window(hwnd);
  if (!w || isRestoreWord(index)) return FALSE;
  w->words[index] = reinterpret_cast<std::uintptr_t>(p);
  return TRUE;
}

PVOID APIENTRY WinQueryWindowPtr(HWND hwnd, LONG index) {
  auto w = Process::get().window(hwnd);
  if (!w) return nullptr;
  auto it = w->words.find(index);
  return it == w->words.end() ? nullptr : reinterpret_cast<PVOID>(it->second);
}

PFNWP APIENTRY WinSubclassWindow(HWND hwnd, PFNWP pfnwp) {
  auto w = Process::get().window(hwnd);
  if (!w || !pfnwp) return nullptr;
  PFNWP old = w->proc;
  w->proc = pfnwp;
  return old;
}

LONG APIENTRY WinQuerySysValue(HWND, LONG iSysValue) {
  Connection* c = desktop();
  if (!c) return 0;
  const HelloReply& h = c->hello();
  switch (iSysValue) {
    case SV_CXSCREEN: return h.screenCx;
    case SV_CYSCREEN: return h.screenCy;
    case SV_CXBORDER:
    case SV_CYBORDER: return h.cxBorder;
    default: return 0;
  }
}

}  // extern "C"

extern "C" HWND VelmarCreateDesktopWindow(PCSZ pszClass, PCSZ pszTitle) {
  return createWindow(HWND_DESKTOP, pszClass, pszTitle, WS_VISIBLE, 0, 0, 0, 0, 0, HWND_BOTTOM, 0, nullptr,
                      0x80000000u);
}
