// The desktop end to end: real server, real programs, driven through `velmar`.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "client/Connection.h"
#include "velmar.h"

using scenario::Desktop;
using namespace std::chrono_literals;

namespace {

std::uint32_t scanOf(std::uint32_t mp1) { return mp1 >> 24; }
bool isKeyDown(std::uint32_t mp1) { return (mp1 & KC_KEYUP) == 0; }

std::vector<std::uint32_t> downScans(const Desktop& d, std::uint32_t hwnd) {
  std::vector<std::uint32_t> out;
  for (auto [mp1, mp2] : d.received(hwnd))
    if (isKeyDown(mp1)) out.push_back(scanOf(mp1));
  return out;
}

int pendingInput(const Desktop& d) {
  auto* c = velmar::client::Connection::get();
  auto st = c ? c->call(velmar::protocol::QueryStatus{}) : std::nullopt;
  (void)d;
  return st ? static_cast<int>(st->pendingInput) : 0;
}

std::vector<std::string> lines(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

TEST(DesktopScenario, DesktopWindowStandsInTheSwitchList) {
  Desktop d;
  auto list = d.switchList();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["title"], "Desktop");
  EXPECT_EQ(list[0]["visible"], SWL_VISIBLE);
  EXPECT_EQ(list[0]["jump"], SWL_JUMPABLE);
  auto desk = d.windowTitled("Desktop");
  ASSERT_TRUE(desk);
  EXPECT_TRUE((*desk)["active"].get<bool>());
}

TEST(DesktopScenario, SampleTakesItsStateAndSwitchFlagsFromItsCommandLine) {
  Desktop d;
  d.startSample("ONE");
  d.startSample("TWO", {"--state", "minimized", "--invisible", "--nojump"});
  d.startSample("THREE", {"--state", "maximized"});
  d.startSample("FOUR", {"--state", "hidden"});
  auto two = *d.windowTitled("TWO");
  EXPECT_TRUE(two["minimized"].get<bool>());
  auto three = *d.windowTitled("THREE");
  EXPECT_TRUE(three["maximized"].get<bool>());
  EXPECT_EQ(three["cx"], 1024);
  EXPECT_FALSE((*d.windowTitled("FOUR"))["visible"].get<bool>());
  for (const auto& e : d.switchList()) {
    if (e["title"] != "TWO") continue;
    EXPECT_EQ(e["visible"], SWL_INVISIBLE);
    EXPECT_EQ(e["jump"], SWL_NOTJUMPABLE);
  }
  // z 0 is the top: a new window starts there, an activated one goes there.
  EXPECT_EQ((*d.windowTitled("FOUR"))["z"], 0);
  EXPECT_EQ((*d.windowTitled("THREE"))["z"], 1);
  EXPECT_TRUE((*d.windowTitled("THREE"))["active"].get<bool>());
  EXPECT_GT((*d.windowTitled("ONE"))["z"], 1);
}

TEST(DesktopScenario, KeysGoToTheFocusWindowAsTheKeyboardMakesThem) {
  Desktop d;
  std::uint32_t editor = d.startSample("EDITOR");
  std::uint32_t mail = d.startSample("MAIL");
  ASSERT_EQ(d.velmar({"key", "ctrl-f5", "right-ctrl", "alt-prtsc-enh", "--hold", "2"}).exitCode, 0);
  auto got = d.received(mail);
  // ctrl down, f5 down, 2 repeats, f5 up, ctrl up; right-ctrl: down, 2, up;
  // alt down, prtsc down, 2, up, alt up.
  ASSERT_EQ(got.size(), 6u + 4u + 6u);
  EXPECT_EQ(scanOf(got[1].first), 0x3Fu);
  EXPECT_TRUE(got[1].first & KC_CTRL);
  EXPECT_TRUE(got[2].first & KC_PREVDOWN);
  EXPECT_TRUE(got[4].first & KC_KEYUP);
  EXPECT_EQ(scanOf(got[6].first), 0x5Bu);
  EXPECT_EQ(got[6].second >> 16, static_cast<std::uint32_t>(VK_CTRL));
  EXPECT_EQ(scanOf(got[11].first), 0x54u);
  EXPECT_TRUE(d.received(editor).empty());

  EXPECT_EQ(d.velmar({"key", "no-such-key"}).exitCode, 2);
  EXPECT_NE(d.velmar({"key", "no-such-key"}).err.find("no-such-key"), std::string::npos);
}

TEST(DesktopScenario, ActivateAndSystemCommandsThroughTheFrame) {
  Desktop d;
  std::uint32_t editor = d.startSample("EDITOR");
  std::uint32_t mail = d.startSample("MAIL");
  ASSERT_EQ(d.velmar({"activate", std::to_string(editor)}).exitCode, 0);
  EXPECT_EQ(d.velmar({"wait", "window titled EDITOR is active", "--timeout", "5"}).exitCode, 0);
  EXPECT_EQ((*d.windowTitled("EDITOR"))["z"], 0);

  // System commands posted from another process reach the frame's default processing.
  ASSERT_EQ(d.runProgram("PROBE.EXE", {"post", std::to_string(mail), std::to_string(WM_SYSCOMMAND),
                                       std::to_string(SC_MAXIMIZE)}) > 0, true);
  EXPECT_EQ(d.velmar({"wait", "window titled MAIL is maximized"}).exitCode, 0);
  d.runProgram("PROBE.EXE", {"post", std::to_string(mail), std::to_string(WM_SYSCOMMAND), std::to_string(SC_RESTORE)});
  EXPECT_EQ(d.velmar({"wait", "window titled MAIL is restored"}).exitCode, 0);
  d.runProgram("PROBE.EXE", {"post", std::to_string(mail), std::to_string(WM_SYSCOMMAND), std::to_string(SC_MINIMIZE)});
  EXPECT_EQ(d.velmar({"wait", "window titled MAIL is minimized"}).exitCode, 0);
  d.runProgram("PROBE.EXE", {"post", std::to_string(mail), std::to_string(WM_SYSCOMMAND), std::to_string(SC_HIDE)});
  EXPECT_EQ(d.velmar({"wait", "window titled MAIL is hidden"}).exitCode, 0);
  // Close: WM_CLOSE, then WM_QUIT, and the program ends.
  d.runProgram("PROBE.EXE", {"post", std::to_string(editor), std::to_string(WM_SYSCOMMAND), std::to_string(SC_CLOSE)});
  EXPECT_EQ(d.velmar({"wait", "window titled EDITOR is gone"}).exitCode, 0);

  EXPECT_EQ(d.velmar({"wait", "window titled NOBODY exists", "--timeout", "0.2"}).exitCode, 1);
  EXPECT_EQ(d.velmar({"wait", "nonsense"}).exitCode, 2);
}

TEST(DesktopScenario, PostAndSendCrossProcesses) {
  Desktop d;
  d.runProgram("PROBE.EXE", {"window", "TARGET"});
  ASSERT_EQ(d.velmar({"wait", "window titled TARGET exists"}).exitCode, 0);
  std::uint32_t frame = d.hwndOf("TARGET");

  // The test is a program of the desktop too: find the client and post to it.
  HAB hab = WinInitialize(0);
  ASSERT_NE(hab, 0u);
  HWND client = WinWindowFromID(frame, FID_CLIENT);
  ASSERT_NE(client, 0u);
  EXPECT_TRUE(WinPostMsg(client, WM_USER + 7, MPFROMLONG(42), 0));  // no queue in this thread
  auto record = d.prefix() / "run" / "probe" / "TARGET";
  EXPECT_TRUE(d.waitUntil([&] { return lines(record) == std::vector<std::string>{"4103 42"}; }));

  // A send returns what the receiver's window procedure answered.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(client, 0x1234, MPFROMLONG(41), 0)), 42u);
  auto sent = d.velmar({"run", "--exit-code", "PROBE.EXE", "send", std::to_string(client), "0x1234", "99"});
  EXPECT_EQ(sent.exitCode, 0);
  std::string log = (d.prefix() / "run" / "logs" / "PROBE.EXE.log").string();
  EXPECT_TRUE(d.waitUntil([&] {
    auto l = lines(log);
    return !l.empty() && l.back() == "100";
  }));
}

TEST(DesktopScenario, HookOfOneProcessRunsInTheReceivingProcess) {
  Desktop d;
  d.runProgram("PROBE.EXE", {"hook", (Desktop::binDir() / "TESTHOOK.DLL").string(), "DiscardXHook", "HOOKER"});
  ASSERT_EQ(d.velmar({"wait", "window titled HOOKER exists"}).exitCode, 0);
  ASSERT_TRUE(d.waitUntil([&] { return d.velmar({"status"}).json()["hooks"].size() == 1; }));
  std::uint32_t editor = d.startSample("EDITOR");
  int editorPid = (*d.windowTitled("EDITOR"))["pid"];
  ASSERT_EQ(d.velmar({"key", "x", "y"}).exitCode, 0);
  // "x" was kept from the editor by the hook; "y" passed.
  EXPECT_EQ(downScans(d, editor), (std::vector<std::uint32_t>{0x15}));
  std::set<std::string> pids;
  for (const auto& l : lines(d.prefix() / "run" / "testhook.log")) pids.insert(l);
  EXPECT_TRUE(pids.count(std::to_string(editorPid)));

  // When the installing process ends, the hook stops everywhere.
  int hookerPid = (*d.windowTitled("HOOKER"))["pid"];
  ::kill(hookerPid, SIGKILL);
  ASSERT_TRUE(d.waitUntil([&] { return d.velmar({"status"}).json()["hooks"].empty(); }));
  ASSERT_EQ(d.velmar({"activate", std::to_string(editor)}).exitCode, 0);
  ASSERT_EQ(d.velmar({"key", "x"}).exitCode, 0);
  EXPECT_EQ(downScans(d, editor), (std::vector<std::uint32_t>{0x15, 0x2D}));
}

TEST(DesktopScenario, NamedSemaphorePostedByAnotherProcessWakesTheWaiter) {
  Desktop d;
  ASSERT_NE(WinInitialize(0), 0u);
  HEV hev = 0;
  ASSERT_EQ(DosCreateEventSem("\\SEM32\\SCENARIO", &hev, DC_SEM_SHARED, FALSE), NO_ERROR);
  HEV dup = 0;
  EXPECT_EQ(DosCreateEventSem("\\SEM32\\scenario", &dup, DC_SEM_SHARED, FALSE), ERROR_DUPLICATE_NAME);
  EXPECT_EQ(DosWaitEventSem(hev, 0), ERROR_TIMEOUT);
  std::thread poster([&] { d.velmar({"run", "--exit-code", "PROBE.EXE", "sem-post", "\\SEM32\\SCENARIO"}); });
  EXPECT_EQ(DosWaitEventSem(hev, 20000), NO_ERROR);
  poster.join();
  ULONG count = 0;
  EXPECT_EQ(DosResetEventSem(hev, &count), NO_ERROR);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(DosResetEventSem(hev, &count), ERROR_ALREADY_RESET);
  EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
  HEV gone = 0;
  EXPECT_EQ(DosOpenEventSem("\\SEM32\\SCENARIO", &gone), ERROR_SEM_NOT_FOUND);
}

// The semaphore's state is shared with its holders only, and its end reaches
// whoever still waits on it.
TEST(DesktopScenario, EventSemaphoreCountsPostsRefusesStrangersAndWakesItsWaitersWhenItEnds) {
  Desktop d;
  ASSERT_NE(WinInitialize(0), 0u);
  HEV hev = 0;
  ASSERT_EQ(DosCreateEventSem(nullptr, &hev, DC_SEM_SHARED, FALSE), NO_ERROR);
  EXPECT_EQ(d.velmar({"run", "--exit-code", "PROBE.EXE", "sem-post-handle", std::to_string(hev)}).exitCode, 1);
  ULONG count = 9;
  EXPECT_EQ(DosQueryEventSem(hev, &count), NO_ERROR);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DosWaitEventSem(hev, 30), ERROR_TIMEOUT);
  EXPECT_EQ(DosPostEventSem(hev), NO_ERROR);
  EXPECT_EQ(DosPostEventSem(hev), ERROR_ALREADY_POSTED);
  EXPECT_EQ(DosQueryEventSem(hev, &count), NO_ERROR);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(DosWaitEventSem(hev, SEM_INDEFINITE_WAIT), NO_ERROR);
  EXPECT_EQ(DosResetEventSem(hev, &count), NO_ERROR);
  EXPECT_EQ(count, 2u);

