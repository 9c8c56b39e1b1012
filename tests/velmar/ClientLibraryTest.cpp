// The client library's calls, made by the test itself as a program of a
// private desktop (with second processes where the call crosses one).
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "velmar.h"

using scenario::Desktop;

namespace {

// Each test starts a private desktop and checks what the client calls return, with PROBE.EXE as
// the second process where one must take part. Where a test needs windows, Program gives it a
// queue and frames whose clients run RecordingProc; that notes activations and focus changes in
// globals, read once pump has dispatched what arrived. Desktop is declared before Program, so the
// queue is destroyed while the desktop still exists. Nothing here clears the globals, so a
// comparison of a whole list counts on no earlier records in the same process.
struct Activation {
  HWND client;
  ULONG active;
  HWND frame;
  bool operator==(const Activation&) const = default;
};
std::vector<Activation> gActivations;
// Takes the low word of WM_SETFOCUS's mp2: 1 when the window gains the focus, 0 when it loses it.
std::vector<ULONG> gFocusChanges;

// Recording does not consume a message: activation and focus changes still go on to
// WinDefWindowProc. Only WM_USER is answered here, with twice mp1, so a sender can tell that this
// procedure ran. The lists have no lock, so windows of this class must stay in one thread while
// they are recorded.
MRESULT EXPENTRY RecordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_ACTIVATE) gActivations.push_back({hwnd, SHORT1FROMMP(mp1), HWNDFROMMP(mp2)});
  if (msg == WM_SETFOCUS) gFocusChanges.push_back(SHORT1FROMMP(mp2));
  if (msg == WM_USER) return MRFROMLONG(LONGFROMMP(mp1) * 2);
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Dispatches what has arrived until nothing more comes for a moment.
void pump(HAB hab, const Desktop& d, std::function<bool()> until) {
  // Each round empties the queue before it asks `until`, so the condition sees the effect of
  // everything that has arrived. The result of the wait is dropped: a condition that is never met
  // shows only in the checks the caller makes afterwards.
  d.waitUntil([&] {
    QMSG q;
    while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
    return until();
  });
}

struct Program {
  // Initialized in declaration order: the queue needs the anchor block, and windows need the
  // queue, so keep hab before hmq.
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  Program() { WinRegisterClass(hab, "Recording", RecordingProc, 0, 0); }
  // A program with a queue holds a shutting-down desktop up until it lets go.
  ~Program() {
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }
  // The frame is created without WS_VISIBLE, so a test shows it itself. The client's handle comes
  // back through `client`, and FCF_SHELLPOSITION leaves position and size to the system.
  HWND frame(const char* title, HWND* client) {
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_SHELLPOSITION;
    return WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "Recording", title, 0, 0, 1, client);
  }
};

}  // namespace

TEST(ClientLibrary, ActivateSendsWmActivateOnEveryChangeToFrameAndClient) {
  Desktop d;
  Program p;
  HWND ca = 0, cb = 0;
  HWND a = p.frame("A", &ca);
  HWND b = p.frame("B", &cb);
  ASSERT_TRUE(a && b && ca && cb);
  WinShowWindow(a, TRUE);
  WinShowWindow(b, TRUE);
  ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, a));
  ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, b));
  ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, a));
  pump(p.hab, d, [] { return gActivations.size() >= 5; });
  // The first activation gives one message, as no frame of this program was active before; each of
  // the two switches gives two, the loser's 0 before the winner's 1. That makes 1 + 2 + 2 = 5, the
  // count the pump waits for.
  std::vector<Activation> want = {{ca, 1, a}, {ca, 0, a}, {cb, 1, b}, {cb, 0, b}, {ca, 1, a}};
  EXPECT_EQ(gActivations, want);
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), a);
  // Activation gives the focus to the frame's client.
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), ca);
  EXPECT_FALSE(gFocusChanges.empty());
}

