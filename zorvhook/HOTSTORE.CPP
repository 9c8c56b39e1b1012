// The key-binding store: its initial image, the key table it is built from,
// the one desktop-wide instance and the relaxed accessors of its fields.
#include "HOTSTORE.H"

#include <cstring>

#include "velmar/module_data.h"

namespace {

struct KEYDEF {
  USHORT usCode;
  PCSZ pszName;
};

// One list, KEYTABLE.DEF, gives every entry its code and its name.
constexpr KEYDEF akdTable[HK_KEYCOUNT] = {
#define HOTKEY(i, code, name) {code, name},
#include "KEYTABLE.DEF"
#undef HOTKEY
};

// The list's own index column must count 0, 1, 2, ... so that a line
// dropped or moved is a compile error, not a shifted binding.
constexpr bool IndexColumnInOrder() {
  LONG lExpect = 0;
  bool fOk = true;
#define HOTKEY(i, code, name) fOk = fOk && (i) == lExpect++;
#include "KEYTABLE.DEF"
#undef HOTKEY
  return fOk && lExpect == HK_KEYCOUNT;
}
static_assert(IndexColumnInOrder(), "KEYTABLE.DEF lists indices 0 to 440 in order");

constexpr HotKeyStore MakeInitialImage() {
  HotKeyStore hks{};
  for (LONG i = 0; i < HK_KEYCOUNT; i++) {
    hks.keycodes[i] = akdTable[i].usCode;
  }
  hks.defs[HK_INDEX_SHOWMAIN] = 1;  // "shift-ctrl-0": make the main window visible
  return hks;
}

// This process's own copy, used only when no desktop can be reached.
constinit HotKeyStore hksLocal = MakeInitialImage();

HotKeyStore* MapStore() {
  void* pv = VelmarModuleSharedData("ZORVHOOK", &hksInitial, sizeof(HotKeyStore));
  if (pv == 0) {
    return &hksLocal;
  }
  return static_cast<HotKeyStore*>(pv);
}

}  // namespace

constinit const HotKeyStore hksInitial = MakeInitialImage();

HotKeyStore* HotStore(void) {
  static HotKeyStore* const pStore = MapStore();
  return pStore;
}

BOOL HotReadStore(HotKeyStore* pCopy) {
  HotKeyStore* pStore = HotStore();
  StoreCopyOut(pCopy, pStore, sizeof(HotKeyStore));
  return pStore != &hksLocal;
}

ULONG StoreGetTitle(const CHAR* pchSlot, ULONG cbSlot, PCHAR pszOut, ULONG cbOut) {
  if (cbOut == 0) {
    return 0;
  }
  ULONG cchMax = cbSlot - 1;
  if (cchMax > cbOut - 1) {
    cchMax = cbOut - 1;
  }
  ULONG cch = 0;
  while (cch < cchMax) {
    CHAR ch = StoreGetChar(pchSlot + cch);
    if (ch == 0) {
      break;
    }
    pszOut[cch++] = ch;
  }
  pszOut[cch] = 0;
  return cch;
}

void StoreSetTitle(CHAR* pchSlot, PCSZ pszTitle) {
  ULONG cch = 0;
  if (pszTitle != 0) {
    while (cch < HK_MAXTITLE && pszTitle[cch] != 0) {
      StoreSetChar(pchSlot + cch, pszTitle[cch]);
      cch++;
    }
  }
  for (; cch < HK_TITLESLOT; cch++) {
    StoreSetChar(pchSlot + cch, 0);
  }
}

void StoreCopyIn(void* pvStore, const void* pvFrom, ULONG cb) {
  CHAR* pchTo = static_cast<CHAR*>(pvStore);
  const CHAR* pchFrom = static_cast<const CHAR*>(pvFrom);
  for (ULONG i = 0; i < cb; i++) {
    StoreSetChar(pchTo + i, pchFrom[i]);
  }
}

void StoreCopyInEntries(SWENTRY* pswStore, const SWENTRY* pswFrom, ULONG cEntries) {
  // An entry is ULONGs and a title of whole ULONGs; each ULONG written at
  // once still writes each of its bytes whole for a reader of single bytes.
  static_assert(sizeof(SWENTRY) % sizeof(ULONG) == 0 && alignof(SWENTRY) >= alignof(ULONG),
                "an entry is copied a ULONG at a time");
  ULONG* pulTo = reinterpret_cast<ULONG*>(pswStore);
  const CHAR* pchFrom = reinterpret_cast<const CHAR*>(pswFrom);
  ULONG cul = cEntries * (sizeof(SWENTRY) / sizeof(ULONG));
  for (ULONG i = 0; i < cul; i++) {
    ULONG ul;
    std::memcpy(&ul, pchFrom + i * sizeof(ULONG), sizeof ul);
    StoreSetULong(pulTo + i, ul);
  }
}

void StoreCopyOut(void* pvTo, const void* pvStore, ULONG cb) {
  CHAR* pchTo = static_cast<CHAR*>(pvTo);
  const CHAR* pchFrom = static_cast<const CHAR*>(pvStore);
  for (ULONG i = 0; i < cb; i++) {
    pchTo[i] = StoreGetChar(pchFrom + i);
  }
}

LONG KeyIndexFromName(PCSZ pszName) {
  if (pszName == 0) {
    return -1;
  }
  for (LONG i = 0; i < HK_KEYCOUNT; i++) {
    if (std::strcmp(akdTable[i].pszName, pszName) == 0) {
      return i;
    }
  }
  return -1;
}

PCSZ KeyNameFromIndex(LONG i) {
  if (i < 0 || i >= HK_KEYCOUNT) {
    return 0;
  }
  return akdTable[i].pszName;
}