  // Waiting for ever on a semaphore whose last holder closes it.
  std::promise<APIRET> waited;
  std::thread waiter([&] { waited.set_value(DosWaitEventSem(hev, SEM_INDEFINITE_WAIT)); });
  auto result = waited.get_future();
  EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(result.get(), ERROR_INVALID_HANDLE);
  waiter.join();
  EXPECT_EQ(DosPostEventSem(hev), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosCloseEventSem(hev), ERROR_INVALID_HANDLE);
}

TEST(DesktopScenario, KillNineRemovesWindowsSwitchEntriesAndSemaphoreNames) {
  Desktop d;
  int pid = d.runProgram("PROBE.EXE", {"sem-hold", "\\SEM32\\HELD", "HOLDER"});
  ASSERT_EQ(d.velmar({"wait", "window titled HOLDER exists"}).exitCode, 0);
  ASSERT_NE(WinInitialize(0), 0u);
  HEV hev = 0;
  ASSERT_EQ(DosOpenEventSem("\\SEM32\\HELD", &hev), NO_ERROR);
  ASSERT_EQ(DosCloseEventSem(hev), NO_ERROR);
  std::uint32_t sample = d.startSample("DOOMED");
  int samplePid = (*d.windowTitled("DOOMED"))["pid"];

  ::kill(pid, SIGKILL);
  ::kill(samplePid, SIGKILL);
  ASSERT_EQ(d.velmar({"wait", "window titled HOLDER is gone"}).exitCode, 0);
  ASSERT_EQ(d.velmar({"wait", "window titled DOOMED is gone"}).exitCode, 0);
  for (const auto& e : d.switchList()) EXPECT_EQ(e["title"], "Desktop");
  EXPECT_EQ(DosOpenEventSem("\\SEM32\\HELD", &hev), ERROR_SEM_NOT_FOUND);
  // Handles of the dead program give errors, not crashes.
  EXPECT_FALSE(WinSetWindowPos(sample, HWND_TOP, 0, 0, 0, 0, SWP_SHOW));
  EXPECT_FALSE(WinPostMsg(sample, WM_USER, 0, 0));
  SWP swp;
  EXPECT_FALSE(WinQueryWindowPos(sample, &swp));
  EXPECT_EQ(d.velmar({"activate", std::to_string(sample)}).exitCode, 1);
  // The active window moved on to one that still exists.
  EXPECT_TRUE((*d.windowTitled("Desktop"))["active"].get<bool>());
}

