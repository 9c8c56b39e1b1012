// The last keys: the hook keeps its last 32 decisions beside the store, in
// the order it made them, whole, also when several programs take keys at the
// same moment.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

#include "HookTestDesk.h"
#include "LASTKEYS.H"
#include "SESSACT.H"
#include "ZORVHOOK.H"

// Presses keys through the hook and reads its decision log back with ReadLastKeys, comparing each
// entry with the bindings, titles and frames the test set up. The fixture's tests call the hook in
// this process; the last one starts four presser programs and steers them with named event
// semaphores. Expected numbers are counted from the newest one read before the presses, so a test
// need not find the log empty.
extern char** environ;

namespace {

using namespace hooktest;

// Copies only the c entries that ReadLastKeys reports as filled. They come oldest first, so back()
// is the newest decision.
std::vector<LASTKEY> LastKeys() {
  LASTKEY alk[LK_ENTRIES];
  ULONG c = ReadLastKeys(alk);
  return std::vector<LASTKEY>(alk, alk + c);
}

// An empty log gives 0, which fits numbering that starts at 1: after 45 decisions the newest is
// then 0 + 45.
ULONG LastNumber() {
  auto keys = LastKeys();
  return keys.empty() ? 0 : keys.back().ulNumber;
}

class LastKeysTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetDesk();
    // MAIN stays out of the switch list, so no session title or ring slot can match it.
    hwndMain_ = CreateFrame(FrameSetup{.title = "MAIN", .inSwitchList = false});
    HotSetHwnd(hwndMain_, Hab(), 0);
  }
  void TearDown() override { ResetDesk(); }

  // Returns the hook's own answer, TRUE when it takes the key and FALSE when the key goes on to
  // the program. The log's fSwallowed must agree with it.
  BOOL Press(PCSZ pszKey) {
    QMSG qmsg = KeyDown(pszKey);
    return HotKeyHook(Hab(), &qmsg, PM_REMOVE);
  }

  HWND hwndMain_ = NULLHANDLE;
};

TEST_F(LastKeysTest, ABurstLeavesTheLast32InOrder) {
  HWND hwndMail = CreateFrame("Mail - Inbox");
  CreateFrame("Editor");
  HotKeyStore* pStore = HotStore();
  // Action ACT_SESSIONFIRST + n uses the title in sessname[n], so the offset and the slot must be
  // changed together.
  Bind("ctrl-f5", ACT_SESSIONFIRST + 3);
  StoreSetTitle(pStore->sessname[3], "mail");
  Bind("ctrl-f6", ACT_SESSIONFIRST + 4);
  StoreSetTitle(pStore->sessname[4], "CALENDAR");
  Bind("ctrl-f7", ACT_SHOWMAIN);
  ULONG nBefore = LastNumber();

  // Unbound keys and keys that are no hot key are no decisions.
  const PCSZ burst[] = {"ctrl-f5", "ctrl-f6", "a", "ctrl-f7"};
  // Three of the four keys are bound, so 15 rounds make 45 decisions. That is more than the log
  // holds, and the oldest 13 must have been pushed out.
  for (int round = 0; round < 15; round++)
    for (PCSZ pszKey : burst) Press(pszKey);
  PumpPending();

  auto keys = LastKeys();
  ASSERT_EQ(keys.size(), (size_t)LK_ENTRIES);
  EXPECT_EQ(keys.back().ulNumber, nBefore + 45);
  for (size_t i = 0; i < keys.size(); i++) {
    const LASTKEY& lk = keys[i];
    // For i = 0 this is nBefore + 14, for i = 31 it is nBefore + 45.
    EXPECT_EQ(lk.ulNumber, nBefore + 45 - 31 + i) << "oldest first, none missing";
    std::string key = KeyNameFromIndex(lk.usKeyIndex);
    EXPECT_EQ(lk.usKeyCode, hksInitial.keycodes[lk.usKeyIndex]);
    EXPECT_EQ(lk.dt.year >= 2000, true);
    if (key == "ctrl-f5") {
      EXPECT_EQ(lk.usResult, HD_SWITCHED);
      EXPECT_STREQ(lk.szStored, "MAIL") << "the stored title as compared";
      EXPECT_STREQ(lk.szWindow, "Mail - Inbox") << "the window as the switch list has it";
      EXPECT_TRUE(lk.fSwallowed);
    } else if (key == "ctrl-f6") {
      // No frame has CALENDAR in its title, so the stored title is logged, the window stays empty
      // and the key is passed on.
      EXPECT_EQ(lk.usResult, HD_NOMATCH);
      EXPECT_STREQ(lk.szStored, "CALENDAR");
      EXPECT_STREQ(lk.szWindow, "");
      EXPECT_FALSE(lk.fSwallowed);
    } else {
      EXPECT_EQ(key, "ctrl-f7");
      EXPECT_EQ(lk.usResult, HD_POSTED);
      EXPECT_TRUE(lk.fSwallowed);
    }
  }
  EXPECT_EQ(KeyNameFromIndex(keys.back().usKeyIndex), std::string("ctrl-f7"));
  EXPECT_TRUE(PumpUntil([&] { return ActiveWindow() == hwndMail; }));
}

