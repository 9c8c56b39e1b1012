#include "client/connection/PeerChannels.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "client/controls/Controls.h"
#include "client/windows/Messages.h"
#include "client/windows/Process.h"
#include "velmar/dos.h"

namespace velmar::client {

using namespace velmar::protocol;
namespace rng = velmar::protocol::ring;

namespace {

// Windows whose program is not known yet, counted at most.
constexpr std::size_t kMaxRoutes = 4096;

MPARAM toMparam(std::uint64_t v) { return reinterpret_cast<MPARAM>(static_cast<std::uintptr_t>(v)); }

}  // namespace

// ---- which way a message goes ------------------------------------------------------

std::shared_ptr<PeerChannel> PeerChannels::channelFor(std::uint32_t hwnd) {
  {
    std::lock_guard lock(m_);
    // Windows are counted only until their program is known; a program
    // that posts to many windows once each keeps no count for long.
    if (routes_.size() > kMaxRoutes)
      std::erase_if(routes_, [](const auto& r) { return r.second.program == 0; });
    Route& route = routes_[hwnd];
    if (route.program) {
      auto it = byProgram_.find(route.program);
      return it != byProgram_.end() && it->second->open_.load() ? it->second : nullptr;
    }
    if (++route.messages < rng::kOpenAfter) return nullptr;
  }
  return ask(hwnd);
}

std::shared_ptr<PeerChannel> PeerChannels::ask(std::uint32_t hwnd) {
  auto rep = connection_.call(OpenChannel{hwnd, 1});
  std::lock_guard lock(m_);
  if (!rep || !rep->program) {
    routes_.erase(hwnd);  // gone, or the desktop is: the caller's own path says so
    return nullptr;
  }
  routes_[hwnd].program = rep->program;
  if (rep->channel) {
    // Its parts came in the stream before the answer.
    auto it = channels_.find(rep->channel);
    if (it != channels_.end() && it->second->open_.load()) return it->second;
    return nullptr;
  }
  return nullptr;
}

// ---- what the desktop says --------------------------------------------------------------

void PeerChannels::onEvent(const ChannelEvent& ev, UniqueFd fd) {
  if (!fd) return;
  if (ev.part == kChannelOwnBell) {
    if (bellFd_) return;
    bellFd_ = std::move(fd);
    bell_.store(bellFd_.get(), std::memory_order_release);
    return;
  }
  std::lock_guard lock(m_);
  if (ev.part == kChannelMemory && !channels_.count(ev.channel) && ev.side < 2) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || static_cast<std::size_t>(st.st_size) < rng::kSize) return;
    void* p = ::mmap(nullptr, rng::kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (p == MAP_FAILED) return;
    auto* map = static_cast<rng::Layout*>(p);
    if (map->magic.load(std::memory_order_acquire) != rng::kMagic) {
      ::munmap(p, rng::kSize);
      return;
    }
    channels_[ev.channel] = std::make_shared<PeerChannel>(ev.channel, ev.side, ev.program, std::move(fd), map);
    return;
  }
  if (ev.part == kChannelPeerBell) {
    auto it = channels_.find(ev.channel);
    if (it == channels_.end() || it->second->open_.load()) return;
    it->second->peerBell_ = std::move(fd);
    it->second->open_.store(true);
    byProgram_[it->second->program] = it->second;
    any_.store(true);
  }
}

void PeerChannels::onDrain(const ChannelDrainEvent& ev) {
  std::shared_ptr<PeerChannel> ch;
  {
    std::lock_guard lock(m_);
    auto it = channels_.find(ev.channel);
    if (it == channels_.end() || !it->second->open_.load()) return;
    ch = it->second;
  }
  // What the other end wrote before the request whose answer follows.
  for (std::uint32_t n = 0; n < rng::kEntries && !ch->broken_; ++n) {
    if (std::int32_t(ch->reader_.head() - ev.upTo) >= 0) break;
    rng::Entry e;
    if (!ch->reader_.peek(e)) break;
    if (rng::passed(ev.before, e.after)) break;  // written after that request
    deliver(ch, e);
    ch->reader_.pop();
  }
}

void PeerChannels::onClosed(const ChannelClosedEvent& ev) {
  std::shared_ptr<PeerChannel> ch;
  {
    std::lock_guard lock(m_);
    auto it = channels_.find(ev.channel);
    if (it == channels_.end()) return;
    ch = it->second;
    channels_.erase(it);
    auto p = byProgram_.find(ch->program);
    if (p != byProgram_.end() && p->second == ch) byProgram_.erase(p);
    for (auto r = routes_.begin(); r != routes_.end();)
      r = r->second.program == ch->program ? routes_.erase(r) : std::next(r);
    any_.store(!byProgram_.empty());
  }
  ch->closed_.store(true, std::memory_order_release);
  // What the other end wrote before it went was sent: its posts arrive, as
  // posts already on their way through the desktop would.
  if (ch->open_.load()) {
    for (std::uint32_t n = 0; n < rng::kEntries && !ch->broken_; ++n) {
      rng::Entry e;
      if (!ch->reader_.peek(e)) break;
      if (e.kind != rng::kSend) deliver(ch, e);
      ch->reader_.pop();
    }
  }
  ch->failCalls();
}

