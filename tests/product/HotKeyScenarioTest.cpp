// The hot-key hook end to end: HOOKHOST.EXE installs it for the desktop,
// SAMPLE.EXE programs receive keys from `velmar key`, and the hook runs in
// their threads.
#include "HotKeySupport.h"

namespace {

using namespace hotkey;

// Scan codes as they stand in the top byte of a key message's mp1, where keyDownsReceived and
// waitKeyUp look for them.
constexpr unsigned kScanF5 = 0x3F;
constexpr unsigned kScanF6 = 0x40;
constexpr unsigned kScanF7 = 0x41;
constexpr unsigned kScan0 = 0x0B;
constexpr unsigned kScanA = 0x1E;
// Differs from the left Ctrl's 0x1D, so the two keys can be told apart.
constexpr unsigned kScanRightCtrl = 0x5B;

TEST(HotKeyScenario, CtrlF5SwitchesToMailMaximizedAndTheEditorNeverSeesIt) {
  HookDesk d;
  d.startHost({"--bind", "ctrl-f5=15", "--sess", "3=MAIL", "--sessflag", "4=1"});
  std::uint32_t mail = d.startSample("Mail - Inbox");
  std::uint32_t editor = d.startSample("Editor");
  d.activate(editor);
  d.key({"ctrl-f5"});
  // Both states are polled together, since the window may become active before it is maximized.
  EXPECT_TRUE(d.desk().waitUntil([&] { return d.is(mail, "active") && d.is(mail, "maximized"); }));
  EXPECT_EQ(d.keyDownsReceived(editor, kScanF5), 0);
  // The key must not turn up in the window switched to either.
  EXPECT_EQ(d.keyDownsReceived(mail, kScanF5), 0);
}

TEST(HotKeyScenario, InitialBindingsShowTheMainWindowOnShiftCtrlZeroOnly) {
  HookDesk d;
  // No options: the hook works with its initial bindings.
  d.startHost({});
  std::uint32_t editor = d.startSample("Editor");
  d.activate(editor);
  // The plain 0 comes last to mark the end; a and ctrl-f5 are not bound here and have to pass.
  d.key({"shift-ctrl-0", "a", "ctrl-f5", "0"});
  // Two releases are needed: the hook swallows the key-down of shift-ctrl-0 but lets its release
  // through, so the first release of 0 does not show that the later keys have arrived.
  ASSERT_TRUE(d.waitKeyUp(editor, kScan0, 2));
  // The host writes its log in its own process, so wait for the line before comparing the whole
  // log.
  EXPECT_TRUE(d.desk().waitUntil([&] { return d.hostLog().size() == 1; }));
  EXPECT_EQ(d.hostLog(), std::vector<std::string>{"0x1001 0 0"});
  EXPECT_EQ(d.keyDownsReceived(editor, kScan0), 1) << "only the plain 0 reaches the editor";
  EXPECT_EQ(d.keyDownsReceived(editor, kScanA), 1);
  EXPECT_EQ(d.keyDownsReceived(editor, kScanF5), 1);
}

TEST(HotKeyScenario, AutoRepeatTriggersOncePerRepeatedKeyDown) {
  HookDesk d;
  d.startHost({"--bind", "ctrl-f5=1"});
  std::uint32_t editor = d.startSample("Editor");
  d.activate(editor);
  // --hold 3 adds three repeats to the first key-down, which makes four triggers and one release.
  d.key({"ctrl-f5", "--hold", "3"});
  ASSERT_TRUE(d.waitKeyUp(editor, kScanF5));
  EXPECT_TRUE(d.desk().waitUntil([&] { return d.hostLog().size() == 4; }));
  EXPECT_EQ(d.hostLog().size(), 4u) << "the key-down and three repeats; the release passes";
  EXPECT_EQ(d.keyDownsReceived(editor, kScanF5), 0);
}

TEST(HotKeyScenario, RightCtrlAloneMatchesItsBindingLeftCtrlAndOtherModifiersPass) {
  HookDesk d;
  d.startHost({"--bind", "right-ctrl=11"});
  std::uint32_t editor = d.startSample("Editor");
  d.activate(editor);
  // The final a is bound to nothing; its release shows that the modifiers before it have been
  // handled.
  d.key({"ctrl", "shift", "alt", "capslock", "numlock", "right-ctrl", "a"});
  ASSERT_TRUE(d.waitKeyUp(editor, kScanA));
  EXPECT_TRUE(d.desk().waitUntil([&] { return d.hostLog().size() == 1; }));
  EXPECT_EQ(d.hostLog(), std::vector<std::string>{"0x1004 0 0"});
  EXPECT_EQ(d.keyDownsReceived(editor, kScanRightCtrl), 0);
  // Left Ctrl, left Shift, Alt, Caps Lock and Num Lock, in the order they were pressed.
  for (unsigned scan : {0x1Du, 0x2Au, 0x38u, 0x3Au, 0x45u}) {
    EXPECT_EQ(d.keyDownsReceived(editor, scan), 1) << std::hex << scan;
  }
}

// Keys that are bound to nothing the hook can do pass to the program that
// has the focus, each once, and the main program hears of none of them.
struct PassingKey {
  // Also becomes the end of the test's name, so it has to be unique and made of letters and
  // digits.
  const char* name;
  // Options for the hook host.
  std::vector<std::string> host;
  std::vector<std::string> keys;
  std::vector<unsigned> scans;  // each reaches the editor once; the last is waited for
};

// In the first case A is bound with Alt and with Shift but not with both, and a binding needs
// exactly its own modifiers. In the second the ring actions 2 and 3 are bound while no ring slot
// is filled.
const PassingKey kPassingKeys[] = {
    {"AltShiftAIsInNoEntry", {"--bind", "alt-a=1", "--bind", "shift-a=1"}, {"alt-shift-a"}, {kScanA}},
    {"AnEmptyRingStepsNowhere", {"--bind", "ctrl-f6=2", "--bind", "ctrl-f7=3"}, {"ctrl-f6", "ctrl-f7"},
     {kScanF6, kScanF7}},
    {"AnActionCodeAbove43IsNone", {"--bind", "ctrl-f5=44"}, {"ctrl-f5"}, {kScanF5}},
};

// GoogleTest finds this by the parameter's type and prints the name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const PassingKey& c, std::ostream* os) { *os << c.name; }

class HotKeyPasses : public ::testing::TestWithParam<PassingKey> {};

// Runs once for each entry of kPassingKeys, with a desktop of its own.
TEST_P(HotKeyPasses, ToTheFocusWindow) {
  const PassingKey& c = GetParam();
  HookDesk d;
  d.startHost(c.host);
  std::uint32_t editor = d.startSample("Editor");
  d.activate(editor);
  d.key(c.keys);
  // Keys arrive in order, so the release of the last one means the earlier ones are through. scans
  // must not be empty and must follow the order of keys.
  ASSERT_TRUE(d.waitKeyUp(editor, c.scans.back()));
  for (unsigned scan : c.scans) EXPECT_EQ(d.keyDownsReceived(editor, scan), 1) << std::hex << scan;
  // An empty log means that the hook posted nothing to the host's frame.
  EXPECT_TRUE(d.hostLog().empty());
}

// The last argument names each test after its entry instead of its index, such as
// HotKeyScenario/HotKeyPasses.ToTheFocusWindow/AnEmptyRingStepsNowhere.
INSTANTIATE_TEST_SUITE_P(HotKeyScenario, HotKeyPasses, ::testing::ValuesIn(kPassingKeys),
                         [](const ::testing::TestParamInfo<PassingKey>& info) { return std::string(info.param.name); });

TEST(HotKeyScenario, ASessionNoWindowHasOrWhoseFirstMatchIsInvisiblePassesTheKey) {
  HookDesk d;
  d.startHost({"--bind", "ctrl-f5=15", "--sess", "3=CALENDAR", "--bind", "ctrl-f6=16", "--sess", "4=MAIL"});
  // Started before Mail two so that it is the first match for MAIL. The search stops at it and
  // does not go on to the visible window.
  std::uint32_t hidden = d.startSample("Mail one", {"--invisible"});
  std::uint32_t mail = d.startSample("Mail two");
  std::uint32_t editor = d.startSample("Editor");
  d.activate(editor);
  d.key({"ctrl-f5", "ctrl-f6"});
  ASSERT_TRUE(d.waitKeyUp(editor, kScanF6));
  EXPECT_EQ(d.keyDownsReceived(editor, kScanF5), 1);
  EXPECT_EQ(d.keyDownsReceived(editor, kScanF6), 1) << "the first MAIL entry is invisible";
  EXPECT_TRUE(d.is(editor, "active"));
  EXPECT_FALSE(d.is(mail, "active"));
  EXPECT_FALSE(d.is(hidden, "active"));
}

TEST(HotKeyScenario, ToggleForwardFromMailGoesToClock) {
  HookDesk d;
  // Mail is in slot 1, the last one filled, so a step forward wraps to slot 0, Clock.
  d.startHost({"--bind", "ctrl-f6=2", "--ring", "0=CLOCK", "--ring", "1=MAIL"});
  std::uint32_t clock = d.startSample("Clock");
  std::uint32_t mail = d.startSample("Mail - Inbox");
  d.activate(mail);
  d.key({"ctrl-f6"});
  EXPECT_TRUE(d.waitFor(clock, "active"));
}

TEST(HotKeyScenario, ToggleMinimizeHidesTheRingAndReturnsToWhereTheRingWasEntered) {
  HookDesk d;
  d.startHost({"--bind", "ctrl-f6=2", "--bind", "ctrl-f7=4", "--ring", "0=CLOCK", "--ring", "1=MAIL"});
  std::uint32_t clock = d.startSample("Clock");
  std::uint32_t mail = d.startSample("Mail - Inbox");
  std::uint32_t editor = d.startSample("Editor");
  d.activate(editor);
  // The editor is not in the ring. Stepping in from it goes to slot 0, and the editor becomes the
  // window to return to.
  d.key({"ctrl-f6"});
  ASSERT_TRUE(d.waitFor(clock, "active"));
  d.key({"ctrl-f7"});
  for (std::uint32_t w : {clock, mail}) {
    // Minimized windows are hidden as well, so both states are checked.
    EXPECT_TRUE(d.desk().waitUntil([&] { return d.is(w, "minimized") && !d.is(w, "visible"); })) << w;
  }
  EXPECT_TRUE(d.waitFor(editor, "active"));
  // The editor is no ring member, so action 4 leaves it alone.
  EXPECT_FALSE(d.is(editor, "minimized"));
}

TEST(HotKeyScenario, MinimizeAllEndsOnTheDesktopWindow) {
  HookDesk d;
  d.startHost({"--bind", "ctrl-f8=7"});
  // The test needs a window titled Desktop to end on. It takes the one the desktop already has, or
  // starts a sample under that name.
  std::uint32_t desktop = 0;
  if (auto w = d.desk().windowTitled("Desktop")) {
    desktop = (*w)["hwnd"].get<std::uint32_t>();
  } else {
    desktop = d.startSample("Desktop");
  }
  std::uint32_t a = d.startSample("Alpha");
  // Starts maximized, to show that this state does not keep a window from being minimized.
  std::uint32_t b = d.startSample("Beta", {"--state", "maximized"});
  d.activate(a);
  d.key({"ctrl-f8"});
  for (std::uint32_t w : {a, b}) {
    EXPECT_TRUE(d.desk().waitUntil([&] { return d.is(w, "minimized") && !d.is(w, "visible"); })) << w;
  }
  EXPECT_TRUE(d.waitFor(desktop, "active"));
}

TEST(HotKeyScenario, MaximizeAllMaximizesEveryWindow) {
  HookDesk d;
  d.startHost({"--bind", "ctrl-f8=8"});
  std::uint32_t a = d.startSample("Alpha");
  std::uint32_t b = d.startSample("Beta", {"--state", "maximized"});
  // An invisible program is maximized too, unlike with a session switch, which stops at it and
  // passes the key.
  std::uint32_t c = d.startSample("Gamma", {"--invisible"});
  d.activate(a);
  d.key({"ctrl-f8"});
  for (std::uint32_t w : {a, b, c}) EXPECT_TRUE(d.waitFor(w, "maximized")) << w;
}

TEST(HotKeyScenario, LockupSystemLocksTheDesktop) {
  HookDesk d;
  d.startHost({"--bind", "ctrl-f5=10"});
  std::uint32_t editor = d.startSample("Editor");
  d.activate(editor);
  d.key({"ctrl-f5"});
  EXPECT_TRUE(d.desk().waitUntil([&] {
    auto r = d.desk().velmar({"status"});
    // "unlocked" contains "locked", so finding the word alone would also accept an open desktop.
    return r.out.find("locked") != std::string::npos && r.out.find("unlocked") == std::string::npos;
  }));
  EXPECT_EQ(d.keyDownsReceived(editor, kScanF5), 0);
}

// The lock key's Ctrl went down for the editor; its release, typed while
// the lock screen came up, reaches the editor once the desktop is unlocked.
TEST(HotKeyScenario, TheLockKeysCtrlDoesNotStayDownAfterTheUnlock) {
  // The left Ctrl, which ctrl-f5 presses before F5.
  constexpr unsigned kScanCtrl = 0x1D;
  HookDesk d;
  d.startHost({"--bind", "ctrl-f5=10"});
  std::uint32_t editor = d.startSample("Editor");
  d.activate(editor);
  d.key({"ctrl-f5"});
  // Unlocking before the lock is in place would test nothing.
  ASSERT_TRUE(d.desk().waitUntil([&] { return d.desk().velmar({"status"}).json()["locked"].get<bool>(); }));
  // Ctrl by itself is bound to nothing and reached the editor, so the editor is owed a release.
  ASSERT_EQ(d.keyDownsReceived(editor, kScanCtrl), 1);
  ASSERT_EQ(d.desk().velmarWithInput({"unlock"}, "velmar\n").exitCode, 0);
  // Without the release the editor would take each later key as typed with Ctrl.
  EXPECT_TRUE(d.waitKeyUp(editor, kScanCtrl)) << "Ctrl stayed down for the editor";
  EXPECT_EQ(d.keyDownsReceived(editor, kScanF5), 0);
}

}  // namespace