TEST(DesktopScenario, WhileLockedKeysReachNobody) {
  Desktop d;
  d.runProgram("PROBE.EXE", {"hook", (Desktop::binDir() / "TESTHOOK.DLL").string(), "DiscardXHook", "HOOKER"});
  ASSERT_EQ(d.velmar({"wait", "window titled HOOKER exists"}).exitCode, 0);
  std::uint32_t editor = d.startSample("EDITOR");
  auto hookLog = d.prefix() / "run" / "testhook.log";
  ASSERT_NE(WinInitialize(0), 0u);
  ASSERT_TRUE(WinLockupSystem(0));
  auto refused = d.velmar({"key", "a", "b"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("the desktop is locked"), std::string::npos) << refused.err;
  // Keys typed at the screen itself go to the lock screen's prompt only.
  auto* c = velmar::client::Connection::get();
  ASSERT_NE(c, nullptr);
  using velmar::protocol::InputRecord;
  ASSERT_TRUE(c->call(velmar::protocol::InjectInput{{InputRecord{1, 0x1E, 0}, InputRecord{1, 0x1E, 2}}}));
  EXPECT_TRUE(d.received(editor).empty());
  EXPECT_TRUE(lines(hookLog).empty());
  EXPECT_TRUE(d.velmar({"status"}).json()["locked"].get<bool>());

  auto wrong = d.velmarWithInput({"unlock"}, "wrong\n");
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.err.find("wrong password"), std::string::npos) << wrong.err;
  EXPECT_TRUE(d.velmar({"status"}).json()["locked"].get<bool>());
  EXPECT_EQ(d.velmarWithInput({"unlock"}, "velmar\n").exitCode, 0);
  ASSERT_EQ(d.velmar({"key", "a"}).exitCode, 0);
  EXPECT_EQ(downScans(d, editor), (std::vector<std::uint32_t>{0x1E}));
}