TEST_F(LastKeysTest, RingStepsAndCommandsKeepWhatTheyDid) {
  CreateFrame(FrameSetup{.title = "Clock", .minimized = true});
  HWND hwndEditor = CreateFrame("Editor");
  HotKeyStore* pStore = HotStore();
  StoreSetTitle(pStore->togname[0], "CLOCK");
  StoreSetTitle(pStore->togname[1], "EDITOR");
  StoreSetULong(&pStore->skipflag, 1);
  Bind("ctrl-f6", ACT_TOGGLEFORWARD);
  Bind("ctrl-f8", ACT_TOGGLEMAXIMIZE);
  // Actions run from 0 to 43, the last 32 being sessions, so 44 is the first number with nothing
  // behind it.
  Bind("ctrl-f9", 44);
  WinSetActiveWindow(HWND_DESKTOP, hwndEditor);
  ASSERT_TRUE(PumpUntil([&] { return ActiveWindow() == hwndEditor; }));

  EXPECT_TRUE(Press("ctrl-f6"));
  EXPECT_TRUE(Press("ctrl-f8"));
  EXPECT_FALSE(Press("ctrl-f9"));
  PumpPending();
  auto keys = LastKeys();
  ASSERT_GE(keys.size(), 3u);
  // The log may hold older entries, so the three presses are counted back from its end.
  const LASTKEY& step = keys[keys.size() - 3];
  // From Editor (slot 1) forward the ring starts again at slot 0, whose
  // Clock is minimized and skipped; slot 1 is Editor itself.
  EXPECT_EQ(step.usResult, HD_SWITCHED);
  EXPECT_EQ(step.lSlot, 1);
  EXPECT_STREQ(step.szWindow, "Editor");
  const LASTKEY& apply = keys[keys.size() - 2];
  EXPECT_EQ(apply.usResult, HD_APPLIED);
  // Clock and Editor are both in the ring and neither is maximized, so both are counted.
  EXPECT_EQ(apply.cApplied, 2u);
  const LASTKEY& beyond = keys.back();
  EXPECT_EQ(beyond.usResult, HD_NOACTION);
  EXPECT_EQ(beyond.usAction, 44);
  EXPECT_FALSE(beyond.fSwallowed);
}

