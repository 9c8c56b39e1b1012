// What the host thread hands the desktop thread: only what changed, and
// when the desktop thread was busy, everything that changed meanwhile
// gathered into one, as if it had looked after each change.
#include "bridge/HostChanges.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmar::bridge {
namespace {

HostWindow window(HostXid xid, const char* title, bool iconic = false) { return {xid, title, iconic, false}; }

std::vector<HostXid> ids(const HostChanges& c) {
  std::vector<HostXid> out;
  for (const HostWindow& w : c.windows()) out.push_back(w.xid);
  return out;
}

TEST(HostChanges, AWindowChangedTwiceTravelsOnceWithItsNewestRecordInItsFirstPlace) {
  HostChanges c;
  c.changed(window(1, "Mail"));
  c.changed(window(2, "Editor"));
  c.changed(window(1, "Mail - Inbox", true));
  EXPECT_EQ(ids(c), (std::vector<HostXid>{1, 2}));
  EXPECT_EQ(c.windows()[0], window(1, "Mail - Inbox", true));
  EXPECT_TRUE(c.closedOnes().empty());
  EXPECT_FALSE(c.active());
}

TEST(HostChanges, ACloseUndoesAChangeTheDesktopHasNotSeenAndAReopenedIdIsThereAgain) {
  HostChanges c;
  c.changed(window(1, "Mail"));
  c.changed(window(2, "Editor"));
  c.changed(window(3, "Other"));
  c.closed(2);
  EXPECT_EQ(ids(c), (std::vector<HostXid>{1, 3}));
  EXPECT_EQ(c.closedOnes(), std::vector<HostXid>{2});
  c.changed(window(3, "Other, renamed"));  // its place is still known after the one before it went
  EXPECT_EQ(c.windows()[1].title, "Other, renamed");
  c.changed(window(2, "Editor again"));
  EXPECT_EQ(ids(c), (std::vector<HostXid>{1, 3, 2}));
  EXPECT_TRUE(c.closedOnes().empty());
}

TEST(HostChanges, MergedLaterChangesWinAsIfTakenOneAfterTheOther) {
  struct Case {
    const char* what;
    std::vector<HostXid> earlierChanged, earlierClosed;
    std::vector<HostXid> laterChanged, laterClosed;
    std::vector<HostXid> changed, closed;
  };
  const Case cases[] = {
      {"disjoint", {1}, {9}, {2}, {8}, {1, 2}, {9, 8}},
      {"closed later", {1, 2}, {}, {}, {1}, {2}, {1}},
      {"opened again later", {}, {1}, {1}, {}, {1}, {}},
      {"closed twice", {}, {1}, {}, {1}, {}, {1}},
  };
  for (const Case& k : cases) {
    HostChanges earlier, later;
    for (HostXid x : k.earlierChanged) earlier.changed(window(x, "earlier"));
    for (HostXid x : k.earlierClosed) earlier.closed(x);
    for (HostXid x : k.laterChanged) later.changed(window(x, "later"));
    for (HostXid x : k.laterClosed) later.closed(x);
    earlier.merge(std::move(later));
    EXPECT_EQ(ids(earlier), k.changed) << k.what;
    EXPECT_EQ(earlier.closedOnes(), k.closed) << k.what;
  }
}

TEST(HostChanges, TheLatestActiveWindowWinsAndNoneIsAnActiveWindowToo) {
  HostChanges earlier, later, none;
  earlier.activeIs(1);
  later.activeIs(2);
  earlier.merge(std::move(later));
  EXPECT_EQ(earlier.active(), HostXid{2});
  HostChanges quiet;  // a later look that saw no change of the active window keeps it
  earlier.merge(std::move(quiet));
  EXPECT_EQ(earlier.active(), HostXid{2});
  none.activeIs(0);
  earlier.merge(std::move(none));
  EXPECT_EQ(earlier.active(), HostXid{0});
  EXPECT_FALSE(earlier.empty());
  EXPECT_TRUE(HostChanges{}.empty());
}

}  // namespace
}  // namespace velmar::bridge
