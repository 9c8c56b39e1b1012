// A channel's ring with its writer and reader on two threads, as two
// programs use it, for the ThreadSanitizer build: every entry arrives once,
// whole and in order, the reader sleeping on its doorbell and the writer on
// a full ring, with no wake-up lost.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "protocol/MessageRing.h"

namespace rng = velmar::protocol::ring;

TEST(ChannelRace, AWriterAndASleepingReaderLoseNothing) {
  void* p = ::mmap(nullptr, rng::kSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  auto* map = static_cast<rng::Layout*>(p);
  rng::initialize(*map);
  int bell = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ASSERT_GE(bell, 0);
  constexpr std::uint32_t kCount = 200000;

  std::thread writer([&] {
    rng::Writer w(*map, 0);
    for (std::uint32_t i = 0; i < kCount; ++i) {
      rng::Entry e;
      e.kind = rng::kPost;
      e.hwnd = i;
      e.mp1 = std::uint64_t{i} * 7;
      e.mp2 = ~e.mp1;
      bool wake = false;
      ASSERT_EQ(w.push(e, wake, -1), rng::Writer::Push::kDone);
      if (wake) {
        std::uint64_t one = 1;
        (void)!::write(bell, &one, sizeof one);
      }
    }
  });

  rng::Reader r(*map, 1);
  std::uint32_t next = 0;
  while (next < kCount) {
    rng::Entry e;
    bool took = false;
    while (r.peek(e)) {
      ASSERT_EQ(e.hwnd, next);
      ASSERT_EQ(e.mp1, std::uint64_t{next} * 7);
      ASSERT_EQ(e.mp2, ~e.mp1);
      r.pop();
      ++next;
      took = true;
    }
    if (took || next == kCount) continue;
    // Asleep until rung: had a wake-up been lost, this would wait for ever
    // (the limit only lets the test fail instead of hanging).
    pollfd fd{bell, POLLIN, 0};
    ASSERT_EQ(::poll(&fd, 1, 10000), 1) << "no wake-up after entry " << next;
    std::uint64_t count;
    (void)!::read(bell, &count, sizeof count);
  }
  writer.join();
  ::close(bell);
  ::munmap(p, rng::kSize);
}
