// What controls need of their windows beyond creation and position:
// enabling, the mouse capture, a new parent, mapping points, presentation
// parameters, switching drawing off while many items go in, and the calls
// that reach a dialog's controls by their ids.
#include <cstring>
#include <optional>
#include <string>

#include "client/connection/Connection.h"
#include "client/connection/DesktopView.h"
#include "client/gpi/GpiState.h"
#include "client/windows/Process.h"
#include "velmar/dos.h"
#include "velmar/gpi.h"

using namespace velmar::client;
namespace gpi = velmar::client::gpi;
using namespace velmar::protocol;

namespace velmar::client {

namespace {

bool setBits(HWND hwnd, ULONG mask, ULONG bits) {
  DesktopView* view = DesktopView::get();
  // Nothing here foretells the desktop's answer, so the outcome goes in as unknown, unlike in
  // WinEnableWindow, which asks takesOwn.
  return view && view->request(SetWindowBits{hwnd, mask, bits}, DesktopView::Outcome::unknown) == NO_ERROR;
}

}  // namespace

}  // namespace velmar::client

extern "C" {

BOOL APIENTRY WinSetWindowBits(HWND hwnd, LONG index, ULONG flData, ULONG flMask) {
  // The style must not take this branch: WinSetWindowULong hands QWL_STYLE back to this function,
  // and the two would call each other without end. Other words are read, merged and written back:
  // 0xF0 with data 0x05 and mask 0x0F becomes 0xF5.
  if (index != QWL_STYLE) {
    ULONG now = WinQueryWindowULong(hwnd, index);
    return WinSetWindowULong(hwnd, index, (now & ~flMask) | (flData & flMask));
  }
  return setBits(hwnd, flMask, flData) ? TRUE : FALSE;
}

BOOL APIENTRY WinEnableWindow(HWND hwnd, BOOL fEnable) {
  DesktopView* view = DesktopView::get();
  if (!view) return FALSE;
  auto style = view->style(hwnd);
  if (!style) return FALSE;
  bool enabled = !(*style & WS_DISABLED);
  // A window already in the wanted state counts as success, with no request, no WM_ENABLE and no
  // repaint.
  if (enabled == (fEnable != 0)) return TRUE;
  // The bit means the opposite of fEnable, so enabling sends 0 under the WS_DISABLED mask, which
  // leaves the other style bits alone.
  const ULONG bits = fEnable ? 0 : WS_DISABLED;
  if (view->request(SetWindowBits{hwnd, WS_DISABLED, bits}, view->takesOwn(hwnd)) != NO_ERROR) return FALSE;
  WinSendMsg(hwnd, WM_ENABLE, MPFROMSHORT(fEnable ? TRUE : FALSE), nullptr);
  // A control shows whether it can be used: it paints itself again; a
  // frame's look is the desktop's.
  auto own = Process::get().window(hwnd);
  auto info = own ? std::nullopt : view->info(hwnd);
  // Another process's window is judged by its class name, by the same "#1" test that finishWindow
  // uses to set isFrame. If nothing is known of it, it counts as no frame and is repainted.
  const bool frame = own ? own->isFrame : info && info->className == "#1";
  if (!frame) WinInvalidateRect(hwnd, nullptr, TRUE);
  return TRUE;
}

BOOL APIENTRY WinIsWindowEnabled(HWND hwnd) {
  DesktopView* view = DesktopView::get();
  auto style = view ? view->style(hwnd) : std::nullopt;
  return style && !(*style & WS_DISABLED);
}

BOOL APIENTRY WinEnableWindowUpdate(HWND hwnd, BOOL fEnable) {
  auto w = Process::get().window(hwnd);
  if (!w) return FALSE;
  bool wasOff = w->updateOff;
  w->updateOff = !fEnable;
  // Only the step from off to on repaints, and it covers the whole window, so everything added
  // meanwhile shows at once. updateOff is a flag and no counter: one call with TRUE undoes several
  // with FALSE.
  if (wasOff && fEnable) WinInvalidateRect(hwnd, nullptr, TRUE);
  return TRUE;
}

BOOL APIENTRY WinSetCapture(HWND, HWND hwnd) {
  Connection* c = desktop();
  if (!c) return FALSE;
  // HWND_DESKTOP goes out as 0, so both values ask for the same thing.
  auto rep = c->call(SetCapture{hwnd == HWND_DESKTOP ? 0 : hwnd});
  return rep && rep->rc == 0;
}

HWND APIENTRY WinQueryCapture(HWND) {
  Connection* c = desktop();
  if (!c) return 0;
  auto rep = c->call(QueryCapture{});
  return rep ? rep->handle : 0;
}

BOOL APIENTRY WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, LONG cwpt) {
  if (!prgptl || cwpt < 0) return FALSE;
  Connection* c = desktop();
  if (!c) return FALSE;
  // The reply holds one offset between the two windows, which serves every point: with dx 10 and
  // dy -5, (3, 20) becomes (13, 15). A refusal leaves the points untouched.
  auto rep = c->call(MapWindowPoints{hwndFrom, hwndTo});
  if (!rep || rep->rc) return FALSE;
  for (LONG i = 0; i < cwpt; ++i) {
    prgptl[i].x += rep->dx;
    prgptl[i].y += rep->dy;
  }
  return TRUE;
}

