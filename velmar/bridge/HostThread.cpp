#include "bridge/HostThread.h"

#include <poll.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "velmar.h"

namespace velmar::bridge {

namespace {

// How often the store's bindings are looked at when nothing else wakes the
// loop: an edit in the keyboard definitions dialog is in force on the host
// within this time.
constexpr int kBindingsLookMs = 20;

// How long a key waits for the desktop's activation to follow the host's.
constexpr std::chrono::milliseconds kFollowMostMs{200};

protocol::InputRecord keyRecord(keyboard::KeyId key, std::uint32_t action) {
  return protocol::InputRecord{protocol::kKeyboard, key, action, 0, 0};
}

constexpr std::uint32_t kDown = 0, kUp = 2;

}  // namespace

HostThread::HostThread(std::unique_ptr<X11Host> host, viewing::DesktopLink link, Mailbox& mailbox,
                       std::uint32_t notify, int signalFd)
    : host_(std::move(host)), link_(std::move(link)), mailbox_(mailbox), notify_(notify), signalFd_(signalFd) {}

void HostThread::tellDesktopThread() { WinPostMsg(notify_, UM_HOSTCHANGED, nullptr, nullptr); }

void HostThread::tellGrabbed() {
  std::set<std::uint16_t> codes;
  for (const BoundCombo& c : host_->grabbed()) codes.insert(c.keyCode);
  mailbox_.grabbedAre(std::move(codes));
}

void HostThread::run() {
  // Before any event: the stand-ins of what is open now.
  mailbox_.publish(host_->takeChanges());
  tellDesktopThread();
  while (turn()) {
  }
}

bool HostThread::turn() {
  if (bindings_.changed()) {
    for (const BoundCombo& c : host_->grab(bindings_.take()))
      std::fprintf(stderr, "velmar-bridge: another program on the host holds the key code 0x%04X already\n",
                   c.keyCode);
    tellGrabbed();
  }
  std::vector<BoundCombo> presses;
  if (host_->takeEvents(presses)) {
    mailbox_.publish(host_->takeChanges());
    tellDesktopThread();
  }
  for (const BoundCombo& press : presses) handOn(press);
  for (const HostRequest& r : mailbox_.takeRequests())
    if (!carryOut(r)) return false;
  host_->flush();

  pollfd fds[4] = {{host_->fd(), POLLIN, 0}, {mailbox_.wakeFd(), POLLIN, 0}, {link_.fd(), POLLIN, 0},
                   {signalFd_, POLLIN, 0}};
  // Xlib may hold events read already: then there is no waiting.
  int n = ::poll(fds, 4, host_->queued() ? 0 : kBindingsLookMs);
  if (n < 0 && errno != EINTR) return false;
  if (fds[3].revents & POLLIN) {
    WinPostMsg(notify_, WM_QUIT, nullptr, nullptr);
    return false;
  }
  if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
    // The answers to the input handed on say nothing the bridge needs.
    if (!link_.receive()) {
      WinPostMsg(notify_, WM_QUIT, nullptr, nullptr);
      return false;
    }
    while (link_.next()) {
    }
  }
  return true;
}

void HostThread::handOn(const BoundCombo& press) {
  if (press.action == kLockupAction) {
    // Lockup System pressed on the host locks the host, not the desktop.
    mailbox_.lockupPressed();
    tellDesktopThread();
    return;
  }
  if (!mailbox_.waitFollowed(host_->active(), kFollowMostMs))
    std::fprintf(stderr, "velmar-bridge: the desktop has not followed the host's active window within %d ms\n",
                 static_cast<int>(kFollowMostMs.count()));
  // The combination as the keyboard gives it: the modifiers go down, the
  // key goes down and up, the modifiers go up.
  static constexpr std::pair<Modifier, keyboard::KeyId> kModifierKeys[] = {{kShift, 0x2A}, {kCtrl, 0x1D}, {kAlt, 0x38}};
  protocol::InjectInput req;
  for (auto [modifier, key] : kModifierKeys)
    if (press.modifiers & modifier) req.events.push_back(keyRecord(key, kDown));
  req.events.push_back(keyRecord(press.key, kDown));
  req.events.push_back(keyRecord(press.key, kUp));
  for (auto it = std::rbegin(kModifierKeys); it != std::rend(kModifierKeys); ++it)
    if (press.modifiers & it->first) req.events.push_back(keyRecord(it->second, kUp));
  link_.send(req);
}

bool HostThread::carryOut(const HostRequest& r) {
  switch (r.kind) {
    case HostRequest::Kind::Activate: host_->activate(r.xid); return true;
    case HostRequest::Kind::Iconify: host_->iconify(r.xid); return true;
    case HostRequest::Kind::Maximize: host_->maximize(r.xid); return true;
    case HostRequest::Kind::Restore: host_->restore(r.xid); return true;
    case HostRequest::Kind::Close: host_->close(r.xid); return true;
    case HostRequest::Kind::PassOn:
      // A combination whose grab could not be taken again is no longer the bridge's.
      host_->passOn(r.keyCode);
      tellGrabbed();
      return true;
    case HostRequest::Kind::Stop: return false;
  }
  return true;
}

}  // namespace velmar::bridge