// Four programs press their own key at once, twice: first a burst each at
// the same time, then, once all are done, eight presses each at the same
// time. Every decision gets its own number, no entry is torn (its key, its
// title and its process belong together), and the last 32 are the second
// bursts of all four.
TEST_F(LastKeysTest, SeveralProgramsTakingKeysAtOnce) {
  HotKeyStore* pStore = HotStore();
  const PCSZ keysOf[] = {"ctrl-f1", "ctrl-f2", "ctrl-f3", "ctrl-f4"};
  const PCSZ titlesOf[] = {"NO WINDOW ONE", "NO WINDOW TWO", "NO WINDOW THREE", "NO WINDOW FOUR"};
  for (int p = 0; p < 4; p++) {
    // Each presser gets its own slot and a title no window has. Every press then ends as
    // HD_NOMATCH, and an entry mixed from two programs shows up as a key with the wrong title.
    Bind(keysOf[p], (USHORT)(ACT_SESSIONFIRST + 10 + p));
    StoreSetTitle(pStore->sessname[10 + p], titlesOf[p]);
  }
  HEV hevGo1 = 0, hevGo2 = 0;
  // Both semaphores must exist before the programs start: a presser that cannot open one does not
  // wait and presses at once.
  ASSERT_EQ(DosCreateEventSem("\\SEM32\\LKGO1", &hevGo1, DC_SEM_SHARED, FALSE), NO_ERROR);
  ASSERT_EQ(DosCreateEventSem("\\SEM32\\LKGO2", &hevGo2, DC_SEM_SHARED, FALSE), NO_ERROR);
  HEV ahevDone[4];
  std::vector<pid_t> pids;
  ULONG nBefore = LastNumber();
  for (int p = 0; p < 4; p++) {
    std::string done = "\\SEM32\\LKDONE" + std::to_string(p);
    ASSERT_EQ(DosCreateEventSem(done.c_str(), &ahevDone[p], DC_SEM_SHARED, FALSE), NO_ERROR);
    std::vector<std::string> args = {LASTKEYS_PRESSER, keysOf[p], "60", "8", done, "\\SEM32\\LKGO1", "\\SEM32\\LKGO2"};
    std::vector<char*> argv;
    // The pointers lead into args, which must stay unchanged until posix_spawn has returned.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, LASTKEYS_PRESSER, nullptr, nullptr, argv.data(), environ), 0);
    pids.push_back(pid);
  }
  DosPostEventSem(hevGo1);
  // Without this wait a slow presser's first burst could run into the second ones and fill places
  // among the last 32.
  for (HEV hev : ahevDone) EXPECT_EQ(DosWaitEventSem(hev, 30000), NO_ERROR);
  DosPostEventSem(hevGo2);
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  auto keys = LastKeys();
  ASSERT_EQ(keys.size(), (size_t)LK_ENTRIES);
  EXPECT_EQ(keys.back().ulNumber, nBefore + 4 * (60 + 8)) << "no decision lost its number";
  std::map<ULONG, int> perProcess;
  std::map<ULONG, std::string> keyOfProcess;
  for (size_t i = 0; i < keys.size(); i++) {
    const LASTKEY& lk = keys[i];
    EXPECT_EQ(lk.ulNumber, keys.back().ulNumber - 31 + i);
    std::string key = KeyNameFromIndex(lk.usKeyIndex);
    int p = 0;
    while (p < 4 && key != keysOf[p]) p++;
    ASSERT_LT(p, 4) << key;
    EXPECT_EQ(lk.usAction, ACT_SESSIONFIRST + 10 + p);
    EXPECT_STREQ(lk.szStored, titlesOf[p]);
    EXPECT_EQ(lk.usResult, HD_NOMATCH);
    EXPECT_FALSE(lk.fSwallowed);
    // emplace leaves an existing entry alone, so it->second is the key first seen for this
    // process.
    auto [it, fresh] = keyOfProcess.emplace(lk.pid, key);
    EXPECT_EQ(it->second, key) << "one process, one key";
    perProcess[lk.pid]++;
  }
  EXPECT_EQ(perProcess.size(), 4u);
  // The second bursts are 4 * 8 = 32 presses, exactly the log's size, so each process must own 8
  // entries.
  for (const auto& [pid, n] : perProcess) EXPECT_EQ(n, 8) << pid;
  for (HEV hev : ahevDone) DosCloseEventSem(hev);
  DosCloseEventSem(hevGo1);
  DosCloseEventSem(hevGo2);
}

}  // namespace
