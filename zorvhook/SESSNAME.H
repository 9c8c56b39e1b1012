// Session name sources: the titles the keyboard definitions dialog offers in
// its two combo boxes. Combo box 415 gets the titles of the switch list;
// combo box 416 gets the host sessions of the terminal emulator TAVROLIN and
// the window title its windowed program keeps in the profile; an empty toggle
// ring is filled from the host sessions. All of it runs on the main program's
// main thread while the dialog opens, and the emulator's library stays loaded
// until the dialog is dismissed.
#pragma once

#include "HOTSTORE.H"

// The emulator's entry point "HLLAPI" takes four arguments: pointers to the
// function number, the data string, its length and the return code. On the
// emulator's own machine it is a 16-bit routine called through 16:16
// pointers; this host has no 16-bit segments, so the four pointers are plain
// ones of this process and the call is an ordinary one. The three words keep
// their 16 bits, which is what the emulator reads and writes.
typedef VOID(APIENTRY* PFNHLLAPI)(PUSHORT pusFunction, PCHAR pchData, PUSHORT pusLength, PUSHORT pusRc);

#define HLL_QUERYSESSIONS 10
#define HLL_CONNECTPS 1
#define HLL_DISCONNECTPS 2
#define HLL_DESCRIPTOR 12   // bytes of a Query Sessions descriptor
// The most descriptors a 16-bit length word can ask for.
#define HLL_MAXSESSIONS (0xFFFF / HLL_DESCRIPTOR)
#define HLL_PROFILETITLE 32  // bytes read of the profile title "szTit"

// The loaded emulator. A module handle and an entry address mean something
// only in the process that loaded the library, and only the main program's
// main thread uses them, so they are kept in this process's own data rather
// than in the desktop-wide store.
typedef struct _HOTEMU {
  HMODULE emumod;       // TAVROLIN while the dialog is open, else 0
  PFNHLLAPI emuentry;   // its "HLLAPI", or 0
  CHAR emufail[HK_TITLESLOT];  // the name of a module that failed to load
} HOTEMU;

HOTEMU* HotEmu(void);

// The four calls of the emulator's interface that are used.
ULONG HllQuerySessionCount(void);
ULONG HllQuerySessions(ULONG n, PCHAR pchBuffer);
ULONG HllConnect(CHAR chShortName);
ULONG HllDisconnect(CHAR chShortName);

// Opening step 2 of the dialog: loads TAVROLIN and finds "HLLAPI"; a
// failure is silent and leaves no entry point.
VOID LoadEmulator(void);

// Opening step 6: inserts the host titles and the profile title into the
// list of combo box hwndRing, sorted; fills an empty ring from the host
// sessions. Returns the number of host sessions the emulator reported.
ULONG AddHostTitles(HWND hwndRing);

// Opening step 11: inserts the title of every switch-list entry (invisible
// and unswitchable ones too) into the list of combo box hwndSessions,
// sorted. Returns the number of titles inserted.
ULONG AddSwitchTitles(HWND hwndSessions);

// At OK and at Cancel: frees the emulator's library.
VOID FreeEmulator(void);
