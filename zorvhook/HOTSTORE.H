// HotKeyStore: the key-binding store of ZORVHOOK, one record for the whole
// desktop. Every process that loads the library maps the same bytes, so the
// record holds no pointers: fixed arrays, numbers and window-system handles.
//
// Nothing locks the store. The keyboard definitions dialog edits it in place
// while the hook reads it in other processes, and each edit takes effect from
// the next keystroke on. To keep that well defined, every field that someone
// may write while another reads it is read and written through the Store*
// helpers below (relaxed atomic accesses on the plain fields). `keycodes` is
// the exception: it is initial data that nothing ever writes.
#pragma once

#include <atomic>

#include "velmar.h"

#define HK_KEYCOUNT 441     // entries of the key table
#define HK_MAXACTION 43     // highest valid action code
#define HK_SESSIONS 32      // session definitions, action codes 12 to 43
#define HK_RINGSLOTS 32     // slots of the toggle ring
#define HK_FLAGCOUNT 33     // sessflag/exacflag: 0 the ring, 1 + k definition k
#define HK_TITLESLOT 84     // bytes of a title slot
#define HK_MAXTITLE 83      // characters a title slot holds at most
#define HK_SWLISTMAX 256    // switch entries the snapshot holds at most
#define HK_DIALOGAREA 2048  // bytes kept for the configuration dialogs' fields

// Index of "shift-ctrl-0", bound to "Make Zorvank/2 Visible" from the start.
#define HK_INDEX_SHOWMAIN 339

// A switch-list snapshot in the window system's own layout: a count followed
// by the entries, exactly what WinQuerySwitchList fills.
typedef struct _HOTSWLIST {
  ULONG cswentry;
  SWENTRY aswentry[HK_SWLISTMAX];
} HOTSWLIST;

typedef struct _HOTKEYSTORE {
  // Key table (constant).
  USHORT keycodes[HK_KEYCOUNT];

  // Bindings, persisted under the profile keys of the same names.
  USHORT defs[HK_KEYCOUNT];
  CHAR sessname[HK_SESSIONS][HK_TITLESLOT];
  USHORT sessflag[HK_FLAGCOUNT];
  USHORT exacflag[HK_FLAGCOUNT];
  CHAR togname[HK_RINGSLOTS][HK_TITLESLOT];
  ULONG skipflag;

  // Published by HotSetHwnd; never persisted.
  HWND hwndMain;
  HAB habMain;
  HMODULE hmodLib;

  // Working areas of the session actions; never persisted.
  HOTSWLIST swlist;
  SWCNTRL actentry;
  CHAR acttitle[HK_TITLESLOT];
  CHAR rettitle[HK_TITLESLOT];

  // The configuration dialogs' own fields live here, at the end, so that the
  // hot-key core's layout does not move when they are added.
  BYTE abDialogArea[HK_DIALOGAREA];
} HotKeyStore;

static_assert(sizeof(HOTSWLIST) == 4 + 100 * HK_SWLISTMAX, "the snapshot has the window system's layout");
static_assert(alignof(HotKeyStore) == 4, "the store holds no pointers");

// The store of this desktop. The first call maps the desktop-wide record
// (created from the initial image by the first process of the desktop); with
// no desktop to reach it falls back to a copy private to this process.
HotKeyStore* HotStore(void);

// Copies the desktop's store into *pCopy, one relaxed read at a time: how a
// program other than the hook and the dialogs (zorvbind explain, a bridge to
// the host's keys) reads the bindings. FALSE when no desktop could be reached
// and *pCopy holds this process's own copy.
BOOL HotReadStore(HotKeyStore* pCopy);

// The initial image: zero except `keycodes` and the initial `defs`.
extern const HotKeyStore hksInitial;

// ---- Relaxed access to the shared fields ------------------------------------

inline USHORT StoreGetUShort(const USHORT* pus) {
  return std::atomic_ref<USHORT>(*const_cast<USHORT*>(pus)).load(std::memory_order_relaxed);
}
inline void StoreSetUShort(USHORT* pus, USHORT us) {
  std::atomic_ref<USHORT>(*pus).store(us, std::memory_order_relaxed);
}
inline ULONG StoreGetULong(const ULONG* pul) {
  return std::atomic_ref<ULONG>(*const_cast<ULONG*>(pul)).load(std::memory_order_relaxed);
}
inline void StoreSetULong(ULONG* pul, ULONG ul) {
  std::atomic_ref<ULONG>(*pul).store(ul, std::memory_order_relaxed);
}
inline CHAR StoreGetChar(const CHAR* pch) {
  return std::atomic_ref<CHAR>(*const_cast<CHAR*>(pch)).load(std::memory_order_relaxed);
}
inline void StoreSetChar(CHAR* pch, CHAR ch) {
  std::atomic_ref<CHAR>(*pch).store(ch, std::memory_order_relaxed);
}

// Copies the title in a slot of `cbSlot` bytes into pszOut (cbOut bytes),
// cut to what the slot may hold (cbSlot - 1 characters) and to the buffer,
// always terminated. Returns the length copied.
ULONG StoreGetTitle(const CHAR* pchSlot, ULONG cbSlot, PCHAR pszOut, ULONG cbOut);

// Writes pszTitle into a title slot of HK_TITLESLOT bytes: at most 83
// characters, terminated, the rest of the slot zero-filled.
void StoreSetTitle(CHAR* pchSlot, PCSZ pszTitle);

// Copies `cb` bytes into the store / out of it, one relaxed access per byte.
void StoreCopyIn(void* pvStore, const void* pvFrom, ULONG cb);
// Copies the switch list into the store a ULONG at a time: the hot key
// copies up to HK_SWLISTMAX entries on every press.
void StoreCopyInEntries(SWENTRY* pswStore, const SWENTRY* pswFrom, ULONG cEntries);
void StoreCopyOut(void* pvTo, const void* pvStore, ULONG cb);

// The key table: index of a display name, or -1.
LONG KeyIndexFromName(PCSZ pszName);
// The display name of index i (0 to 440), or 0.
PCSZ KeyNameFromIndex(LONG i);
