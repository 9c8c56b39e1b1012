// A switch entry as the program holds it and as the wire carries it.
#pragma once

#include <algorithm>
#include <cstring>

#include "protocol/Protocol.h"
#include "velmar/win.h"

namespace velmar::client {

inline protocol::SwitchData toData(const SWCNTRL& sw) {
  protocol::SwitchData d;
  d.hwnd = sw.hwnd;
  d.hwndIcon = sw.hwndIcon;
  d.hprog = sw.hprog;
  d.pid = sw.idProcess;
  d.session = sw.idSession;
  d.visibility = sw.uchVisibility;
  d.jump = sw.fbJump;
  // The scan stops one byte short of the array's end, so a title without a terminator is never
  // read past it.
  d.title.assign(sw.szSwtitle, strnlen(sw.szSwtitle, sizeof sw.szSwtitle - 1));
  d.progType = sw.bProgType;
  return d;
}

inline void fromData(const protocol::SwitchData& d, SWCNTRL& sw) {
  // Clears the whole entry first, since the title copy below writes no terminator and relies on
  // these zeros.
  sw = SWCNTRL{};
  sw.hwnd = d.hwnd;
  sw.hwndIcon = d.hwndIcon;
  sw.hprog = d.hprog;
  sw.idProcess = d.pid;
  sw.idSession = d.session;
  sw.uchVisibility = d.visibility;
  sw.fbJump = d.jump;
  // A longer title is cut so that the array's last byte stays zero.
  std::size_t n = std::min(d.title.size(), sizeof sw.szSwtitle - 1);
  std::memcpy(sw.szSwtitle, d.title.data(), n);
  sw.bProgType = d.progType;
}

}  // namespace velmar::client