// The time a process has run on a CPU, in nanoseconds, over all its threads.
long long cpuNsOf(int pid) {
  long long n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    long long v = 0;
    if (in >> v) n += v;
  }
  return n;
}

// The desktop looks for a program's answer to a key awake for a moment
// before it sleeps. A program that never answers must not keep it awake:
// while a stopped program holds the key, until the queue moves on without
// it, the desktop mostly sleeps.
TEST(DesktopScenario, AProgramThatHoldsAKeyLeavesTheDesktopAsleep) {
  Desktop d;
  d.startSample("EDITOR");
  int pid = (*d.windowTitled("EDITOR"))["pid"];
  ::kill(pid, SIGSTOP);
  auto held = std::async(std::launch::async, [&] { return d.velmar({"key", "a"}); });
  ASSERT_TRUE(d.waitUntil([&] { return pendingInput(d) > 0; }));
  auto* c = velmar::client::Connection::get();
  ASSERT_NE(c, nullptr);
  const int server = static_cast<int>(c->hello().serverPid);
  const long long ran = cpuNsOf(server);
  const auto since = std::chrono::steady_clock::now();
  EXPECT_TRUE(d.waitUntil([&] { return pendingInput(d) == 0; }));
  const double elapsedNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - since).count();
  ::kill(pid, SIGCONT);
  EXPECT_EQ(held.get().exitCode, 0);
  EXPECT_LT((cpuNsOf(server) - ran) / elapsedNs, 0.2) << "the desktop kept a CPU busy while the key was held";
}

