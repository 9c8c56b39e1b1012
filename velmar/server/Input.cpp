#include "server/Input.h"

#include "server/Server.h"
#include "velmar/dos.h"
#include "velmar/win.h"

namespace velmar::server {

using namespace velmar::protocol;

namespace {

// How long the input queue waits for a thread that took an input message and
// does not come back for the next one before input moves on without it.
constexpr std::uint64_t kInputTimeoutMs = 3000;

}  // namespace

std::optional<Status> Input::handle(Client& c, const InjectInput& req, std::uint32_t serial) {
  if (req.events.empty()) return Status{NO_ERROR};
  // The lock is checked when input arrives, not when it is handed out: what
  // is typed at the locked screen never waits in the queue for an unlock.
  if (server_.lock().locked()) {
    server_.lock().input(req);
    return Status{NO_ERROR};
  }
  for (std::size_t i = 0; i < req.events.size(); ++i) {
    Pending p;
    p.client = c.id;
    p.serial = serial;
    p.last = i + 1 == req.events.size();
    p.record = req.events[i];
    queue_.push_back(p);
  }
  pump();
  return std::nullopt;
}

void Input::handle(Client& c, const InputDone& req, std::uint32_t) {
  if (inFlight_ && inFlight_->serial == req.serial && inFlight_->client == c.id) finish(req.serial);
}

void Input::removeClient(const Client& c) {
  std::erase_if(queue_, [&](const Pending& p) { return p.client == c.id; });
  if (inFlight_ && inFlight_->client == c.id) finish(inFlight_->serial);
}

void Input::dropWaiting() {
  // The keys down now have gone down for a program; the keyboard goes on
  // following them through the lock, so that the ones released meanwhile
  // can go up for a program after it.
  heldAtLock_.clear();
  for (unsigned k = 0; k < 256; ++k)
    if (keyboard_.isDown(static_cast<keyboard::KeyId>(k))) heldAtLock_.push_back(static_cast<keyboard::KeyId>(k));
  std::deque<Pending> waiting;
  waiting.swap(queue_);
  for (const Pending& p : waiting) {
    if (p.record.device == kKeyboard)
      keyboard_.press({static_cast<keyboard::KeyId>(p.record.key), static_cast<keyboard::Action>(p.record.action)});
    complete(p);
  }
  std::deque<MouseOut> clicks;
  clicks.swap(mouseOut_);
  for (const MouseOut& o : clicks) complete(o.input);
}

void Input::releaseKeysHeldAtLock() {
  // Ahead of what is typed after the unlock, asked for by nobody.
  for (auto k = heldAtLock_.rbegin(); k != heldAtLock_.rend(); ++k) {
    if (keyboard_.isDown(*k)) continue;  // held all through: its own release follows
    Pending up;
    up.record = InputRecord{kKeyboard, *k, static_cast<std::uint32_t>(keyboard::Action::Up)};
    queue_.push_front(up);
  }
  heldAtLock_.clear();
  pump();
}

void Input::watchTimeout(EventLoop& loop) {
  EventLoop::Source timeout;
  timeout.dueMs = [this]() -> std::optional<std::uint64_t> {
    if (!inFlight_) return std::nullopt;
    return inFlight_->deadlineMs;
  };
  timeout.ready = [this](short) {
    if (!inFlight_ || server_.nowMs() < inFlight_->deadlineMs) return;
    finish(inFlight_->serial);
    server_.settle();
  };
  loop.add(std::move(timeout));
}

std::chrono::steady_clock::time_point Input::lookAwakeUntil() {
  if (!inFlight_) return {};
  auto& until = inFlight_->lookUntil;
  if (until == std::chrono::steady_clock::time_point{}) until = std::chrono::steady_clock::now() + InFlight::kAnswerLook;
  return until;
}

void Input::complete(const Pending& input) {
  if (input.last) server_.reply<InjectInput>(input.client, input.serial, Status{NO_ERROR});
}

void Input::finish(std::uint32_t serial) {
  if (!inFlight_ || inFlight_->serial != serial) return;
  Pending done = inFlight_->input;
  inFlight_.reset();
  complete(done);
  pump();
}

void Input::handOut(std::uint64_t client, const Pending& input, const InputEvent& event) {
  InFlight f;
  f.serial = event.serial;
  f.client = client;
  f.deadlineMs = server_.nowMs() + kInputTimeoutMs;
  f.input = input;
  inFlight_ = f;
  server_.sendEvent(client, event);
}

void Input::pump() {
  while (!inFlight_ && (!queue_.empty() || !mouseOut_.empty())) {
    if (sendMouseMessage()) continue;
    Pending p = queue_.front();
    queue_.pop_front();
    const bool locked = server_.lock().locked();
    if (p.record.device == kMouse && !locked) {
      mouseInput(p);
      continue;
    }
    if (p.record.device != kKeyboard || locked) {
      // While the desktop is locked, no input reaches any program or hook.
      complete(p);
      continue;
    }
    keyboard::CharMessage m = keyboard_.press(
        {static_cast<keyboard::KeyId>(p.record.key), static_cast<keyboard::Action>(p.record.action)});
    std::uint32_t target = desktop().inputTarget();
    Queue* q = server_.queues().ofWindow(target);
    // A disabled window, or one inside a disabled window, takes no keys.
    if (!q || !desktop().enabledForInput(target)) {
      complete(p);
      continue;
    }
    handOut(q->client, p,
            InputEvent{q->hmq, nextInput_++, target, WM_CHAR, m.mp1, m.mp2,
                       static_cast<std::uint32_t>(server_.nowMs()), 0, 0});
  }
}

Desktop& Input::desktop() { return server_.desktop(); }

}  // namespace velmar::server
