// A channel between two programs that talk often: their posts, sends and
// the answers to those sends go straight from one to the other through
// memory the desktop shares with both, instead of program -> desktop ->
// program. The desktop keeps everything else: it owns the windows, opens
// and closes channels, and keeps the order of what each program asked of
// it and what the channel carries.
//
// Opening. A program that has sent a few messages to a window of another
// program asks the desktop for a channel to the window's program
// (OpenChannel). The desktop makes the channel's memory (a memfd, this
// layout) and, for each program the first time, a doorbell (an eventfd the
// program polls beside its socket), and hands both programs the memory and
// the other's doorbell in their streams, after everything already on its way
// to them; its answer to the asker comes last, and names the window's
// program, so that the asker's later messages to that window take the
// channel. A program has at most kMaxChannels; none is made between a
// program and itself. Only posts and sends to a window go this way, and of
// those not the desktop's own question to a control; a post to a queue and
// everything else the desktop marshals or looks at keeps the desktop's
// path - which may go on beside the channel: the order below holds whichever
// way each message goes.
//
// Each channel has two rings, one per direction: side 0 (the asker) writes
// ring 0 and reads ring 1, side 1 the other way round. A ring is a single
// writer, single reader queue of fixed entries: the writer fills the entry
// at `tail` and only then advances `tail` (a half-written entry is never
// seen); the reader copies entries out and advances `head`.
//
// Order. An entry carries `after`: the serial of the writer's last request
// to the desktop when the entry was written. What the desktop does for those
// requests may reach the reader's socket (an activation, a post through the
// desktop, a paint); the reader takes the entry only once its stream has
// passed all of that. The desktop says how far it is in the ring's `fence`:
// the serial of the writer's last request whose output for the reader is on
// the reader's socket. The reader loads the fence before it reads its socket,
// so everything up to the fence is read by the time it takes the entry. The
// other way round, when a request of the writer makes the desktop write to
// the reader while entries the writer wrote before that request still wait in
// the ring, the desktop first puts a ChannelDrain marker in the reader's
// stream: the reader takes those entries there, before what follows.
//
// An entry taken becomes what the desktop's post or send would have made:
// the same item in the same queue of the window's thread, so that sent
// messages before posted ones, WM_PAINT, timers, quit and the message
// filters are as they were. A send's caller waits for the reply as for any
// answer, serving what is sent to its own windows meanwhile - the other
// end's sends among them - so two programs sending to each other at once
// both go on.
//
// Waking. The writer rings the reader's doorbell when the reader had taken
// everything before this entry (the reader may be asleep); the reader looks
// at its rings before it sleeps, so no wake-up is lost and nobody spins. A
// reader that waits for the fence says so in `fenceWanted`, and the desktop
// rings its doorbell when the fence moves. A post or a send that finds the
// ring full goes through the desktop instead, which puts it behind what
// waits in the ring (the marker above): a post never waits for the other
// program. Only an answer waits, with a bound, for the reader to take
// entries (`writerWaits`, a futex on `head`): the sender reads while it
// waits for it.
//
// Trust. The reader treats all of this memory as written by a stranger:
// counts are checked against the ring's size, entries are copied before
// they are looked at, a window must be one of the reader's own, a kind it
// does not know is skipped. A peer that writes garbage can make its own
// messages wrong or stuck, but cannot make the reader read or write beyond
// the memory or dispatch to a window it does not own.
//
// Closing. When either program ends, even by kill -9, the desktop sees its
// socket close, marks the channel `closed` (which wakes a writer waiting
// for room), closes its own copies and tells the survivor (ChannelClosed),
// who takes what the dead program had written, fails the sends still
// waiting on it and unmaps the memory. Nothing stays behind.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace velmar::protocol::ring {

inline constexpr std::uint32_t kMagic = 0x56524E47;  // "VRNG"
inline constexpr std::uint32_t kEntries = 1024;      // per direction; a power of two
inline constexpr std::uint32_t kMaxChannels = 8;     // per program
// After this many messages to windows of one program a program asks for a channel.
inline constexpr std::uint32_t kOpenAfter = 3;

enum EntryKind : std::uint32_t { kPost = 1, kSend = 2, kReply = 3 };

// One message. For a reply, `call` names the send and `mp1` is the result;
// `msg` is 0, or an error code when the send reached no window.
struct Entry {
  std::uint32_t kind = 0;
  std::uint32_t hwnd = 0;
  std::uint32_t msg = 0;
  std::uint32_t after = 0;  // the writer's last request serial when written
  std::uint64_t mp1 = 0, mp2 = 0;
  std::uint64_t call = 0;   // a send's number at its writer, for the reply
};
static_assert(sizeof(Entry) == 40);

using Word = std::atomic<std::uint32_t>;
static_assert(sizeof(Word) == 4 && Word::is_always_lock_free);

struct alignas(64) Direction {
  Word tail;         // entries written so far (the writer's)
  Word writerWaits;  // the writer sleeps on `head` for room
  Word fence;        // the desktop's: see above
  alignas(64) Word head;  // entries taken so far (the reader's)
  Word fenceWanted;  // the reader waits for the fence to pass an entry
};

struct Layout {
  Word magic;
  Word closed;  // set by the desktop when a side has gone
  Direction dir[2];
  Entry entries[2][kEntries];
};

inline constexpr std::size_t kSize = (sizeof(Layout) + 4095) & ~std::size_t{4095};

inline long futex(Word& w, int op, std::uint32_t value, const timespec* timeout) {
  return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&w), op, value, timeout, nullptr, 0);
}

// The writer's end of one direction.
class Writer {
 public:
  Writer(Layout& l, std::uint32_t side) : d_(l.dir[side & 1]), slots_(l.entries[side & 1]), closed_(l.closed) {}