// A program that has not come back for the last key holds up the input
// queue. What is typed at the locked screen meanwhile must not wait in the
// queue and reach it after an unlock.
TEST(DesktopScenario, KeysTypedWhileLockedNeverReachAProgramThatHeldTheLastKey) {
  Desktop d;
  std::uint32_t editor = d.startSample("EDITOR");
  int pid = (*d.windowTitled("EDITOR"))["pid"];
  ::kill(pid, SIGSTOP);
  auto held = std::async(std::launch::async, [&] { return d.velmar({"key", "a"}); });
  ASSERT_TRUE(d.waitUntil([&] { return pendingInput(d) > 0; }));
  ASSERT_NE(WinInitialize(0), 0u);
  ASSERT_TRUE(WinLockupSystem(0));
  auto* c = velmar::client::Connection::get();
  ASSERT_NE(c, nullptr);
  using velmar::protocol::InputRecord;
  std::vector<InputRecord> typed;
  for (std::uint32_t key : {0x30u, 0x31u, 0x32u})  // b n m
    for (std::uint32_t action : {0u, 2u}) typed.push_back(InputRecord{1, key, action});
  typed.push_back(InputRecord{2, 1, 0, 100, 100});  // a click, too
  typed.push_back(InputRecord{2, 1, 2, 100, 100});
  // Typed, not waited for: the typist does not wait for the queue either.
  auto typing = c->start(velmar::protocol::InjectInput{typed}, nullptr);
  ASSERT_TRUE(typing);
  // Unlocked well within the time the queue waits for the stopped program.
  ASSERT_EQ(d.velmarWithInput({"unlock"}, "velmar\n").exitCode, 0);
  ::kill(pid, SIGCONT);
  EXPECT_TRUE(c->finish<velmar::protocol::InjectInput>(*typing));
  EXPECT_EQ(held.get().exitCode, 0);
  ASSERT_EQ(d.velmar({"key", "z"}).exitCode, 0);
  EXPECT_TRUE(d.waitUntil([&] { return !downScans(d, editor).empty() && downScans(d, editor).back() == 0x2C; }));
  EXPECT_EQ(downScans(d, editor), (std::vector<std::uint32_t>{0x1E, 0x2C})) << "only the keys typed unlocked";
}

// The scans of the key releases a window received, in order.
std::vector<std::uint32_t> upScans(const Desktop& d, std::uint32_t hwnd) {
  std::vector<std::uint32_t> out;
  for (auto [mp1, mp2] : d.received(hwnd))
    if (!isKeyDown(mp1)) out.push_back(scanOf(mp1));
  return out;
}

// A key down when the lock came (Ctrl of the lock key) and released at the
// locked screen goes up for the program that has the focus after the
// unlock; one held all through the lock is left to its own release.
TEST(DesktopScenario, KeysHeldWhenTheLockCameAndReleasedDuringItGoUpAfterTheUnlock) {
  Desktop d;
  std::uint32_t editor = d.startSample("EDITOR");
  auto* c = velmar::client::Connection::get();
  ASSERT_NE(c, nullptr);
  using velmar::protocol::InjectInput;
  using velmar::protocol::InputRecord;
  constexpr std::uint32_t kCtrl = 0x1D, kShift = 0x2A, kDown = 0, kUp = 2;
  ASSERT_TRUE(c->call(InjectInput{{InputRecord{1, kCtrl, kDown}, InputRecord{1, kShift, kDown}}}));
  ASSERT_TRUE(d.waitUntil([&] { return downScans(d, editor).size() == 2; }));
  ASSERT_NE(WinInitialize(0), 0u);
  ASSERT_TRUE(WinLockupSystem(0));
  ASSERT_TRUE(c->call(InjectInput{{InputRecord{1, kCtrl, kUp}}}));  // at the lock screen
  EXPECT_TRUE(upScans(d, editor).empty()) << "a key reached the program while locked";
  ASSERT_EQ(d.velmarWithInput({"unlock"}, "velmar\n").exitCode, 0);
  EXPECT_TRUE(d.waitUntil([&] { return !upScans(d, editor).empty(); })) << "Ctrl stayed down for the program";
  EXPECT_EQ(upScans(d, editor), (std::vector<std::uint32_t>{kCtrl}));
  // Shift is still down: its release comes when the typist lets go.
  ASSERT_TRUE(c->call(InjectInput{{InputRecord{1, kShift, kUp}}}));
  EXPECT_TRUE(d.waitUntil([&] { return upScans(d, editor).size() == 2; }));
  EXPECT_EQ(upScans(d, editor), (std::vector<std::uint32_t>{kCtrl, kShift}));
  EXPECT_EQ(downScans(d, editor), (std::vector<std::uint32_t>{kCtrl, kShift}));
}

