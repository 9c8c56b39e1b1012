// Locking the workstation and shutting the system down, both the desktop's to do.
#include "client/connection/Connection.h"
#include "velmar/win.h"

using namespace velmar::client;
using namespace velmar::protocol;

extern "C" {

BOOL APIENTRY WinLockupSystem(HAB) {
  Connection* c = desktop();
  if (!c) return FALSE;
  auto rep = c->call(Lockup{});
  return rep && rep->rc == 0;
}

BOOL APIENTRY WinShutdownSystem(HAB, HMQ) {
  Connection* c = desktop();
  if (!c) return FALSE;
  auto rep = c->call(Shutdown{});
  return rep && rep->rc == 0;
}

}  // extern "C"