  enum class Push { kDone, kFull, kClosed };
  // Writes one entry if there is room. `wake` tells whether the reader had
  // taken everything before it, and so may sleep and must be woken.
  Push tryPush(const Entry& e, bool& wake) {
    wake = false;
    if (closed_.load(std::memory_order_acquire)) return Push::kClosed;
    std::uint32_t t = d_.tail.load(std::memory_order_relaxed);
    std::uint32_t h = d_.head.load(std::memory_order_acquire);
    if (t - h >= kEntries) return Push::kFull;  // also when the reader's count is nonsense
    std::memcpy(&slots_[t & (kEntries - 1)], &e, sizeof e);
    d_.tail.store(t + 1, std::memory_order_seq_cst);
    // Against the reader's store of head and load of tail: one of the two
    // sees the other.
    wake = d_.head.load(std::memory_order_seq_cst) == t;
    return Push::kDone;
  }

  // Writes one entry, waiting up to `timeoutMs` for room (-1: until the
  // channel closes).
  Push push(const Entry& e, bool& wake, int timeoutMs) {
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      Push r = tryPush(e, wake);
      if (r != Push::kFull) return r;
      std::uint32_t h = d_.head.load(std::memory_order_acquire);
      d_.writerWaits.store(1, std::memory_order_seq_cst);
      if (closed_.load(std::memory_order_acquire)) return Push::kClosed;
      if (d_.tail.load(std::memory_order_relaxed) - d_.head.load(std::memory_order_seq_cst) < kEntries) continue;
      long waited = elapsedMs(start);
      if (timeoutMs >= 0 && waited >= timeoutMs) return Push::kFull;
      long slice = timeoutMs < 0 ? 100 : std::min<long>(100, timeoutMs - waited);
      timespec limit{slice / 1000, (slice % 1000) * 1000000};
      futex(d_.head, FUTEX_WAIT, h, &limit);
    }
  }

  // The writer's entries the reader has not taken yet.
  std::uint32_t waiting() const {
    return d_.tail.load(std::memory_order_acquire) - d_.head.load(std::memory_order_acquire);
  }

 private:
  static long elapsedMs(const timespec& start) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
  }

  Direction& d_;
  Entry* slots_;
  Word& closed_;
};

// The reader's end of one direction. Only one thread reads at a time.
class Reader {
 public:
  Reader(Layout& l, std::uint32_t side) : d_(l.dir[(side & 1) ^ 1]), slots_(l.entries[(side & 1) ^ 1]) {
    head_ = d_.head.load(std::memory_order_relaxed);
  }

  // How many entries are there to take; false when the writer's count is
  // nonsense (more than the ring holds, or behind what was taken).
  bool available(std::uint32_t& count) const {
    // Against the writer's store of tail and load of head (see tryPush).
    std::uint32_t t = d_.tail.load(std::memory_order_seq_cst);
    count = t - head_;
    return count <= kEntries;
  }
  std::uint32_t tail() const { return d_.tail.load(std::memory_order_acquire); }
  std::uint32_t head() const { return head_; }
  std::uint32_t fence() const { return d_.fence.load(std::memory_order_acquire); }

  // The entry at the head, copied out of the shared memory (its fields may
  // be anything); false when there is none.
  bool peek(Entry& out) const {
    std::uint32_t n = 0;
    if (!available(n) || n == 0) return false;
    std::memcpy(&out, &slots_[head_ & (kEntries - 1)], sizeof out);
    return true;
  }
  // Gives the head's entry back to the writer.
  void pop() {
    ++head_;
    d_.head.store(head_, std::memory_order_seq_cst);
    if (d_.writerWaits.load(std::memory_order_seq_cst)) {
      d_.writerWaits.store(0, std::memory_order_relaxed);
      futex(d_.head, FUTEX_WAKE, 0x7FFFFFFF, nullptr);
    }
  }

  // Before sleeping on an entry that waits for the fence: asks the desktop
  // to ring when the fence moves; true when it has passed `after` already.
  bool wantFence(std::uint32_t after) {
    d_.fenceWanted.store(1, std::memory_order_seq_cst);
    return std::int32_t(d_.fence.load(std::memory_order_seq_cst) - after) >= 0;
  }

 private:
  Direction& d_;
  Entry* slots_;
  std::uint32_t head_ = 0;
};

// Whether serial `after` is at or before `fence`, serials counted round.
inline bool passed(std::uint32_t after, std::uint32_t fence) { return std::int32_t(fence - after) >= 0; }

// The desktop's side: makes the memory's header, and moves a fence.
inline void initialize(Layout& l) {
  l.closed.store(0);
  for (Direction& d : l.dir) {
    d.tail.store(0);
    d.head.store(0);
    d.writerWaits.store(0);
    d.fence.store(0);
    d.fenceWanted.store(0);
  }
  l.magic.store(kMagic, std::memory_order_release);
}

// Moves the fence of what side `writer` writes; true when the reader asked
// to be rung.
inline bool advanceFence(Layout& l, std::uint32_t writer, std::uint32_t serial) {
  Direction& d = l.dir[writer & 1];
  if (serial == 0 || !passed(d.fence.load(std::memory_order_relaxed), serial) ||
      d.fence.load(std::memory_order_relaxed) == serial)
    return false;
  d.fence.store(serial, std::memory_order_seq_cst);
  if (!d.fenceWanted.load(std::memory_order_seq_cst)) return false;
  d.fenceWanted.store(0, std::memory_order_relaxed);
  return true;
}

inline void close(Layout& l) {
  l.closed.store(1, std::memory_order_seq_cst);
  for (Direction& d : l.dir) futex(d.head, FUTEX_WAKE, 0x7FFFFFFF, nullptr);
}

}  // namespace velmar::protocol::ring
