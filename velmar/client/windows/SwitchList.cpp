// The switch list: the entries of the running programs, and switching to one.
#include <cstring>

#include "client/connection/DesktopView.h"
#include "client/connection/SwitchData.h"
#include "velmar/win.h"

using namespace velmar::client;
using namespace velmar::protocol;

extern "C" {

// The handle is the desktop's to give, so this waits for the reply. No connection, a null block, a
// failed call and a refusal all come back as 0.
HSWITCH APIENTRY WinAddSwitchEntry(PSWCNTRL pswctl) {
  Connection* c = desktop();
  if (!c || !pswctl) return 0;
  auto rep = c->call(AddSwitchEntry{toData(*pswctl)});
  return rep && rep->rc == 0 ? rep->handle : 0;
}

ULONG APIENTRY WinChangeSwitchEntry(HSWITCH hswitch, PSWCNTRL pswctl) {
  Connection* c = desktop();
  if (!c || !pswctl) return ERROR_INVALID_PARAMETER;
  auto rep = c->call(ChangeSwitchEntry{hswitch, toData(*pswctl)});
  // A call that brings no reply is reported as a bad handle; otherwise the desktop's own code goes
  // back unchanged.
  return rep ? rep->rc : ERROR_INVALID_HANDLE;
}

ULONG APIENTRY WinRemoveSwitchEntry(HSWITCH hswitch) {
  Connection* c = desktop();
  if (!c) return ERROR_INVALID_HANDLE;
  auto rep = c->call(RemoveSwitchEntry{hswitch});
  return rep ? rep->rc : ERROR_INVALID_HANDLE;
}

// Without a block, the number of entries; with one, as many entries as
// fit in usDataLength bytes (4 for the count, 100 for each entry).
ULONG APIENTRY WinQuerySwitchList(HAB, PSWBLOCK pswblk, ULONG usDataLength) {
  DesktopView* view = DesktopView::get();
  if (!view) return 0;
  if (!pswblk || usDataLength == 0) return view->switchList(nullptr, 0);
  // Both sides of the subtraction below are unsigned: a smaller length would wrap around and claim
  // room for a huge number of entries.
  if (usDataLength < sizeof(ULONG)) return 0;
  // A part of an entry does not count: 250 bytes give (250 - 4) / 100 = 2 entries.
  return view->switchList(pswblk, static_cast<ULONG>((usDataLength - sizeof(ULONG)) / sizeof(SWENTRY)));
}

HSWITCH APIENTRY WinQuerySwitchHandle(HWND hwnd, PID pid) {
  Connection* c = desktop();
  if (!c) return 0;
  auto rep = c->call(QuerySwitchHandle{hwnd, pid});
  return rep && rep->rc == 0 ? rep->handle : 0;
}

ULONG APIENTRY WinQuerySwitchEntry(HSWITCH hswitch, PSWCNTRL pswctl) {
  Connection* c = desktop();
  if (!c || !pswctl) return ERROR_INVALID_PARAMETER;
  auto rep = c->call(QuerySwitchEntry{hswitch});
  if (!rep) return ERROR_INVALID_HANDLE;
  if (rep->rc) return rep->rc;
  // Reached only with rc 0, so after an error the caller's block still holds what it held before.
  fromData(rep->data, *pswctl);
  return NO_ERROR;
}

ULONG APIENTRY WinSwitchToProgram(HSWITCH hswitch) {
  DesktopView* view = DesktopView::get();
  // takesSwitch supplies the outcome expected for this handle, where the calls above read theirs
  // from a reply.
  return view ? view->request(SwitchToProgram{hswitch}, view->takesSwitch(hswitch)) : ERROR_INVALID_HANDLE;
}

}  // extern "C"
