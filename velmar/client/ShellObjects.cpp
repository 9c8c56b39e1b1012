// WinCreateObject and WinDestroyObject: requests to the desktop server, which keeps the shell's
// objects and tells the shell to show them.
#include <string>

#include "client/Internal.h"
#include "client/ShellApi.h"
#include "velmar/win.h"

using namespace velmar::client;
using namespace velmar::protocol;

extern "C" HOBJECT APIENTRY WinCreateObject(PCSZ pszClassName, PCSZ pszTitle, PCSZ pszSetupString, PCSZ pszLocation,
                                            ULONG ulFlags) {
  // Only the setup string may be null, and it is then sent as an empty one; a null class, title or
  // location ends the call before any request.
  if (!pszClassName || !pszTitle || !pszLocation) return NULLHANDLE;
  Connection* c = desktop();
  if (!c) return NULLHANDLE;
  CreateObject req{pszClassName, pszTitle, pszSetupString ? pszSetupString : "", pszLocation, ulFlags};
  auto rep = c->call(req);
  // A missing reply and a nonzero rc both become NULLHANDLE, so the caller cannot tell them apart.
  if (!rep || rep->rc) return NULLHANDLE;
  return rep->handle;
}

extern "C" BOOL APIENTRY WinDestroyObject(HOBJECT hObject) {
  Connection* c = desktop();
  // A zero handle gets FALSE without a request being sent.
  if (!c || !hObject) return FALSE;
  auto rep = c->call(DestroyObject{hObject});
  return rep && rep->rc == 0 ? TRUE : FALSE;
}

namespace velmar::shell {

std::vector<ObjectInfo> queryObjects() {
  Connection* c = desktop();
  if (!c) return {};
  auto rep = c->call(QueryObjects{});
  // An empty list can also mean no connection or no reply.
  return rep ? rep->objects : std::vector<ObjectInfo>{};
}

}  // namespace velmar::shell
