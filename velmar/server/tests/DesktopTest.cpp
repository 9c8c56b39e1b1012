// The desktop's activation and z-order rules, in-process: which window a
// disabled owner hands the activation to, the switch list found by handle,
// and the shell's desktop window kept below every other window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/Desktop.h"
#include "velmar/dos.h"
#include "velmar/win.h"

using namespace velmar::server;

namespace {

// GoogleTest builds a new fixture for every test, so each starts with a Desktop of its own and no
// windows left from another.
class DesktopTest : public ::testing::Test {
 protected:
  // The callback drops what it is given, so these tests judge the desktop by its state and return
  // codes alone.
  Desktop desktop{Screen{1024, 768, 1}, [](const Window&, std::uint32_t, std::uint64_t, std::uint64_t) {}};

  // Makes a visible window for program 1. As it asks for the top, later windows lie over earlier
  // ones: a, b, c made in turn stand as c, b, a. The tests below count on that order.
  std::uint32_t make(std::uint32_t parent, std::uint32_t owner = 0, std::uint32_t extraFlags = 0) {
    velmar::protocol::CreateWindow req;
    req.parent = parent;
    req.owner = owner;
    req.className = "#1";
    req.style = WS_VISIBLE;
    req.cx = 200;
    req.cy = 100;
    req.frameFlags = FCF_TITLEBAR | extraFlags;
    req.behind = HWND_TOP;
    return desktop.create(req, 1, 1).hwnd;
  }
  // Unlike make(), this takes the program's number, so that a test can put one program's window
  // inside another's, and it places the window at the bottom of its siblings.
  std::uint32_t child(std::uint32_t parent, std::uint32_t pid) {
    velmar::protocol::CreateWindow req;
    req.parent = parent;
    req.className = "Plain";
    req.behind = HWND_BOTTOM;
    return desktop.create(req, pid, pid).hwnd;
  }
  // Looks through find() without a null check, so the window must still exist; for one that is
  // gone the tests compare find() with nullptr instead.
  std::uint32_t foreign(std::uint32_t hwnd) const { return desktop.find(hwnd)->foreignChildren; }
  // Sets the style bit directly, with no call on the desktop, so the activation rule has to read
  // the style at the time it is asked.
  void disable(std::uint32_t hwnd) { desktop.find(hwnd)->style |= WS_DISABLED; }
  std::uint32_t topOf(std::size_t i) const { return desktop.topLevel().handles()[i]; }
};

TEST_F(DesktopTest, ADisabledOwnerHandsTheActivationToItsBox) {
  std::uint32_t owner = make(HWND_DESKTOP);
  std::uint32_t other = make(HWND_DESKTOP);
  std::uint32_t box = make(HWND_DESKTOP, owner);
  disable(owner);
  // The activation is put elsewhere first, so that finding it on the box afterwards shows that
  // asking for the owner moved it there.
  ASSERT_EQ(desktop.activate(other), NO_ERROR);
  EXPECT_EQ(desktop.active(), other);
  ASSERT_EQ(desktop.activate(owner), NO_ERROR);
  EXPECT_EQ(desktop.active(), box);
  // An enabled owner takes the activation itself.
  desktop.find(owner)->style &= ~WS_DISABLED;
  ASSERT_EQ(desktop.activate(owner), NO_ERROR);
  EXPECT_EQ(desktop.active(), owner);
}

TEST_F(DesktopTest, OfTwoBoxesTheTopmostTakesTheActivation) {
  std::uint32_t owner = make(HWND_DESKTOP);
  std::uint32_t first = make(HWND_DESKTOP, owner);
  std::uint32_t second = make(HWND_DESKTOP, owner);
  disable(owner);
  ASSERT_EQ(desktop.activate(owner), NO_ERROR);
  // The second box was made last and so lies over the first.
  EXPECT_EQ(desktop.active(), second);
  // The first box raised over the second now wins.
  velmar::protocol::SetWindowPos raise;
  raise.hwnd = first;
  raise.behind = HWND_TOP;
  raise.fl = SWP_ZORDER;
  ASSERT_EQ(desktop.setWindowPos(raise), NO_ERROR);
  ASSERT_EQ(desktop.activate(owner), NO_ERROR);
  EXPECT_EQ(desktop.active(), first);
}

TEST_F(DesktopTest, OnlyATopLevelBoxTakesTheActivationWhereverItWasMade) {
  std::uint32_t owner = make(HWND_DESKTOP);
  std::uint32_t holder = make(HWND_DESKTOP);
  // Made inside another window, the owned window is no box: it is no
  // top-level window.
  std::uint32_t box = make(holder, owner);
  disable(owner);
  ASSERT_EQ(desktop.activate(owner), NO_ERROR);
  // With no top-level box to hand over to, the owner takes the activation although it is disabled.
  EXPECT_EQ(desktop.active(), owner);
  // Moved to the desktop, it is one; moved away again, it is not.
  ASSERT_EQ(desktop.setParent(box, HWND_DESKTOP), NO_ERROR);
  ASSERT_EQ(desktop.activate(owner), NO_ERROR);
  EXPECT_EQ(desktop.active(), box);
  ASSERT_EQ(desktop.setParent(box, holder), NO_ERROR);
  ASSERT_EQ(desktop.activate(owner), NO_ERROR);
  EXPECT_EQ(desktop.active(), owner);
}

TEST_F(DesktopTest, ADestroyedBoxTakesNothing) {
  std::uint32_t owner = make(HWND_DESKTOP);
  std::uint32_t box = make(HWND_DESKTOP, owner);
  disable(owner);
  // The owner must not keep a link to the destroyed box: the next activation would go to a handle
  // that no longer names a window.
  desktop.destroy(box);
  ASSERT_EQ(desktop.activate(owner), NO_ERROR);
  EXPECT_EQ(desktop.active(), owner);
}

TEST_F(DesktopTest, SwitchEntriesAreFoundByHandleAfterRemovals) {
  std::vector<std::uint32_t> frames, handles;
  for (int i = 0; i < 6; ++i) {
    frames.push_back(make(HWND_DESKTOP));
    velmar::protocol::SwitchData d;
    d.hwnd = frames.back();
    d.title = "Entry " + std::to_string(i);
    std::uint32_t h = 0;
    ASSERT_EQ(desktop.addSwitchEntry(d, h), NO_ERROR);
    handles.push_back(h);
  }
  // Entries go from the front and the middle, by handle and by their window, leaving 1, 2 and 5. A
  // lookup that relied on old positions would now find the wrong entry or none.
  ASSERT_EQ(desktop.removeSwitchEntry(handles[0]), NO_ERROR);
  ASSERT_EQ(desktop.removeSwitchEntry(handles[3]), NO_ERROR);
  desktop.destroy(frames[4]);  // its entry goes with it
  for (std::size_t i : {1u, 2u, 5u}) {
    const SwitchEntry* e = desktop.switchEntry(handles[i]);
    ASSERT_NE(e, nullptr) << i;
    // The title tells whether the handle found its own entry and not just some entry that is still
    // there.
    EXPECT_EQ(e->data.title, "Entry " + std::to_string(i));
  }
  for (std::size_t i : {0u, 3u, 4u}) EXPECT_EQ(desktop.switchEntry(handles[i]), nullptr) << i;
  // Neither 0 nor the number after the last handle given out may find an entry.
  EXPECT_EQ(desktop.switchEntry(0), nullptr);
  EXPECT_EQ(desktop.switchEntry(handles.back() + 1), nullptr);
  // Switching by handle has to reach the window too: the frame of entry 5 becomes the active one.
  EXPECT_EQ(desktop.switchTo(handles[5]), NO_ERROR);
  EXPECT_EQ(desktop.active(), frames[5]);
}

TEST_F(DesktopTest, TheDesktopWindowStaysBelowEveryWindowRaisedOrSentDown) {
  std::uint32_t a = make(HWND_DESKTOP);
  // make() asks for the top here as well, yet the flag must send this window to the bottom, as the
  // check on back() below shows.
  std::uint32_t shell = make(HWND_DESKTOP, 0, kDesktopWindowFlag);
  std::uint32_t b = make(HWND_DESKTOP);
  ASSERT_EQ(desktop.topLevel().back(), shell);
  velmar::protocol::SetWindowPos down;
  down.hwnd = b;
  down.behind = HWND_BOTTOM;
  down.fl = SWP_ZORDER;
  ASSERT_EQ(desktop.setWindowPos(down), NO_ERROR);
  // The order before was b, a, shell. HWND_BOTTOM takes b below a but stops above the shell's
  // window.
  EXPECT_EQ(desktop.topLevel(), (std::vector<std::uint32_t>{a, b, shell}));
  // Activating also raises: b goes from the middle back over a.
  ASSERT_EQ(desktop.activate(b), NO_ERROR);
  EXPECT_EQ(desktop.topLevel(), (std::vector<std::uint32_t>{b, a, shell}));
}

TEST_F(DesktopTest, WithoutADesktopWindowTheBottomIsTheBottom) {
  std::uint32_t a = make(HWND_DESKTOP);
  std::uint32_t b = make(HWND_DESKTOP);
  std::uint32_t c = make(HWND_DESKTOP);
  velmar::protocol::SetWindowPos down;
  down.hwnd = c;
  down.behind = HWND_BOTTOM;
  down.fl = SWP_ZORDER;
  ASSERT_EQ(desktop.setWindowPos(down), NO_ERROR);
  // From c, b, a the top window goes under both others, as here no flagged window holds the last
  // place.
  EXPECT_EQ(desktop.topLevel(), (std::vector<std::uint32_t>{b, a, c}));
}

// A program answers for the children of its windows only while no other
// program's window is among them: the count follows every way a window
// comes and goes.
TEST_F(DesktopTest, AWindowCountsTheChildrenOfOtherPrograms) {
  std::uint32_t dialog = make(HWND_DESKTOP);  // program 1
  std::uint32_t other = make(HWND_DESKTOP);
  // Same program as the dialog, so it must not count.
  std::uint32_t own = child(dialog, 1);
  EXPECT_EQ(foreign(dialog), 0u);
  std::uint32_t a = child(dialog, 2);
  std::uint32_t b = child(dialog, 2);
  std::uint32_t inner = child(a, 2);  // program 2's own child: counted nowhere
  // Two for a and b; inner is a grandchild of the dialog and its parent belongs to its own
  // program, so it adds nothing to either.
  EXPECT_EQ(foreign(dialog), 2u);
  EXPECT_EQ(foreign(a), 0u);
  // A move must take one from the old parent and add one to the new: the dialog goes from 2 to 1,
  // the other window from 0 to 1.
  ASSERT_EQ(desktop.setParent(b, other), NO_ERROR);
  EXPECT_EQ(foreign(dialog), 1u);
  EXPECT_EQ(foreign(other), 1u);
  // A move to the desktop has to lower the old parent's count just the same.
  ASSERT_EQ(desktop.setParent(b, HWND_DESKTOP), NO_ERROR);
  EXPECT_EQ(foreign(other), 0u);
  // Destroying a takes its child inner along, but the dialog loses one, not two, and ends at 0.
  desktop.destroy(a);
  EXPECT_EQ(foreign(dialog), 0u);
  EXPECT_EQ(desktop.find(inner), nullptr);
  std::uint32_t c = child(own, 3);
  EXPECT_EQ(foreign(own), 1u);
  // Here the window goes because its program does, with no destroy() of its own, and the count
  // must still fall back to 0.
  desktop.removeProcess(3);
  EXPECT_EQ(desktop.find(c), nullptr);
  EXPECT_EQ(foreign(own), 0u);
}

}  // namespace

