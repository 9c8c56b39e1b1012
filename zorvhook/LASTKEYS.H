// The last keys: the hook's last 32 hot-key decisions, kept in a named
// shared memory of their own beside the store, so that `zorvbind explain
// --last` can tell what each bound key did and why. Nothing of it is ever
// written to the profile, and the store's layout does not change for it.
//
// Any process in which the hook decides writes here, at any moment, without
// a lock: a decision takes the next number from a counter, writes its entry
// (number n goes to entry (n - 1) % 32) and stamps the entry with n last. A
// reader takes an entry only when its stamp is the number it expects both
// before and after copying it, so an entry half written or overwritten while
// it was read is left out rather than shown torn.
#pragma once

#include <cstddef>

#include "HOTSTORE.H"

#define LK_ENTRIES 32    // decisions kept
#define LK_PROGRAM 16    // bytes of a program's name ("SAMPLE.EXE")
#define LK_SHAREMEM "\\SHAREMEM\\ZORVHOOK\\LASTKEYS"

typedef struct _LASTKEY {
  ULONG ulNumber;              // the decision's number, from 1; 0 while written or never
  DATETIME dt;                 // when the hook decided
  PID pid;                     // the process whose thread took the key
  CHAR szProgram[LK_PROGRAM];  // and its program
  USHORT usKeyCode;
  USHORT usKeyIndex;           // in the key table
  USHORT usAction;             // the action code bound
  USHORT usResult;             // what the action decided (HD_ of SESSACT.H)
  ULONG fSwallowed;            // TRUE: the program never received the key
  LONG lSlot;                  // the ring slot last tried, or -1
  ULONG cApplied;              // windows a ring or all-windows command went to
  CHAR szStored[HK_TITLESLOT];    // the stored title compared last, normal form
  CHAR szWindow[MAXNAMEL + 4];    // the window switched to, or the first match refused
} LASTKEY;

typedef struct _LASTKEYS {
  ULONG cDecisions;  // decisions made so far; the next one is number cDecisions + 1
  LASTKEY alk[LK_ENTRIES];
} LASTKEYS;

static_assert(sizeof(LASTKEY) % sizeof(ULONG) == 0 && offsetof(LASTKEY, szStored) % sizeof(ULONG) == 0 &&
                  offsetof(LASTKEY, szWindow) % sizeof(ULONG) == 0 && sizeof(DATETIME) % sizeof(ULONG) == 0,
              "an entry is written and read a ULONG at a time");

// The desktop's last keys, created by the first process that asks; 0 when
// no desktop can be reached. Each process holds them from its first call on.
LASTKEYS* HotLastKeys(void);

// Keeps a decision, written straight into its entry; its number, time,
// process and program are filled in here, and the titles (either may be 0)
// are cut to their fields. Allocates nothing once HotLastKeys has been
// called in this process.
void RecordLastKey(USHORT usKeyCode, USHORT usKeyIndex, USHORT usAction, USHORT usResult, BOOL fSwallowed,
                   LONG lSlot, ULONG cApplied, const CHAR* pszStored, const CHAR* pszWindow);

// The decisions kept, oldest first, into alk; returns how many. Reads the
// last keys without creating them: 0 when no hook has decided yet.
ULONG ReadLastKeys(LASTKEY alk[LK_ENTRIES]);