TEST(ClientLibrary, HidingOrMinimizingTheActiveWindowActivatesTheNext) {
  Desktop d;
  Program p;
  HWND ca, cb;
  HWND a = p.frame("A", &ca);
  HWND b = p.frame("B", &cb);
  // Without SWP_MOVE and SWP_SIZE the zero coordinates are ignored. Showing b second puts it above
  // a, which the QW_NEXT and QW_PREV checks rely on.
  WinSetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER);
  WinSetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER);
  EXPECT_EQ(WinQueryWindow(b, QW_NEXT), a);
  EXPECT_EQ(WinQueryWindow(a, QW_PREV), b);
  ASSERT_EQ(WinQueryActiveWindow(HWND_DESKTOP), b);
  WinShowWindow(b, FALSE);
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), a);
  WinSetWindowPos(a, 0, 0, 0, 0, 0, SWP_MINIMIZE);
  // Nothing but the desktop's own window is left to take it.
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), d.hwndOf("Desktop"));
}

TEST(ClientLibrary, RestoreWordsDecideWhereARestoreReturns) {
  Desktop d;
  Program p;
  HWND c;
  HWND f = p.frame("F", &c);
  WinSetWindowPos(f, HWND_TOP, 10, 20, 300, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW);
  SWP swp;
  ASSERT_TRUE(WinQueryWindowPos(f, &swp));
  EXPECT_EQ(swp.fl & (SWP_RESTORE | SWP_SHOW), static_cast<ULONG>(SWP_RESTORE | SWP_SHOW));
  EXPECT_EQ(swp.cx, 300);
  WinSetWindowPos(f, 0, 0, 0, 0, 0, SWP_MINIMIZE);
  ASSERT_TRUE(WinQueryWindowPos(f, &swp));
  EXPECT_TRUE(swp.fl & SWP_MINIMIZE);
  EXPECT_EQ(WinQueryWindowUShort(f, QWS_CXRESTORE), 300);
  // Values unlike the 300 by 200 set above, so the restore below can only get 222 by 244 from
  // these words. The position words are left alone, so x is still 10.
  ASSERT_TRUE(WinSetWindowUShort(f, QWS_CXRESTORE, 222));
  ASSERT_TRUE(WinSetWindowUShort(f, QWS_CYRESTORE, 244));
  WinSetWindowPos(f, 0, 0, 0, 0, 0, SWP_RESTORE);
  ASSERT_TRUE(WinQueryWindowPos(f, &swp));
  EXPECT_EQ(swp.cx, 222);
  EXPECT_EQ(swp.cy, 244);
  EXPECT_EQ(swp.x, 10);
  // The client follows its frame.
  SWP client;
  ASSERT_TRUE(WinQueryWindowPos(c, &client));
  // The sizing border takes a little of the frame's 222, so the client must be between 201 and 221
  // wide.
  EXPECT_LT(client.cx, 222);
  EXPECT_GT(client.cx, 200);
  WinSetWindowPos(f, 0, 0, 0, 0, 0, SWP_MAXIMIZE);
  ASSERT_TRUE(WinQueryWindowPos(f, &swp));
  EXPECT_EQ(swp.cx, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN));
}

TEST(ClientLibrary, WindowWordsTextAndProcess) {
  Desktop d;
  Program p;
  HWND c;
  HWND f = p.frame("Words", &c);
  int value = 7;
  ASSERT_TRUE(WinSetWindowPtr(c, QWL_USER, &value));
  EXPECT_EQ(WinQueryWindowPtr(c, QWL_USER), &value);
  // Room for three characters and the terminator: "Words" is cut to "Wor", and the returned length
  // leaves the terminator out.
  char buf[4];
  EXPECT_EQ(WinQueryWindowText(f, sizeof buf, buf), 3);
  EXPECT_STREQ(buf, "Wor");
  ASSERT_TRUE(WinSetWindowText(f, "New title"));
  char full[64];
  WinQueryWindowText(f, sizeof full, full);
  EXPECT_STREQ(full, "New title");
  // Set by another program: this one reads the new text, not the one it set.
  ASSERT_EQ(d.velmar({"run", "--exit-code", "PROBE.EXE", "set-text", std::to_string(f), "Renamed elsewhere"}).exitCode,
            0);
  WinQueryWindowText(f, sizeof full, full);
  EXPECT_STREQ(full, "Renamed elsewhere");
  EXPECT_EQ(WinQueryWindowTextLength(f), 17);
  ASSERT_TRUE(WinSetWindowText(f, "Mine again"));
  WinQueryWindowText(f, sizeof full, full);
  EXPECT_STREQ(full, "Mine again");
  PID pid = 0;
  TID tid = 0;
  ASSERT_TRUE(WinQueryWindowProcess(f, &pid, &tid));
  EXPECT_EQ(pid, static_cast<PID>(::getpid()));
  EXPECT_EQ(WinWindowFromID(f, FID_CLIENT), c);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXBORDER), 1);
  ULONG info[2] = {};
  ASSERT_EQ(DosQuerySysInfo(QSV_MAX_PATH_LENGTH, QSV_MAX_PATH_LENGTH, info, sizeof info), NO_ERROR);
  EXPECT_EQ(info[0], 260u);
  ASSERT_EQ(DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, info, sizeof info), NO_ERROR);
  EXPECT_EQ(info[0], 3u);  // C:
}