// The commands that act as a person would are refused on a locked desktop;
// the ones that only look, and unlock, still work.
TEST(DesktopScenario, ALockedDesktopRefusesWhatAPersonWouldDoAndStillAnswersLooks) {
  Desktop d;
  std::uint32_t editor = d.startSample("EDITOR");
  std::string hwnd = std::to_string(editor);
  ASSERT_NE(WinInitialize(0), 0u);
  ASSERT_TRUE(WinLockupSystem(0));
  const std::vector<std::vector<std::string>> refused = {
      {"key", "a"},     {"click", "10", "10"}, {"drag", "10", "10", "20", "20"}, {"move", "30", "30"},
      {"activate", hwnd}, {"answer", "ok"},   {"menu", hwnd, "0x8002"},
  };
  for (const auto& args : refused) {
    auto r = d.velmar(args);
    EXPECT_EQ(r.exitCode, 1) << args[0];
    EXPECT_NE(r.err.find("the desktop is locked"), std::string::npos) << args[0] << ": " << r.err;
  }
  const std::vector<std::vector<std::string>> looks = {
      {"status"}, {"windows"}, {"switchlist"}, {"menu", hwnd}, {"msgbox"}, {"wait", "desktop is locked"},
  };
  for (const auto& args : looks) EXPECT_EQ(d.velmar(args).exitCode, 0) << args[0];
  EXPECT_TRUE(d.received(editor).empty());
}

// The lock-up password never stands in a command's arguments, where every
// local user sees it in the process table: it comes from standard input,
// the terminal or a file.
TEST(DesktopScenario, ThePasswordIsNeverAnArgument) {
  Desktop d;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"unlock", "velmar"}, {"passwd", "secret"}, {"passwd", "--password-file"}, {"unlock", "--password", "x"}}) {
    auto r = d.velmarWithInput(args, "velmar\n");
    EXPECT_EQ(r.exitCode, 2) << args[0] << " " << args[1];
    if (args.size() == 2 && args[1][0] != '-') {
      EXPECT_NE(r.err.find("--password-file"), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(d.velmarWithInput({"passwd"}, "\n").exitCode, 2) << "an empty password is bad usage";

  auto changed = d.velmarWithInput({"passwd"}, "new secret\n");
  ASSERT_EQ(changed.exitCode, 0) << changed.err;
  std::ifstream settings(d.prefix() / "settings.ini");
  std::string text((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("new secret"), std::string::npos);

  ASSERT_NE(WinInitialize(0), 0u);
  ASSERT_TRUE(WinLockupSystem(0));
  EXPECT_EQ(d.velmarWithInput({"unlock"}, "velmar\n").exitCode, 1) << "the old password no longer unlocks";
  auto file = d.prefix() / "password.txt";
  std::ofstream(file) << "new secret\n";
  auto unlocked = d.velmarWithInput({"unlock", "--password-file", file.string()}, "");
  EXPECT_EQ(unlocked.exitCode, 0) << unlocked.err;
  EXPECT_FALSE(d.velmar({"status"}).json()["locked"].get<bool>());
}

// How many times `needle` stands in the writable memory of a process; -1
// when that memory cannot be read.
int timesInMemory(int pid, const std::string& needle) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  if (!maps || mem < 0) return -1;
  int found = 0;
  bool readSome = false;
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long from = 0, to = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3 || perms[1] != 'w') continue;
    std::vector<char> bytes(to - from);
    long n = ::pread(mem, bytes.data(), bytes.size(), static_cast<off_t>(from));
    if (n <= 0) continue;
    readSome = true;
    for (auto at = bytes.begin(); (at = std::search(at, bytes.begin() + n, needle.begin(), needle.end())) !=
                                  bytes.begin() + n;
         ++at)
      ++found;
  }
  ::close(mem);
  return readSome ? found : -1;
}

