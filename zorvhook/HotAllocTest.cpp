// The matching path allocates nothing: every heap allocation of this
// program is counted while the hook runs 10,000 times on each path that
// performs no action, and on a bound key whose action has nothing to do,
// which keeps its decision in the last keys.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "HookTestDesk.h"
#include "LASTKEYS.H"
#include "SESSACT.H"
#include "ZORVHOOK.H"

// The C library's own entry points. The replacements below must call these, since calling malloc
// from malloc would recurse without end.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {
std::atomic<long> cAllocations{0};
// Per thread, so allocations made by other threads during a measurement are not counted.
thread_local bool fCounting = false;
void Count() {
  if (fCounting) cAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" void* malloc(size_t cb) {
  Count();
  return __libc_malloc(cb);
}
extern "C" void* calloc(size_t n, size_t cb) {
  Count();
  return __libc_calloc(n, cb);
}
extern "C" void* realloc(void* pv, size_t cb) {
  Count();
  return __libc_realloc(pv, cb);
}
extern "C" void free(void* pv) { __libc_free(pv); }

void* operator new(size_t cb) {
  Count();
  // Bypasses the replaced malloc so that one new counts once, not twice. A request for 0 bytes
  // becomes 1, so a null result can only mean failure.
  void* pv = __libc_malloc(cb ? cb : 1);
  if (!pv) throw std::bad_alloc();
  return pv;
}
void* operator new[](size_t cb) { return operator new(cb); }
void operator delete(void* pv) noexcept { __libc_free(pv); }
void operator delete[](void* pv) noexcept { __libc_free(pv); }
void operator delete(void* pv, size_t) noexcept { __libc_free(pv); }
void operator delete[](void* pv, size_t) noexcept { __libc_free(pv); }

namespace {

using namespace hooktest;

long AllocationsDuring(const QMSG& qmsgTemplate, int cCalls, BOOL fSwallowed = FALSE) {
  cAllocations = 0;
  fCounting = true;
  int cOther = 0;
  for (int i = 0; i < cCalls; i++) {
    QMSG qmsg = qmsgTemplate;
    cOther += HotKeyHook(Hab(), &qmsg, PM_REMOVE) != fSwallowed;
  }
  fCounting = false;
  EXPECT_EQ(cOther, 0);
  return cAllocations.load();
}

TEST(HookAllocations, TheCounterSeesAllocations) {
  cAllocations = 0;
  fCounting = true;
  // One malloc and one new make 2. Without this check, a counter that is never reached would let
  // the next test pass with 0.
  void* pv = std::malloc(16);
  int* pi = new int(3);
  fCounting = false;
  std::free(pv);
  delete pi;
  EXPECT_EQ(cAllocations.load(), 2);
}

TEST(HookAllocations, NoPathWithoutAnActionAllocates) {
  ResetDesk();
  Bind("ctrl-f6", 44);  // beyond the last action code
  // The first call maps the store, the first bound key the last keys.
  for (PCSZ pszKey : {"ctrl-f5", "ctrl-f6"}) {
    QMSG qmsgWarm = KeyDown(pszKey);
    HotKeyHook(Hab(), &qmsgWarm, PM_REMOVE);
  }

  struct Case {
    const char* what;
    QMSG qmsg;
  };
  const Case cases[] = {
      {"not a WM_CHAR", CharMsg(0x3F, KC_CTRL, VK_F5, WM_MOUSEMOVE)},
      {"key-up", CharMsg(0x3F, KC_CTRL | KC_KEYUP, VK_F5)},
      {"lone shift", CharMsg(0x2A, KC_SHIFT, VK_SHIFT)},
      {"lone left ctrl", CharMsg(0x1D, KC_CTRL, VK_CTRL)},
      {"unbound key at index 440", KeyDown("shift-ctrl-pause")},
      {"code in no entry", CharMsg(0x1E, KC_ALT | KC_SHIFT)},
      {"action code above 43", KeyDown("ctrl-f6")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AllocationsDuring(c.qmsg, 10000), 0) << c.what;
  }
}

TEST(HookAllocations, KeepingABoundKeysDecisionAllocatesNothing) {
  ResetDesk();  // no main window published: the show request goes nowhere
  QMSG qmsgWarm = KeyDown("shift-ctrl-0");
  HotKeyHook(Hab(), &qmsgWarm, PM_REMOVE);
  LASTKEY alk[LK_ENTRIES];
  ULONG cBefore = ReadLastKeys(alk);
  ULONG nBefore = cBefore ? alk[cBefore - 1].ulNumber : 0;

  EXPECT_EQ(AllocationsDuring(KeyDown("shift-ctrl-0"), 10000, TRUE), 0);
  ULONG c = ReadLastKeys(alk);
  ASSERT_EQ(c, (ULONG)LK_ENTRIES);
  EXPECT_EQ(alk[c - 1].ulNumber, nBefore + 10000) << "every press was kept";
  EXPECT_EQ(alk[c - 1].usResult, HD_NOMAIN);
}

}  // namespace