TEST(ClientLibrary, SendFromAnotherThreadRunsInTheWindowsThread) {
  Desktop d;
  Program p;
  HWND c;
  p.frame("S", &c);
  std::atomic<std::uintptr_t> fromQueueless{0}, fromQueued{0};
  std::thread noQueue([&] { fromQueueless = reinterpret_cast<std::uintptr_t>(WinSendMsg(c, WM_USER, MPFROMLONG(21), 0)); });
  std::thread withQueue([&] {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    fromQueued = reinterpret_cast<std::uintptr_t>(WinSendMsg(c, WM_USER, MPFROMLONG(50), 0));
    WinDestroyMsgQueue(hmq);
  });
  // The window belongs to this thread, so both sends wait until it takes messages here. Joining
  // the threads before pumping would wait forever. The answers are 21 * 2 = 42 and 50 * 2 = 100.
  pump(p.hab, d, [&] { return fromQueueless == 42 && fromQueued == 100; });
  noQueue.join();
  withQueue.join();
  EXPECT_EQ(fromQueueless, 42u);
  EXPECT_EQ(fromQueued, 100u);
}

namespace {
std::atomic<ULONG> gThreadParam{0};
void APIENTRY ThreadBody(ULONG param) { gThreadParam = param; }
}  // namespace

// A library loaded by name is found however the folders and the settings
// changed since the last look: one put into a folder of the module path
// after a look that failed, and one in a folder the settings name only
// afterwards, on a machine whose folders had not changed for a while.
TEST(ClientLibrary, AModuleThatComesLaterIsFound) {
  namespace fs = std::filesystem;
  Desktop d;
  ASSERT_NE(WinInitialize(0), 0u);
  const fs::path settings = d.prefix() / "settings.ini";
  const fs::path dll = d.prefix() / "drives" / "c" / "VELMAR" / "APPS" / "DLL";
  const fs::path more = d.prefix() / "drives" / "c" / "MORE";
  ASSERT_TRUE(fs::is_directory(dll));
  fs::create_directories(more);
  const auto anHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // With old times on all three, a later change to any of them stands out.
  for (const fs::path& p : {settings, dll, more}) fs::last_write_time(p, anHourAgo);

  char failed[16] = "";
  HMODULE hmod = 0;
  EXPECT_EQ(DosLoadModule(failed, sizeof failed, "LATER", &hmod), ERROR_MOD_NOT_FOUND);
  // Asked again so that a failure remembered from the first look is covered too.
  EXPECT_EQ(DosLoadModule(failed, sizeof failed, "LATER", &hmod), ERROR_MOD_NOT_FOUND);
  // The copy is in lower case while the load asks for LATER, so the match must ignore case.
  fs::copy_file(Desktop::binDir() / "TESTHOOK.DLL", dll / "later.dll");
  ASSERT_EQ(DosLoadModule(failed, sizeof failed, "LATER", &hmod), NO_ERROR);
  EXPECT_EQ(DosFreeModule(hmod), NO_ERROR);

  fs::copy_file(Desktop::binDir() / "TESTHOOK.DLL", more / "ELSEWHERE.DLL");
  // Sets back the time the copy has just changed, so only the settings can tell that the module is
  // now to be found.
  fs::last_write_time(more, anHourAgo);
  EXPECT_EQ(DosLoadModule(failed, sizeof failed, "ELSEWHERE", &hmod), ERROR_MOD_NOT_FOUND);
  std::stringstream text;
  text << std::ifstream(settings).rdbuf();
  std::string changed = text.str();
  const std::string line = "module_path = C:\\VELMAR\\APPS\\DLL;C:\\VELMAR\\DLL";
  auto at = changed.find(line);
  ASSERT_NE(at, std::string::npos);
  changed.replace(at, line.size(), "module_path = C:\\MORE");
  // The temporary stream is closed at the end of this statement, so the whole file is written
  // before the next load reads it.
  std::ofstream(settings, std::ios::trunc) << changed;
  ASSERT_EQ(DosLoadModule(failed, sizeof failed, "ELSEWHERE", &hmod), NO_ERROR);
  EXPECT_EQ(DosFreeModule(hmod), NO_ERROR);
}

