// The system values a program asks for: the longest path, the boot drive,
// the millisecond count.
#include "client/connection/Connection.h"
#include "client/windows/Messages.h"
#include "velmar/dos.h"

using namespace velmar::client;
using namespace velmar::protocol;

extern "C" {

APIRET APIENTRY DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf) {
  if (!pBuf || iLast < iStart) return ERROR_INVALID_PARAMETER;
  if ((iLast - iStart + 1) * sizeof(ULONG) > cbBuf) return ERROR_BUFFER_OVERFLOW;
  auto* out = static_cast<ULONG*>(pBuf);
  Connection* c = desktop();
  for (ULONG i = iStart; i <= iLast; ++i) {
    ULONG v = 0;
    switch (i) {
      case QSV_MAX_PATH_LENGTH: v = 260; break;
      case QSV_BOOT_DRIVE: v = c ? c->hello().bootDrive : 3; break;
      case QSV_MS_COUNT: v = msNow(); break;
      default: v = 0;
    }
    out[i - iStart] = v;
  }
  return NO_ERROR;
}

}  // extern "C"