void PeerChannels::closeAll() {
  std::map<std::uint32_t, std::shared_ptr<PeerChannel>> all;
  {
    std::lock_guard lock(m_);
    all.swap(channels_);
    byProgram_.clear();
    routes_.clear();
    any_.store(false);
  }
  for (auto& [id, ch] : all) {
    ch->closed_.store(true, std::memory_order_release);
    ch->failCalls();
  }
}

// ---- reading --------------------------------------------------------------------------------

std::vector<std::shared_ptr<PeerChannel>> PeerChannels::openChannels() {
  std::vector<std::shared_ptr<PeerChannel>> out;
  std::lock_guard lock(m_);
  for (auto& [id, ch] : channels_)
    if (ch->open_.load() && !ch->broken_) out.push_back(ch);
  return out;
}

void PeerChannels::clearBell() {
  std::uint64_t count;
  (void)!::read(bellFd_.get(), &count, sizeof count);
}

bool PeerChannels::ready() {
  if (!any_.load()) return false;
  for (auto& ch : openChannels()) {
    rng::Entry e;
    if (!ch->reader_.peek(e)) continue;
    if (rng::passed(e.after, ch->reader_.fence()) || ch->reader_.wantFence(e.after)) return true;
  }
  return false;
}

PeerChannels::Fences PeerChannels::preload() {
  Fences fences;
  if (!any_.load()) return fences;
  for (auto& ch : openChannels()) fences.emplace_back(ch, ch->reader_.fence());
  return fences;
}

bool PeerChannels::needsSecondLook(const Fences& before) {
  if (!any_.load()) return false;
  bool again = false;
  for (auto& ch : openChannels()) {
    auto known = std::find_if(before.begin(), before.end(), [&](const auto& f) { return f.first == ch; });
    rng::Entry e;
    if (known == before.end()) {
      // Opened after the fences were loaded: nothing is known of it yet.
      again |= ch->reader_.peek(e);
      continue;
    }
    if (ch->reader_.peek(e) && !rng::passed(e.after, known->second) && rng::passed(e.after, ch->reader_.fence()))
      again = true;
    ch->fenceSeen_ = known->second;
  }
  return again;
}

bool PeerChannels::mark() {
  if (!any_.load()) return false;
  bool waiting = false;
  for (auto& ch : openChannels()) {
    std::uint32_t n = 0;
    if (!ch->reader_.available(n)) {
      ch->broken_ = true;
      continue;
    }
    // The tail before the fence: an entry seen here was written before the
    // fence was loaded, so what its `after` needs is on the socket by then.
    ch->fenceSeen_ = ch->reader_.fence();
    waiting |= n > 0;
  }
  return waiting;
}

void PeerChannels::takeMarked() {
  if (!any_.load()) return;
  for (auto& ch : openChannels()) {
    for (std::uint32_t n = 0; n < rng::kEntries && !ch->broken_; ++n) {
      rng::Entry e;
      if (!ch->reader_.peek(e)) break;
      if (!rng::passed(e.after, ch->fenceSeen_)) break;
      deliver(ch, e);
      ch->reader_.pop();
    }
  }
}

void PeerChannels::deliver(const std::shared_ptr<PeerChannel>& ch, const rng::Entry& e) {
  switch (e.kind) {
    case rng::kPost: {
      // Only to a window of this program, and one its queue still has.
      auto w = Process::get().window(e.hwnd);
      if (!w || !w->queue) return;
      QMSG m{};
      m.hwnd = e.hwnd;
      m.msg = e.msg;
      m.mp1 = toMparam(e.mp1);
      m.mp2 = toMparam(e.mp2);
      m.time = msNow();
      w->queue->pushPosted(m);
      return;
    }
    case rng::kSend: {
      auto w = Process::get().window(e.hwnd);
      if (!w || !w->queue || e.msg == controls::kDescribeControl) {
        // Answered at once, and not at all when the sender does not read:
        // the thread holding the socket waits for no peer.
        ch->reply(e.call, 0, ERROR_INVALID_HANDLE, connection_.lastSerial(), false);
        return;
      }
      SentItem item;
      item.qmsg.hwnd = e.hwnd;
      item.qmsg.msg = e.msg;
      item.qmsg.mp1 = toMparam(e.mp1);
      item.qmsg.mp2 = toMparam(e.mp2);
      item.channel = ch;
      item.channelCall = e.call;
      w->queue->pushSent(std::move(item));
      return;
    }
    case rng::kReply: {
      std::shared_ptr<ChannelCall> call;
      {
        std::lock_guard lock(ch->callsMutex_);
        auto it = ch->calls_.find(e.call);
        if (it == ch->calls_.end()) return;
        call = it->second;
        ch->calls_.erase(it);
      }
      std::shared_ptr<Waiter> waiter;
      {
        std::lock_guard lock(call->m);
        call->done = true;
        call->failed = e.msg != 0;
        call->result = e.mp1;
        waiter = call->waiter;
      }
      if (waiter) waiter->wake();
      return;
    }
    default:
      return;  // a kind this program does not know: skipped
  }
}

}  // namespace velmar::client
