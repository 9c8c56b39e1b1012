// The bridge's host thread: one loop over the host's X display, the
// requests of the desktop thread, the desktop's input link and the signals
// that stop the bridge. Each turn takes the host's events (a changed picture
// goes to the desktop thread at once), hands grabbed presses to the
// desktop's system input queue as the viewer hands keys, carries out the
// desktop thread's requests on the host, and grabs again when the store's
// bindings have changed.
#pragma once

#include <cstdint>
#include <memory>

#include "bridge/HotKeyBindings.h"
#include "bridge/Mailbox.h"
#include "bridge/X11Host.h"
#include "viewing/DesktopLink.h"

namespace velmar::bridge {

class HostThread {
 public:
  // `notify` is the desktop thread's object window; `signalFd` reads the
  // signals that stop the bridge.
  HostThread(std::unique_ptr<X11Host> host, viewing::DesktopLink link, Mailbox& mailbox, std::uint32_t notify,
             int signalFd);

  // Runs until a Stop request, a signal or the desktop's end; in the last
  // two cases it asks the desktop thread to end too.
  void run();

 private:
  bool turn();
  void handOn(const BoundCombo& press);
  bool carryOut(const HostRequest& r);
  void tellDesktopThread();
  void tellGrabbed();

  std::unique_ptr<X11Host> host_;
  viewing::DesktopLink link_;
  Mailbox& mailbox_;
  std::uint32_t notify_;
  int signalFd_;
  StoreBindings bindings_;
};

}  // namespace velmar::bridge