// A password tried at the lock-up, right or wrong, is wiped from the
// desktop's memory once it has been checked.
TEST(DesktopScenario, APasswordTriedIsWipedFromTheDesktopsMemoryOnceChecked) {
  Desktop d;
  // Made of pieces, so that the whole stands nowhere in this program's code.
  const std::string right = std::string("Qv7-lock") + "-pass-Zr9", wrong = std::string("Wx4-wrong") + "-guess-Kp2";
  ASSERT_EQ(d.velmarWithInput({"passwd"}, right + "\n").exitCode, 0);
  auto* c = velmar::client::Connection::get();
  ASSERT_NE(c, nullptr);
  const int server = static_cast<int>(c->hello().serverPid);
  if (timesInMemory(server, "no such text anywhere") < 0) GTEST_SKIP() << "cannot read the desktop's memory here";
  ASSERT_NE(WinInitialize(0), 0u);
  ASSERT_TRUE(WinLockupSystem(0));
  EXPECT_EQ(d.velmarWithInput({"unlock"}, wrong + "\n").exitCode, 1);
  EXPECT_EQ(d.velmarWithInput({"unlock"}, right + "\n").exitCode, 0);
  EXPECT_EQ(timesInMemory(server, wrong), 0) << "the wrong password stayed in the desktop's memory";
  EXPECT_EQ(timesInMemory(server, right), 0) << "the right password stayed in the desktop's memory";
}

