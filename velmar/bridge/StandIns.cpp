#include "bridge/StandIns.h"

#include <cstring>

#include "client/connection/Connection.h"
#include "protocol/Protocol.h"

namespace velmar::bridge {

namespace {

StandIns* gStandIns = nullptr;

MRESULT EXPENTRY StandInProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return gStandIns->frameMessage(hwnd, msg, mp1, mp2);
}

// The stand-in's size; the screen never draws it, so it only has to be a frame's.
constexpr LONG kCx = 320, kCy = 200;

// A switch entry holds MAXNAMEL + 3 bytes of title; a title longer than that
// is cut before a whole character, not inside one.
std::string switchTitle(const std::string& title) {
  std::size_t most = MAXNAMEL + 3;
  if (title.size() <= most) return title;
  std::size_t cut = most;
  while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
  return title.substr(0, cut);
}

ULONG stateFlags(const HostWindow& w) {
  if (w.iconic) return SWP_MINIMIZE;
  return (w.maximized ? SWP_MAXIMIZE : SWP_RESTORE) | SWP_SHOW;
}

}  // namespace

StandIns::StandIns(Mailbox& mailbox) : mailbox_(mailbox) { gStandIns = this; }

StandIns::~StandIns() {
  while (!byXid_.empty()) remove(byXid_.begin()->first);
  gStandIns = nullptr;
}

HWND StandIns::make(const HostWindow& w) {
  ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_MINMAX | FCF_TASKLIST | protocol::kHostWindowFlag;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, nullptr, w.title.c_str(), 0, 0, 0, nullptr);
  if (!frame) return 0;
  frameProc_ = WinSubclassWindow(frame, StandInProc);
  if (w.title.size() > MAXNAMEL + 3) {
    StandIn s{frame, w};
    rename(s, w.title);
  }
  WinSetWindowPos(frame, HWND_BOTTOM, 0, 0, kCx, kCy, SWP_MOVE | SWP_SIZE | SWP_ZORDER | SWP_SHOW | stateFlags(w));
  return frame;
}

void StandIns::rename(StandIn& s, const std::string& title) {
  WinSetWindowText(s.frame, title.c_str());
  HSWITCH h = WinQuerySwitchHandle(s.frame, 0);
  SWCNTRL sw{};
  if (!h || WinQuerySwitchEntry(h, &sw) != 0) return;
  std::memset(sw.szSwtitle, 0, sizeof sw.szSwtitle);
  std::string cut = switchTitle(title);
  std::memcpy(sw.szSwtitle, cut.data(), cut.size());
  WinChangeSwitchEntry(h, &sw);
}

void StandIns::showState(StandIn& s, const HostWindow& w) {
  if (s.shown.iconic == w.iconic && s.shown.maximized == w.maximized) return;
  // Minimized by the host, the stand-in stays shown or hidden as it was
  // (the desktop's Minimize hides it as well); out of the icon it shows.
  WinSetWindowPos(s.frame, 0, 0, 0, 0, 0, stateFlags(w));
}

void StandIns::remove(HostXid xid) {
  auto it = byXid_.find(xid);
  if (it == byXid_.end()) return;
  HWND frame = it->second.frame;
  if (HSWITCH h = WinQuerySwitchHandle(frame, 0)) WinRemoveSwitchEntry(h);
  WinDestroyWindow(frame);
  byFrame_.erase(frame);
  byXid_.erase(it);
}

void StandIns::follow(const HostChanges& changes) {
  for (HostXid xid : changes.closedOnes()) remove(xid);
  for (const HostWindow& w : changes.windows()) {
    auto it = byXid_.find(w.xid);
    if (it == byXid_.end()) {
      if (HWND frame = make(w)) {
        byXid_[w.xid] = {frame, w};
        byFrame_[frame] = w.xid;
      }
      continue;
    }
    StandIn& s = it->second;
    if (s.shown.title != w.title) rename(s, w.title);
    showState(s, w);
    s.shown = w;
  }
  if (!changes.active() || *changes.active() == active_) return;
  // The host's choice of active window is the desktop's: its stand-in
  // takes the activation and so the keyboard, where the keys that the
  // hook lets pass arrive.
  active_ = *changes.active();
  auto it = byXid_.find(active_);
  if (it == byXid_.end()) return;
  WinSetWindowPos(it->second.frame, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER);
  // The activation goes out without an answer, and the host's keys go to
  // the desktop by another way: a request answered after it says that the
  // desktop has taken it before the host thread hands on the next key.
  if (auto* c = client::Connection::existing()) c->call(protocol::QueryStatus{});
}

MRESULT StandIns::frameMessage(HWND frame, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto it = byFrame_.find(frame);
  HostXid xid = it == byFrame_.end() ? 0 : it->second;
  switch (msg) {
    case WM_SYSCOMMAND:
      if (!xid) break;
      // The host carries these out; the stand-in shows the host's answer.
      switch (SHORT1FROMMP(mp1)) {
        case SC_MINIMIZE: ask(HostRequest::Kind::Iconify, xid); return nullptr;
        case SC_MAXIMIZE: ask(HostRequest::Kind::Maximize, xid); return nullptr;
        case SC_RESTORE: ask(HostRequest::Kind::Restore, xid); return nullptr;
        case SC_CLOSE: ask(HostRequest::Kind::Close, xid); return nullptr;
        default: break;  // SC_HIDE hides the stand-in on the desktop alone
      }
      break;
    case WM_CLOSE:
      // A frame's close would end its program: here it closes the host window.
      if (xid) ask(HostRequest::Kind::Close, xid);
      return nullptr;
    case WM_ACTIVATE:
      // Chosen on the desktop (switched to, the ring, SWP_ACTIVATE): the host
      // activates it too, unless it was the host's own choice.
      if (xid && SHORT1FROMMP(mp1) && xid != active_) ask(HostRequest::Kind::Activate, xid);
      break;
    case WM_CHAR: {
      std::uint32_t flags = SHORT1FROMMP(mp1);
      if (!xid || (flags & KC_KEYUP)) return MRFROMLONG(TRUE);
      std::uint16_t keyCode = static_cast<std::uint16_t>((LONGFROMMP(mp1) >> 24) << 8);
      if (flags & KC_SHIFT) keyCode |= 4;
      if (flags & KC_CTRL) keyCode |= 2;
      if (flags & KC_ALT) keyCode |= 1;
      // A grabbed combination that no hot key took belongs to the host's
      // focused window; the rest (the modifiers going down) was never the
      // host's, and is not worth waking the host thread for on the way to
      // the hot key.
      if (mailbox_.grabbed(keyCode)) mailbox_.ask({HostRequest::Kind::PassOn, 0, keyCode});
      return MRFROMLONG(TRUE);
    }
    default: break;
  }
  return frameProc_ ? frameProc_(frame, msg, mp1, mp2) : WinDefWindowProc(frame, msg, mp1, mp2);
}

}  // namespace velmar::bridge
