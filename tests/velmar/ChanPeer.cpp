// CHANPEER.EXE: the other end of a channel for the channel scenario tests.
//   record TITLE    two frames, TITLE and "TITLE 2", whose clients record every
//                   private message they take (posted ones from the queue, sent
//                   ones in the window procedure) as "MSG MP1" lines in
//                   run/probe/TITLE, answer kAskPlusOne with mp1 + 1, and on
//                   kHang (sent) record "hang" and never answer; on kMutual
//                   (posted: mp1 a window, mp2 a count) send kAskPlusOne to
//                   that window so often and record "mutual N OK"; on kSendMe
//                   (posted: mp1 a window) post three kNote to it and send it
//                   kBlock; on kDestroy (posted) destroy the frame "TITLE 2"
//   garbage HWND    post a few messages to HWND (so that its program and this
//                   one get a channel), then scribble over the channel's memory
//                   - nonsense entries, then counts that make no sense - ring
//                   every doorbell it holds and end
#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "ChanPeerMessages.h"
#include "prefix/Prefix.h"
#include "protocol/MessageRing.h"
#include "velmar.h"

namespace {

using namespace chanpeer;

FILE* gRecord = nullptr;
HWND gSecond = 0;

void record(const std::string& line) {
  if (!gRecord) return;
  std::fprintf(gRecord, "%s\n", line.c_str());
  std::fflush(gRecord);
}

MRESULT EXPENTRY RecordProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == kAskPlusOne) return MRFROMLONG(LONGFROMMP(mp1) + 1);
  if (msg == kHang) {
    record("hang");
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  if (msg == kMutual) {
    HWND target = LONGFROMMP(mp1);
    ULONG n = LONGFROMMP(mp2), ok = 0;
    for (ULONG i = 0; i < n; ++i)
      if (LONGFROMMR(WinSendMsg(target, kAskPlusOne, MPFROMLONG(i), 0)) == i + 1) ++ok;
    record("mutual " + std::to_string(ok) + (ok == n ? " OK" : " BAD"));
    return nullptr;
  }
  if (msg == kSendMe) {
    HWND target = LONGFROMMP(mp1);
    for (ULONG i = 0; i < 3; ++i) WinPostMsg(target, kNote, MPFROMLONG(i), 0);
    WinSendMsg(target, kBlock, 0, 0);
    return nullptr;
  }
  if (msg == kDestroy) {
    WinDestroyWindow(gSecond);
    return nullptr;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

HWND frame(const std::string& title) {
  ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SHELLPOSITION | FCF_TASKLIST;
  HWND client = 0;
  return WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "ChanPeer", title.c_str(), 0, 0, 1, &client);
}

int runRecord(HAB hab, const std::string& title) {
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  if (auto prefix = velmar::prefix::Prefix::open()) {
    std::filesystem::path dir = prefix->runDir() / "probe";
    std::filesystem::create_directories(dir);
    gRecord = std::fopen((dir / title).c_str(), "w");
  }
  WinRegisterClass(hab, "ChanPeer", RecordProc, 0, 0);
  HWND first = frame(title);
  gSecond = frame(title + " 2");
  if (!first || !gSecond) return 1;
  QMSG q;
  while (WinGetMsg(hab, &q, 0, 0, 0)) {
    if (q.msg >= WM_USER && q.msg != kMutual && q.msg != kSendMe && q.msg != kDestroy)
      record(std::to_string(q.msg) + " " + std::to_string(LONGFROMMP(q.mp1)));
    WinDispatchMsg(hab, &q);
  }
  WinDestroyMsgQueue(hmq);
  return 0;
}

// Every descriptor of this process whose link names `what`.
std::vector<int> descriptorsNaming(const char* what) {
  std::vector<int> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && target.find(what) != std::string::npos) out.push_back(std::atoi(e.path().filename().c_str()));
  }
  return out;
}

int runGarbage(HAB hab, HWND target) {
  namespace rng = velmar::protocol::ring;
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  for (ULONG i = 0; i < rng::kOpenAfter + 1; ++i)
    if (!WinPostMsg(target, WM_USER + 60, MPFROMLONG(i), 0)) return 1;
  auto memories = descriptorsNaming("velmar-channel");
  if (memories.empty()) return 2;
  void* p = ::mmap(nullptr, rng::kSize, PROT_READ | PROT_WRITE, MAP_SHARED, memories.front(), 0);
  if (p == MAP_FAILED) return 3;
  auto* map = static_cast<rng::Layout*>(p);
  // This program asked for the channel: it writes ring 0.
  rng::Direction& d = map->dir[0];
  // Each part once the receiver has taken what came before it.
  auto taken = [&d] {
    for (int i = 0; i < 5000 && d.head.load() != d.tail.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  taken();
  std::mt19937 random(12345);
  std::uint32_t tail = d.tail.load();
  for (int i = 0; i < 200; ++i) {
    rng::Entry e;
    auto* bytes = reinterpret_cast<unsigned char*>(&e);
    for (std::size_t b = 0; b < sizeof e; ++b) bytes[b] = static_cast<unsigned char>(random());
    // Some that look nearly right: known kinds to the target, to no
    // window, answers to sends never made; every fence passed.
    if (i % 4 == 0) e.kind = 1 + i % 3;
    // (What a window does with any message is its own affair: the ones to
    // the target's window carry a private one.)
    if (i % 8 == 0) {
      e.hwnd = target;
      e.msg = WM_USER + 61;
    }
    e.after = 0;
    std::memcpy(static_cast<void*>(&map->entries[0][tail & (rng::kEntries - 1)]), &e, sizeof e);
    d.tail.store(++tail);
  }
  for (int fd : descriptorsNaming("eventfd")) {
    std::uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
  }
  taken();
  // Then counts that make no sense at all.
  d.tail.store(d.head.load() + 5 * rng::kEntries);
  for (int fd : descriptorsNaming("eventfd")) {
    std::uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
  }
  if (auto prefix = velmar::prefix::Prefix::open()) {
    std::filesystem::create_directories(prefix->runDir() / "probe");
    std::ofstream(prefix->runDir() / "probe" / "garbage") << "scribbled\n";
  }
  WinDestroyMsgQueue(hmq);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string verb = argv[1];
  HAB hab = WinInitialize(0);
  if (!hab) return 3;
  if (verb == "record") return runRecord(hab, argv[2]);
  if (verb == "garbage") return runGarbage(hab, static_cast<HWND>(std::strtoul(argv[2], nullptr, 0)));
  return 2;
}
