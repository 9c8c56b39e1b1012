// Session actions: what the input hook does to the windows of the desktop.
// They run in whichever process the hook was called in and keep all that
// outlives one call in the store.
#pragma once

#include "HOTSTORE.H"

#define RING_FORWARD 0
#define RING_BACKWARD 1

// Switches to the window of the first switch entry whose title matches
// pszTitle (a title slot of the store or a writable constant). TRUE if it
// switched.
BOOL SwitchToSession(PCHAR pszTitle, ULONG msg, USHORT usCommand, BOOL fSkipMinimized, BOOL fExact);

// Steps through the toggle ring; TRUE if it switched to a window.
BOOL StepRing(ULONG ulDirection);

// Where the active window stands in the ring: the position to try first.
ULONG FindRingPosition(ULONG ulDirection);

// Posts a system command to every window whose title matches a ring title;
// after SC_MINIMIZE it returns to the return title. Always TRUE.
BOOL ApplyToRing(USHORT usCommand);

// Posts a system command to every window of the switch list; after
// SC_MINIMIZE it brings the desktop's window to the front. Always TRUE.
BOOL ApplyToAll(USHORT usCommand);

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
ULONG FillSwitchList(void);