// Each way of placing a top-level window: where it goes, and whether the
// paint bookkeeping hears that it went up (it shows more of itself, the
// others only less) or down (it may uncover any window where it lies).
TEST_F(DesktopTest, AWindowPlacedBehindAnotherGoesUpOrDown) {
  // The names index the handle array below, so its size must match their number. The last two
  // stand for HWND_TOP and HWND_BOTTOM, which lets a case name a window or a fixed place alike.
  enum Name { kA, kB, kC, kShell, kInsideC, kToTop, kToBottom };
  enum Moved { kStayed, kRaised, kLowered };
  struct Case {
    const char* what;
    Name window, behind;
    std::vector<Name> order;  // above the shell's window
    Moved moved;
  };
  // The cases start from C, B, A over the shell's window. Putting A behind C gives C, A, B, so A
  // went up; putting C behind B gives B, C, A, so C went down. A window that is no sibling sends
  // the moved one to the bottom, still above the shell's.
  const Case cases[] = {
      {"the top one behind the next", kC, kB, {kB, kC, kA}, kLowered},
      {"the bottom one behind the top one", kA, kC, {kC, kA, kB}, kRaised},
      {"the bottom one to the top", kA, kToTop, {kA, kC, kB}, kRaised},
      {"the top one to the bottom", kC, kToBottom, {kB, kA, kC}, kLowered},
      {"the top one behind the shell's window", kC, kShell, {kB, kA, kC}, kLowered},
      {"behind a window that is no sibling", kB, kInsideC, {kC, kA, kB}, kLowered},
      {"behind the one above it already", kB, kC, {kC, kB, kA}, kStayed},
      {"the top one to the top", kC, kToTop, {kC, kB, kA}, kStayed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new desktop for each case, so that one move does not change the order the next starts
    // from.
    Desktop d{Screen{1024, 768, 1}, [](const Window&, std::uint32_t, std::uint64_t, std::uint64_t) {}};
    // Takes the frame flags whole, where the fixture's make() always adds a title bar.
    auto make = [&d](std::uint32_t parent, std::uint32_t flags) {
      velmar::protocol::CreateWindow req;
      req.parent = parent;
      req.className = "#1";
      req.style = WS_VISIBLE;
      req.cx = 200;
      req.cy = 100;
      req.frameFlags = flags;
      req.behind = HWND_TOP;
      return d.create(req, 1, 1).hwnd;
    };
    std::uint32_t handle[7];
    handle[kA] = make(HWND_DESKTOP, FCF_TITLEBAR);
    handle[kB] = make(HWND_DESKTOP, FCF_TITLEBAR);
    handle[kC] = make(HWND_DESKTOP, FCF_TITLEBAR);
    handle[kShell] = make(HWND_DESKTOP, kDesktopWindowFlag);
    handle[kInsideC] = make(handle[kC], 0);
    handle[kToTop] = HWND_TOP;
    handle[kToBottom] = HWND_BOTTOM;
    ASSERT_EQ(d.topLevel(), (std::vector<std::uint32_t>{handle[kC], handle[kB], handle[kA], handle[kShell]}));
    // Takes away what the making of the windows recorded, so that the changes taken after the move
    // are the move's alone.
    d.takeLayoutChanges();
    velmar::protocol::SetWindowPos pos;
    pos.hwnd = handle[c.window];
    pos.behind = handle[c.behind];
    pos.fl = SWP_ZORDER;
    ASSERT_EQ(d.setWindowPos(pos), NO_ERROR);
    std::vector<std::uint32_t> order;
    for (Name n : c.order) order.push_back(handle[n]);
    // The shell's window is last in every case, so the table leaves it out and it is added here.
    order.push_back(handle[kShell]);
    EXPECT_EQ(d.topLevel(), order);
    Desktop::LayoutChanges changes = d.takeLayoutChanges();
    // The moved window must be in just the one list that fits, and in neither if it stayed, so a
    // move reported both ways fails too.
    const std::vector<std::uint32_t> only{pos.hwnd}, none;
    EXPECT_EQ(changes.raised, c.moved == kRaised ? only : none);
    EXPECT_EQ(changes.lowered, c.moved == kLowered ? only : none);
  }
}
