// The system values a program asks for (the longest path, the boot drive,
// the millisecond count) and the date and time.
#include <ctime>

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

APIRET APIENTRY DosGetDateTime(PDATETIME pdt) {
  if (!pdt) return ERROR_INVALID_PARAMETER;
  // The clock's last tick is to the hundredth as fine as the record holds,
  // and the calendar of a second is worked out once per thread and second:
  // the hot-key hook stamps each of its decisions with the time.
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  struct Calendar {
    time_t second = -1;
    tm local{};
  };
  thread_local Calendar known;
  if (now.tv_sec != known.second) {
    localtime_r(&now.tv_sec, &known.local);
    known.second = now.tv_sec;
  }
  const tm& local = known.local;
  pdt->hours = static_cast<UCHAR>(local.tm_hour);
  pdt->minutes = static_cast<UCHAR>(local.tm_min);
  pdt->seconds = static_cast<UCHAR>(local.tm_sec);
  pdt->hundredths = static_cast<UCHAR>(now.tv_nsec / 10'000'000);
  pdt->day = static_cast<UCHAR>(local.tm_mday);
  pdt->month = static_cast<UCHAR>(local.tm_mon + 1);
  pdt->year = static_cast<USHORT>(local.tm_year + 1900);
  pdt->timezone = static_cast<SHORT>(-local.tm_gmtoff / 60);
  pdt->weekday = static_cast<UCHAR>(local.tm_wday);
  return NO_ERROR;
}

}  // extern "C"
