// The ring of a channel between two programs: what the writer puts in
// comes out in order, whole, across the counters' wrap; a full ring makes
// the writer wait a bounded time or until the reader makes room; the reader
// survives counts and entries that make no sense; the desktop's fences and
// the channels' records.
#include <sys/mman.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "protocol/MessageRing.h"
#include "server/Channels.h"

namespace rng = velmar::protocol::ring;
using Push = rng::Writer::Push;

namespace {

// The memory as the desktop makes it: shared, zeroed, initialized.
struct Memory {
  rng::Layout* map = nullptr;
  Memory() {
    void* p = ::mmap(nullptr, rng::kSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    map = static_cast<rng::Layout*>(p);
    rng::initialize(*map);
  }
  ~Memory() { ::munmap(map, rng::kSize); }
};

rng::Entry post(std::uint32_t n) {
  rng::Entry e;
  e.kind = rng::kPost;
  e.hwnd = 0x80000000u | n;
  e.msg = 0x1000 + n;
  e.after = n;
  e.mp1 = std::uint64_t{n} << 32 | n;
  e.mp2 = ~std::uint64_t{n};
  e.call = n * 3;
  return e;
}

bool same(const rng::Entry& a, const rng::Entry& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(MessageRing, EntriesComeOutInOrderAcrossTheWrapOfTheRingAndOfItsCounters) {
  for (std::uint32_t start : {0u, 0xFFFFFF00u}) {
    Memory m;
    m.map->dir[0].tail.store(start);
    m.map->dir[0].head.store(start);
    rng::Writer w(*m.map, 0);
    rng::Reader r(*m.map, 1);  // side 1 reads what side 0 writes
    std::uint32_t written = 0, read = 0;
    // Bursts of uneven size go round the ring several times.
    for (std::uint32_t burst : {1u, 700u, 1024u, 3u, 999u, 1024u, 512u}) {
      for (std::uint32_t i = 0; i < burst; ++i) {
        bool wake = false;
        ASSERT_EQ(w.tryPush(post(written), wake), Push::kDone);
        EXPECT_EQ(wake, i == 0) << "only the first of a burst finds the reader caught up";
        ++written;
      }
      rng::Entry e;
      while (r.peek(e)) {
        ASSERT_TRUE(same(e, post(read))) << "entry " << read << " from " << start;
        r.pop();
        ++read;
      }
      ASSERT_EQ(read, written);
    }
  }
}

TEST(MessageRing, AFullRingRefusesAndTheWriterWaitsOnlySoLong) {
  Memory m;
  rng::Writer w(*m.map, 1);
  bool wake = false;
  for (std::uint32_t i = 0; i < rng::kEntries; ++i) ASSERT_EQ(w.tryPush(post(i), wake), Push::kDone);
  EXPECT_EQ(w.tryPush(post(0), wake), Push::kFull);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(w.push(post(0), wake, 50), Push::kFull);
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(50));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(w.waiting(), rng::kEntries);
}

TEST(MessageRing, AWaitingWriterGoesOnWhenTheReaderMakesRoomOrTheChannelCloses) {
  Memory m;
  rng::Writer w(*m.map, 0);
  rng::Reader r(*m.map, 1);
  bool wake = false;
  for (std::uint32_t i = 0; i < rng::kEntries; ++i) ASSERT_EQ(w.tryPush(post(i), wake), Push::kDone);
  std::thread reader([&] {
    // Only once the writer sleeps on the head.
    while (!m.map->dir[0].writerWaits.load()) std::this_thread::yield();
    r.pop();
  });
  EXPECT_EQ(w.push(post(rng::kEntries), wake, -1), Push::kDone);
  reader.join();

  std::thread closer([&] {
    while (!m.map->dir[0].writerWaits.load()) std::this_thread::yield();
    rng::close(*m.map);
  });
  EXPECT_EQ(w.push(post(0), wake, -1), Push::kClosed);
  closer.join();
  EXPECT_EQ(w.tryPush(post(0), wake), Push::kClosed);
}

TEST(MessageRing, CountsThatMakeNoSenseAreRefusedAndNothingIsReadBeyondTheRing) {
  struct Case {
    const char* what;
    std::uint32_t head, tail;
  };
  const Case cases[] = {
      {"more than the ring holds", 0, rng::kEntries + 1},
      {"far ahead", 10, 0x7FFFFFF0u},
      {"behind what was taken", 100, 99},
  };
  for (const Case& c : cases) {
    Memory m;
    m.map->dir[1].head.store(c.head);
    rng::Reader r(*m.map, 0);
    m.map->dir[1].tail.store(c.tail);
    std::uint32_t n = 0;
    EXPECT_FALSE(r.available(n)) << c.what;
    rng::Entry e;
    EXPECT_FALSE(r.peek(e)) << c.what;
  }
  // A writer whose counters were scribbled over finds no room rather than
  // writing over what the reader has not taken.
  Memory m;
  m.map->dir[0].head.store(5);
  m.map->dir[0].tail.store(3);
  rng::Writer w(*m.map, 0);
  bool wake = false;
  EXPECT_EQ(w.tryPush(post(1), wake), Push::kFull);
}

TEST(MessageRing, AnEntryIsCopiedOutBeforeItIsLookedAt) {
  Memory m;
  rng::Writer w(*m.map, 0);
  rng::Reader r(*m.map, 1);
  bool wake = false;
  ASSERT_EQ(w.tryPush(post(7), wake), Push::kDone);
  rng::Entry e;
  ASSERT_TRUE(r.peek(e));
  // The writer changing its entry afterwards changes nothing the reader holds.
  std::memset(static_cast<void*>(&m.map->entries[0][0]), 0xEE, sizeof(rng::Entry));
  EXPECT_TRUE(same(e, post(7)));
}

TEST(MessageRing, TheFenceMovesForwardOnlyAndRingsOnlyAReaderThatAsked) {
  Memory m;
  rng::Reader r(*m.map, 1);
  EXPECT_FALSE(rng::advanceFence(*m.map, 0, 5)) << "nobody asked";
  EXPECT_EQ(r.fence(), 5u);
  EXPECT_FALSE(r.wantFence(9));
  EXPECT_FALSE(rng::advanceFence(*m.map, 0, 4)) << "backwards";
  EXPECT_EQ(r.fence(), 5u);
  EXPECT_TRUE(rng::advanceFence(*m.map, 0, 9));
  EXPECT_FALSE(rng::advanceFence(*m.map, 0, 10)) << "asked once, rung once";
  EXPECT_TRUE(r.wantFence(10));
  // Serials counted round.
  EXPECT_TRUE(rng::passed(0xFFFFFFF0u, 3));
  EXPECT_FALSE(rng::passed(3, 0xFFFFFFF0u));
  EXPECT_FALSE(rng::advanceFence(*m.map, 1, 0)) << "an unnumbered request moves nothing";
}

TEST(ChannelTable, ChannelsAreFoundByEitherSideAndCloseWithEither) {
  velmar::server::ChannelTable t;
  auto* ab = t.create(1, 2);
  auto* ac = t.create(1, 3);
  ASSERT_TRUE(ab && ac);
  EXPECT_EQ(t.between(2, 1), ab);
  EXPECT_EQ(t.between(1, 3), ac);
  EXPECT_EQ(t.between(2, 3), nullptr);
  EXPECT_EQ(ab->sideOf(1), 0u);
  EXPECT_EQ(ab->sideOf(2), 1u);
  EXPECT_EQ(t.countOf(1), 2u);
  EXPECT_GE(t.bell(1), 0);
  EXPECT_EQ(t.bell(1), t.bell(1));
  rng::Layout* shared = ab->map;
  rng::Writer survivor(*shared, 1);
  auto told = t.closeAll(1);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(t.countOf(1), 0u);
  EXPECT_EQ(t.countOf(2), 0u);
  EXPECT_EQ(t.between(1, 2), nullptr);
  EXPECT_EQ(t.find(told[0].second), nullptr);
}