TEST(ClientLibrary, ThreadsModulesAndSharedMemory) {
  Desktop d;
  ASSERT_NE(WinInitialize(0), 0u);
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, ThreadBody, 77, 0, 4096), NO_ERROR);
  // Thread 1 is the program's first thread, so a new one has a higher number.
  EXPECT_GT(tid, 1u);
  EXPECT_TRUE(d.waitUntil([] { return gThreadParam == 77; }));

  HMODULE hmod = 0;
  // Asks only for modules already loaded; it does not load one, so TESTHOOK is not found until
  // DosLoadModule below.
  EXPECT_EQ(DosQueryModuleHandle("TESTHOOK", &hmod), ERROR_MOD_NOT_FOUND);
  char failed[16] = "";
  EXPECT_EQ(DosLoadModule(failed, sizeof failed, "NOSUCHMODULE", &hmod), ERROR_MOD_NOT_FOUND);
  EXPECT_STREQ(failed, "NOSUCHMODULE");
  ASSERT_EQ(DosLoadModule(failed, sizeof failed, "TESTHOOK", &hmod), NO_ERROR);
  HMODULE again = 0;
  EXPECT_EQ(DosQueryModuleHandle("testhook.dll", &again), NO_ERROR);
  EXPECT_EQ(again, hmod);
  PFN pfn = nullptr;
  EXPECT_EQ(DosQueryProcAddr(hmod, 0, "PassHook", &pfn), NO_ERROR);
  EXPECT_NE(pfn, nullptr);
  EXPECT_EQ(DosQueryProcAddr(hmod, 0, "NoSuchEntry", &pfn), ERROR_PROC_NOT_FOUND);
  // The handle query above added no use of its own, so this one free matches the one load and the
  // next finds the handle invalid.
  EXPECT_EQ(DosFreeModule(hmod), NO_ERROR);
  EXPECT_EQ(DosFreeModule(hmod), ERROR_INVALID_HANDLE);

  PVOID mem = nullptr;
  ASSERT_EQ(DosAllocSharedMem(&mem, "\\SHAREMEM\\COUNTER", 4096, PAG_READ | PAG_WRITE | PAG_COMMIT), NO_ERROR);
  *static_cast<ULONG*>(mem) = 40;
  PVOID twice = nullptr;
  EXPECT_EQ(DosAllocSharedMem(&twice, "\\SHAREMEM\\COUNTER", 4096, PAG_COMMIT), ERROR_ALREADY_EXISTS);
  d.velmar({"run", "--exit-code", "PROBE.EXE", "shm-add", "\\SHAREMEM\\COUNTER"});
  // The same name in lower case must reach the same memory: 40, plus one from each run, is 42.
  d.velmar({"run", "--exit-code", "PROBE.EXE", "shm-add", "\\sharemem\\counter"});
  // Read as volatile because other processes changed the value, which the compiler cannot see.
  EXPECT_EQ(*static_cast<volatile ULONG*>(mem), 42u);
  EXPECT_EQ(DosFreeMem(mem), NO_ERROR);
  EXPECT_EQ(DosFreeMem(mem), ERROR_INVALID_PARAMETER);
}
