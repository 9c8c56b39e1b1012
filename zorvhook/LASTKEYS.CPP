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

// Bytes into an entry a ULONG at a time (cb a multiple of four).
void PutBytes(void* pvEntry, const void* pvFrom, ULONG cb) {
  ULONG* pulTo = static_cast<ULONG*>(pvEntry);
  for (ULONG i = 0; i < cb / sizeof(ULONG); i++) {
    ULONG ul;
    std::memcpy(&ul, static_cast<const CHAR*>(pvFrom) + i * sizeof(ULONG), sizeof ul);
    StoreSetULong(pulTo + i, ul);
  }
}

// A title into an entry's field of cb bytes, a ULONG at a time: at most
// cb - 1 of its characters, then zeros to the end of the field. The title
// may be a slot of the store that another process writes meanwhile, so it
// is read a character at a time.
void PutTitle(CHAR* pchField, ULONG cb, const CHAR* pszTitle) {
  ULONG* pulTo = reinterpret_cast<ULONG*>(pchField);
  ULONG iChar = 0;
  bool fEnded = pszTitle == 0;
  for (ULONG i = 0; i < cb / sizeof(ULONG); i++) {
    ULONG ul = 0;
    for (ULONG b = 0; b < sizeof(ULONG) && !fEnded; b++) {
      CHAR ch = iChar < cb - 1 ? StoreGetChar(pszTitle + iChar++) : 0;
      fEnded = ch == 0;
      ul |= (ULONG)(UCHAR)ch << (8 * b);
    }
    StoreSetULong(pulTo + i, ul);
  }
}

// Everything of an entry behind its number, a ULONG at a time.
void CopyOutBody(LASTKEY* plkTo, const LASTKEY* plkFrom) {
  ULONG* pulTo = reinterpret_cast<ULONG*>(plkTo);
  const ULONG* pulFrom = reinterpret_cast<const ULONG*>(plkFrom);
  for (ULONG i = 1; i < sizeof(LASTKEY) / sizeof(ULONG); i++) {
    pulTo[i] = StoreGetULong(pulFrom + i);
  }
}

}  // namespace

LASTKEYS* HotLastKeys(void) {
  static LASTKEYS* const pRing = MapLastKeys();
  return pRing;
}

void RecordLastKey(USHORT usKeyCode, USHORT usKeyIndex, USHORT usAction, USHORT usResult, BOOL fSwallowed,
                   LONG lSlot, ULONG cApplied, const CHAR* pszStored, const CHAR* pszWindow) {
  LASTKEYS* pRing = HotLastKeys();
  if (pRing == 0) {
    return;
  }
  DATETIME dt{};
  DosGetDateTime(&dt);
  ULONG n = std::atomic_ref<ULONG>(pRing->cDecisions).fetch_add(1, std::memory_order_relaxed) + 1;
  LASTKEY* plk = &pRing->alk[(n - 1) % LK_ENTRIES];
  Number(plk).store(0, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  PutBytes(&plk->dt, &dt, sizeof dt);
  StoreSetULong(&plk->pid, pidSelf);
  PutBytes(plk->szProgram, szProgramSelf, LK_PROGRAM);
  StoreSetULong(reinterpret_cast<ULONG*>(&plk->usKeyCode), usKeyCode | (ULONG)usKeyIndex << 16);
  StoreSetULong(reinterpret_cast<ULONG*>(&plk->usAction), usAction | (ULONG)usResult << 16);
  StoreSetULong(&plk->fSwallowed, fSwallowed);
  StoreSetULong(reinterpret_cast<ULONG*>(&plk->lSlot), (ULONG)lSlot);
  StoreSetULong(&plk->cApplied, cApplied);
  PutTitle(plk->szStored, sizeof plk->szStored, pszStored);
  PutTitle(plk->szWindow, sizeof plk->szWindow, pszWindow);
  Number(plk).store(n, std::memory_order_release);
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
    CopyOutBody(&alk[c], pEntry);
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