// A machine that another user could write to is refused by the command and
// by every program, with the path and the fix, and no desktop starts on it.
TEST(DesktopScenario, APrefixWritableByOthersIsRefusedByCommandsAndPrograms) {
  Desktop d;  // a desktop of our own, for running the command
  char templ[] = "/tmp/vlm-foreign-XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  std::filesystem::path foreign = templ;
  ::chmod(foreign.c_str(), 0777);
  auto inForeign = [&](const std::vector<std::string>& args) {
    ::setenv("VELMAR_PREFIX", foreign.c_str(), 1);
    auto r = d.velmar(args);
    ::setenv("VELMAR_PREFIX", d.prefix().c_str(), 1);
    return r;
  };
  for (const auto& args : std::vector<std::vector<std::string>>{{"up"}, {"status"}, {"run", "--wait", "SAMPLE.EXE"}}) {
    auto r = inForeign(args);
    EXPECT_NE(r.exitCode, 0) << args[0];
    EXPECT_NE(r.err.find(foreign.string() + " is writable by others; fix it with: chmod go-w"), std::string::npos)
        << args[0] << ": " << r.err;
  }
  // A program started on it directly says the same and ends.
  std::string program = "VELMAR_PREFIX=" + foreign.string() + " " + (Desktop::binDir() / "SAMPLE.EXE").string() +
                        " --title X 2>&1";
  FILE* out = ::popen(program.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string said;
  char buf[512];
  while (std::fgets(buf, sizeof buf, out)) said += buf;
  EXPECT_NE(::pclose(out), 0);
  EXPECT_NE(said.find(foreign.string() + " is writable by others"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(foreign / "run" / "desktop.sock"));
  EXPECT_FALSE(std::filesystem::exists(foreign / "settings.ini")) << "nothing is written into it";
  std::filesystem::remove_all(foreign);
}

// Desktop servers of this test's prefix that are alive (a zombie is not).
int desktopServers(const std::filesystem::path& prefix) {
  int n = 0;
  const std::string mark = "VELMAR_PREFIX=" + prefix.string();
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::ifstream comm(e.path() / "comm"), stat(e.path() / "stat");
    std::string name, statText;
    if (!std::getline(comm, name) || name != "velmar-desktop") continue;
    std::getline(stat, statText);
    auto close = statText.rfind(')');
    if (close != std::string::npos && close + 2 < statText.size() && statText[close + 2] == 'Z') continue;
    std::ifstream env(e.path() / "environ", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
    for (std::size_t at = 0; at < all.size();) {
      std::size_t end = all.find('\0', at);
      if (end == std::string::npos) end = all.size();
      if (all.compare(at, end - at, mark) == 0) n++;
      at = end + 1;
    }
  }
  return n;
}

// `velmar up` and `velmar down` called at the same moment, over and over:
// every up succeeds, and a last up leaves exactly one desktop.
TEST(DesktopScenario, UpRacingDownNeverFailsAndLeavesOneDesktop) {
  Desktop d;
  int failedUps = 0, ups = 0;
  std::string lastError;
  for (int round = 0; round < 100; round++) {
    auto up1 = std::async(std::launch::async, [&] { return d.velmar({"up"}); });
    auto down = std::async(std::launch::async, [&] { return d.velmar({"down"}); });
    auto up2 = std::async(std::launch::async, [&] { return d.velmar({"up"}); });
    for (auto* f : {&up1, &up2}) {
      auto r = f->get();
      ups++;
      if (r.exitCode != 0) {
        failedUps++;
        lastError = r.err;
      }
    }
    EXPECT_EQ(down.get().exitCode, 0);
  }
  EXPECT_EQ(failedUps, 0) << "of " << ups << "; the last said: " << lastError;
  ASSERT_EQ(d.velmar({"up"}).exitCode, 0);
  EXPECT_TRUE(d.waitUntil([&] { return desktopServers(d.prefix()) == 1; })) << desktopServers(d.prefix());
  EXPECT_EQ(d.switchList().size(), 1u);
}

TEST(DesktopScenario, ShutdownEndsEveryProgramThatDidNotCancel) {
  Desktop d;
  d.startSample("ONE");
  d.startSample("TWO");
  d.runProgram("PROBE.EXE", {"nocancel", "STUBBORN"});
  ASSERT_EQ(d.velmar({"wait", "window titled STUBBORN exists"}).exitCode, 0);
  ASSERT_NE(WinInitialize(0), 0u);
  ASSERT_TRUE(WinShutdownSystem(0, 0));
  EXPECT_EQ(d.velmar({"wait", "window titled ONE is gone"}).exitCode, 0);
  EXPECT_EQ(d.velmar({"wait", "window titled TWO is gone"}).exitCode, 0);
  // The program that cancelled keeps running, and the desktop with it.
  EXPECT_TRUE(d.windowTitled("STUBBORN").has_value());
  int pid = (*d.windowTitled("STUBBORN"))["pid"];
  EXPECT_EQ(d.velmar({"status"}).exitCode, 0);
  // Once it has gone too, the desktop ends after it.
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(d.waitUntil([&] { return d.velmar({"status"}).exitCode == 1; }, 15s));
}

TEST(DesktopScenario, GarbageFromAPeerDropsThatPeerOnly) {
  Desktop d;
  std::string path = (d.prefix() / "run" / "desktop.sock").string();
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string oversized(12, '\0');
  oversized[0] = '\xff';
  oversized[1] = '\xff';
  oversized[2] = '\xff';
  oversized[3] = '\x7f';
  std::vector<Case> cases = {
      {"random bytes", "\x13\x37garbage that is no frame at all............"},
      {"oversized frame", oversized},
      {"request before hello", std::string("\x04\0\0\0\x05\0\0\0\x01\0\0\0\0\0\0\0", 16)},
  };
  for (const auto& c : cases) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << c.what;
    ASSERT_EQ(::write(fd, c.bytes.data(), c.bytes.size()), static_cast<long>(c.bytes.size())) << c.what;
    char buf[64];
    // The server hangs up on it ...
    EXPECT_LE(::read(fd, buf, sizeof buf), 0) << c.what;
    ::close(fd);
    // ... and goes on serving everyone else.
    EXPECT_EQ(d.velmar({"status"}).exitCode, 0) << c.what;
  }
}

TEST(DesktopScenario, SwitchTitleLongerThanItsFieldIsCut) {
  Desktop d;
  ASSERT_NE(WinInitialize(0), 0u);
  SWCNTRL sw{};
  std::memset(sw.szSwtitle, 'T', sizeof sw.szSwtitle);  // not even terminated
  HSWITCH h = WinAddSwitchEntry(&sw);
  ASSERT_NE(h, 0u);
  SWCNTRL back{};
  ASSERT_EQ(WinQuerySwitchEntry(h, &back), NO_ERROR);
  EXPECT_EQ(std::strlen(back.szSwtitle), sizeof back.szSwtitle - 1);

  // A block too small for even one entry gets only the count.
  struct {
    ULONG count;
    BYTE room[50];
  } tiny{};
  EXPECT_EQ(WinQuerySwitchList(0, reinterpret_cast<PSWBLOCK>(&tiny), sizeof tiny), 0u);
  EXPECT_EQ(WinQuerySwitchList(0, nullptr, 0), 2u);
}