BOOL APIENTRY WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL fRedraw) {
  Connection* c = desktop();
  if (!c) return FALSE;
  HWND parent = hwndNewParent ? hwndNewParent : HWND_DESKTOP;
  auto rep = c->call(SetParent{hwnd, parent});
  if (!rep || rep->rc) return FALSE;
  // This process's record changes only after the desktop has agreed. Walks up the parents, as in
  // WinQueryPresParam, rely on the two matching.
  Process::get().reparent(hwnd, parent);
  if (fRedraw && parent != HWND_OBJECT) WinInvalidateRect(hwnd, nullptr, TRUE);
  return TRUE;
}

BOOL APIENTRY WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam) {
  auto w = Process::get().window(hwnd);
  // A null pointer passes only with length 0, which stores an empty value. That still counts as
  // set: WinQueryPresParam stops at it and does not go on to the parent.
  if (!w || (!pbParam && cbParam)) return FALSE;
  w->presParams[id] = std::string(static_cast<const char*>(pbParam), cbParam);
  // Sent after the value is stored, so a window procedure that queries it while handling the
  // message gets the new one.
  WinSendMsg(hwnd, WM_PRESPARAMCHANGED, MPFROMLONG(id), nullptr);
  WinInvalidateRect(hwnd, nullptr, TRUE);
  return TRUE;
}

BOOL APIENTRY WinRemovePresParam(HWND hwnd, ULONG id) {
  auto w = Process::get().window(hwnd);
  // erase answers 0 for a parameter that was not set on this window itself; then nobody is told
  // and nothing is repainted.
  if (!w || !w->presParams.erase(id)) return FALSE;
  WinSendMsg(hwnd, WM_PRESPARAMCHANGED, MPFROMLONG(id), nullptr);
  WinInvalidateRect(hwnd, nullptr, TRUE);
  return TRUE;
}

ULONG APIENTRY WinQueryPresParam(HWND hwnd, ULONG id1, ULONG id2, PULONG pulId, ULONG cbBuf, PVOID pbBuf,
                                 ULONG fs) {
  if (pulId) *pulId = 0;
  // The nearest window wins, and within one window id1 comes before id2: an id2 set here beats an
  // id1 set on the parent. The walk ends at the first ancestor that is not this process's.
  for (auto w = Process::get().window(hwnd); w; w = Process::get().window(w->parent)) {
    for (ULONG id : {id1, id2}) {
      if (!id) continue;
      auto it = w->presParams.find(id);
      if (it == w->presParams.end()) continue;
      // A longer value is cut without notice: 12 stored bytes and a buffer of 8 return 8.
      ULONG n = std::min<ULONG>(cbBuf, static_cast<ULONG>(it->second.size()));
      if (pbBuf && n) std::memcpy(pbBuf, it->second.data(), n);
      if (pulId) *pulId = id;
      return n;
    }
    if (fs & QPF_NOINHERIT) break;
  }
  return 0;
}

LHANDLE APIENTRY WinQueryPointer(HWND) {
  // This process shows the arrow unless it set a pointer of its own.
  return gpi::currentPointer();
}

BOOL APIENTRY WinQueryPointerPos(HWND, PPOINTL pptl) {
  if (!pptl) return FALSE;
  Connection* c = desktop();
  if (!c) return FALSE;
  auto rep = c->call(QueryPointerPos{});
  if (!rep) return FALSE;
  *pptl = {rep->x, rep->y};
  return TRUE;
}

MRESULT APIENTRY WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND item = WinWindowFromID(hwndDlg, idItem);
  return item ? WinSendMsg(item, msg, mp1, mp2) : nullptr;
}

ULONG APIENTRY WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer) {
  // Emptied first, so that a missing item leaves an empty string; WinQueryDlgItemShort counts on
  // this.
  if (pchBuffer && cchBufferMax > 0) pchBuffer[0] = 0;
  HWND item = WinWindowFromID(hwndDlg, idItem);
  return item ? static_cast<ULONG>(WinQueryWindowText(item, cchBufferMax, pchBuffer)) : 0;
}

LONG APIENTRY WinQueryDlgItemTextLength(HWND hwndDlg, ULONG idItem) {
  HWND item = WinWindowFromID(hwndDlg, idItem);
  return item ? WinQueryWindowTextLength(item) : 0;
}

BOOL APIENTRY WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText) {
  HWND item = WinWindowFromID(hwndDlg, idItem);
  return item ? WinSetWindowText(item, pszText) : FALSE;
}

BOOL APIENTRY WinSetDlgItemShort(HWND hwndDlg, ULONG idItem, USHORT usValue, BOOL fSigned) {
  // The same 16 bits read two ways: 0xFFFF becomes "-1" when signed and "65535" when not.
  std::string text = fSigned ? std::to_string(static_cast<SHORT>(usValue)) : std::to_string(usValue);
  return WinSetDlgItemText(hwndDlg, idItem, text.c_str());
}

BOOL APIENTRY WinQueryDlgItemShort(HWND hwndDlg, ULONG idItem, SHORT* pResult, BOOL fSigned) {
  if (!pResult) return FALSE;
  char buf[32];
  WinQueryDlgItemText(hwndDlg, idItem, sizeof buf, buf);
  char* end = nullptr;
  long v = std::strtol(buf, &end, 10);
  // An empty text leaves end at buf, and anything after the digits, even a blank, fails on *end.
  // Unsigned values up to 65535 pass and keep their bits in the SHORT: 40000 is stored as -25536,
  // which a cast to USHORT turns back. On failure *pResult is not written.
  if (end == buf || *end || v > (fSigned ? 32767 : 65535) || v < (fSigned ? -32768 : 0)) return FALSE;
  *pResult = static_cast<SHORT>(v);
  return TRUE;
}

}  // extern "C"
