// Session actions: what the input hook does to the windows of the desktop.
// They run in whichever process the hook was called in and keep all that
// outlives one call in the store.
#pragma once

#include "HOTSTORE.H"

#define RING_FORWARD 0
#define RING_BACKWARD 1

// ---- What an action decided ----------------------------------------------------
//
// Every operation below can say what it decided, in a HOTDECISION that its
// caller passes (or 0). The hook keeps the outcome in the last keys; `zorvbind
// explain` also takes every step as it happens, and has the operations decide
// without acting, on a copy of the store, so that asking what a key would do
// changes nothing on the desktop. Both run this one code: an explanation is
// the hook's own decision, not a second account of it.

// The outcome (ulResult).
#define HD_NONE 0         // nothing decided yet
#define HD_SWITCHED 1     // switched to the first matching window
#define HD_NOWINDOWS 2    // the switch list is empty
#define HD_NOMATCH 3      // no window title matches (an empty stored title matches none)
#define HD_INVISIBLE 4    // the first match is invisible
#define HD_NOTJUMPABLE 5  // the first match cannot be switched to
#define HD_MINIMIZED 6    // the first match is minimized or hidden, and such windows are skipped
#define HD_APPLIED 7      // a command went to the windows of the ring or to all windows
#define HD_POSTED 8       // a request went to the main window
#define HD_NOMAIN 9       // no main window is published: the request went nowhere
#define HD_LOCKUP 10      // the workstation was locked
#define HD_NOACTION 11    // an action code above the last one: no action

// One step (ulKind).
#define HS_COMPARE 1  // a stored title compared with a window's title; ulResult TRUE if it matched
#define HS_DECIDED 2  // a switch decided; ulResult HD_*, iEntry the first match or -1
#define HS_RINGPOS 3  // where the active window stands in the ring; ulResult the position to try first
#define HS_APPLY 4    // a system command for one window; ulResult TRUE if posted, FALSE if passed over

typedef struct _HOTSTEP {
  ULONG ulKind;
  ULONG ulResult;
  LONG iSlot;           // the ring slot concerned, or -1
  LONG iEntry;          // the switch entry (index in the snapshot), or -1 for the active window
  BOOL fExact;          // HS_COMPARE, HS_DECIDED
  BOOL fSkipMinimized;  // HS_DECIDED
  USHORT usCommand;     // HS_APPLY
  HWND hwnd;            // the window concerned, or 0
  const CHAR* pszStored;  // the stored title as compared, or 0
  const CHAR* pszWindow;  // the window's title as the switch list gives it, or 0
} HOTSTEP;

struct _HOTDECISION;
typedef VOID (*PFNHOTSTEP)(struct _HOTDECISION* pDecision, const HOTSTEP* pStep);

typedef struct _HOTDECISION {
  // Set by the caller; all zero for the hook.
  HotKeyStore* pStore;  // the store decided on; 0 for the desktop's
  BOOL fDecideOnly;     // move, post to and switch to no window; lock nothing
  PCSZ pszAskTitle;     // a window that is not there yet, seen as the last switch entry
  PFNHOTSTEP pfnStep;   // receives every step, or 0
  PVOID pvStep;

  // The outcome, filled in by the operations.
  ULONG ulResult;         // HD_*
  LONG iSlot;             // the ring slot last tried (ring steps)
  ULONG cApplied;         // HD_APPLIED: the windows the command was posted to
  const CHAR* pszStored;  // the stored title last compared, or 0
  const CHAR* pszWindow;  // the window switched to, or the first match refused, or 0
} HOTDECISION;

// The store an operation works on: the decision's, or the desktop's.
HotKeyStore* DecisionStore(const HOTDECISION* pDecision);

// Switches to the window of the first switch entry whose title matches
// pszTitle (a title slot of the store or a writable constant). TRUE if it
// switched.
BOOL SwitchToSession(PCHAR pszTitle, ULONG msg, USHORT usCommand, BOOL fSkipMinimized, BOOL fExact,
                     HOTDECISION* pDecision = 0);

// Steps through the toggle ring; TRUE if it switched to a window.
BOOL StepRing(ULONG ulDirection, HOTDECISION* pDecision = 0);

// Where the active window stands in the ring: the position to try first.
ULONG FindRingPosition(ULONG ulDirection, HOTDECISION* pDecision = 0);

// Posts a system command to every window whose title matches a ring title;
// after SC_MINIMIZE it returns to the return title. Always TRUE.
BOOL ApplyToRing(USHORT usCommand, HOTDECISION* pDecision = 0);

// Posts a system command to every window of the switch list; after
// SC_MINIMIZE it brings the desktop's window to the front. Always TRUE.
BOOL ApplyToAll(USHORT usCommand, HOTDECISION* pDecision = 0);

// ---- Title handling, shared with the dialogs ---------------------------------

// Letters a to z of a title slot become A to Z, in place.
void UpperTitle(CHAR* pchSlot, ULONG cbSlot);

// Removes trailing characters at or below 0x20 and trailing underscores
// from a title slot, in place. Returns the length left.
ULONG TrimTitle(CHAR* pchSlot, ULONG cbSlot);

// A title as the dialogs store what the user typed or picked: trailing
// characters at or below 0x20 and trailing underscores cut, then a to z
// turned into A to Z. In place, in a zero-terminated text.
void NormalizeTitle(PSZ pszTitle);

// Matching: upper-cases both titles in place, then compares them, exactly
// or as a part of the window's title. An empty stored title matches nothing.
BOOL MatchTitle(CHAR* pchStored, ULONG cbStored, CHAR* pchWindow, ULONG cbWindow, BOOL fExact);

// Fills the store's switch-list snapshot; returns the number of entries.
// With a decision that asks about a title, a window of that title follows
// the real entries (when there is room).
ULONG FillSwitchList(HOTDECISION* pDecision = 0);

// The title of snapshot entry i as the switch list gave it, before matching
// upper-cased the snapshot's copy: valid in this thread until the next fill.
const CHAR* SwitchEntryTitle(ULONG i);
