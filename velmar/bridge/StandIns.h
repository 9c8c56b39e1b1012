// The desktop's side of the bridge: one stand-in frame for each host
// window, owned by the bridge, marked as a host window (the screen does not
// draw it), with the host window's title and state and a switch entry. What
// the desktop does to a stand-in - activating, minimizing, maximizing,
// restoring, closing it - arrives as the messages any frame gets and goes
// on to the host as a request; the stand-in then shows what the host
// answers, when its next picture comes. A key that reaches a stand-in (the
// hook let it pass) goes on to the host's focused window.
#pragma once

#include <map>
#include <unordered_map>
#include <string>

#include "bridge/Mailbox.h"
#include "velmar.h"

namespace velmar::bridge {

class StandIns {
 public:
  explicit StandIns(Mailbox& mailbox);
  ~StandIns();
  StandIns(const StandIns&) = delete;
  StandIns& operator=(const StandIns&) = delete;

  // Makes the stand-ins follow what changed on the host: only the windows
  // named are touched.
  void follow(const HostChanges& changes);
  // The host's active window, as the desktop has taken it over.
  HostXid hostActive() const { return active_; }
  // The subclassed frame procedure of every stand-in.
  MRESULT frameMessage(HWND frame, ULONG msg, MPARAM mp1, MPARAM mp2);

 private:
  struct StandIn {
    HWND frame = 0;
    HostWindow shown;  // the host window as the stand-in last took it over
  };
  HWND make(const HostWindow& w);
  void rename(StandIn& s, const std::string& title);
  void showState(StandIn& s, const HostWindow& w);
  void remove(HostXid xid);
  void ask(HostRequest::Kind kind, HostXid xid) { mailbox_.ask({kind, xid, 0}); }

  Mailbox& mailbox_;
  std::unordered_map<HostXid, StandIn> byXid_;
  std::unordered_map<HWND, HostXid> byFrame_;
  HostXid active_ = 0;  // the host's active window, as its last changes said
  PFNWP frameProc_ = nullptr;
};

}  // namespace velmar::bridge
