// The last keys: a ring of the hook's last decisions in named shared memory.
#include "LASTKEYS.H"

#include <atomic>
#include <cstring>

namespace {

PID pidSelf = 0;
CHAR szProgramSelf[LK_PROGRAM] = "";

// What every entry this process writes carries: its process and program.
// DosGetInfoBlocks and the first DosGetDateTime may allocate; they run here,
// with the mapping, and never again on the hook's path.
void LearnSelf() {
  PTIB ptib = 0;
  PPIB ppib = 0;
  if (DosGetInfoBlocks(&ptib, &ppib) == NO_ERROR && ppib != 0) {
    pidSelf = ppib->pib_ulpid;
    PCSZ pszName = ppib->pib_pchcmd != 0 ? ppib->pib_pchcmd : "";
    PCSZ pszLast = std::strrchr(pszName, '\\');
    std::strncpy(szProgramSelf, pszLast != 0 ? pszLast + 1 : pszName, LK_PROGRAM - 1);
  }
  DATETIME dt;
  DosGetDateTime(&dt);
}

LASTKEYS* MapLastKeys() {
  PVOID pv = 0;
  APIRET rc = DosAllocSharedMem(&pv, LK_SHAREMEM, sizeof(LASTKEYS), PAG_COMMIT | PAG_READ | PAG_WRITE);
  if (rc == ERROR_ALREADY_EXISTS) {
    rc = DosGetNamedSharedMem(&pv, LK_SHAREMEM, PAG_READ | PAG_WRITE);
  }
  if (rc != NO_ERROR) {
    return 0;
  }
  LearnSelf();
  return static_cast<LASTKEYS*>(pv);
}

std::atomic_ref<ULONG> Number(LASTKEY* plk) {
  return std::atomic_ref<ULONG>(plk->ulNumber);
}

// Everything of an entry behind its number, a ULONG at a time.
void CopyBody(LASTKEY* plkTo, const LASTKEY* plkFrom, bool fIntoRing) {
  ULONG* pulTo = reinterpret_cast<ULONG*>(plkTo);
  const ULONG* pulFrom = reinterpret_cast<const ULONG*>(plkFrom);
  for (ULONG i = 1; i < sizeof(LASTKEY) / sizeof(ULONG); i++) {
    if (fIntoRing) {
      StoreSetULong(pulTo + i, pulFrom[i]);
    } else {
      pulTo[i] = StoreGetULong(pulFrom + i);
    }
  }
}

}  // namespace

LASTKEYS* HotLastKeys(void) {
  static LASTKEYS* const pRing = MapLastKeys();
  return pRing;
}

void RecordLastKey(LASTKEY* plk) {
  LASTKEYS* pRing = HotLastKeys();
  if (pRing == 0) {
    return;
  }
  DosGetDateTime(&plk->dt);
  plk->pid = pidSelf;
  std::memcpy(plk->szProgram, szProgramSelf, LK_PROGRAM);
  ULONG n = std::atomic_ref<ULONG>(pRing->cDecisions).fetch_add(1, std::memory_order_relaxed) + 1;
  LASTKEY* pEntry = &pRing->alk[(n - 1) % LK_ENTRIES];
  Number(pEntry).store(0, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  CopyBody(pEntry, plk, true);
  Number(pEntry).store(n, std::memory_order_release);
}

ULONG ReadLastKeys(LASTKEY alk[LK_ENTRIES]) {
  PVOID pv = 0;
  if (DosGetNamedSharedMem(&pv, LK_SHAREMEM, PAG_READ) != NO_ERROR) {
    return 0;
  }
  LASTKEYS* pRing = static_cast<LASTKEYS*>(pv);
  ULONG cDecisions = std::atomic_ref<ULONG>(pRing->cDecisions).load(std::memory_order_acquire);
  ULONG nFirst = cDecisions > LK_ENTRIES ? cDecisions - LK_ENTRIES + 1 : 1;
  ULONG c = 0;
  for (ULONG n = nFirst; n <= cDecisions; n++) {
    LASTKEY* pEntry = &pRing->alk[(n - 1) % LK_ENTRIES];
    if (Number(pEntry).load(std::memory_order_acquire) != n) {
      continue;  // being written, or already taken by a later decision
    }
    CopyBody(&alk[c], pEntry, false);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (Number(pEntry).load(std::memory_order_relaxed) != n) {
      continue;
    }
    alk[c].ulNumber = n;
    c++;
  }
  DosFreeMem(pv);
  return c;
}
