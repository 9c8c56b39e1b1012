// The input hook's own steps, used by HotKeyHook and by `zorvbind explain`,
// so that what explain tells about a key is what the hook does with it.
#pragma once

#include "HOTSTORE.H"
#include "SESSACT.H"

// Why a message reaches no key of the key table (results of HookKeyIndex).
#define KI_NOTKEYDOWN (-1)     // not a WM_CHAR, or a key release
#define KI_LONEMODIFIER (-2)   // a modifier key pressed by itself: no search
#define KI_NOENTRY (-3)        // no entry of the key table has its key code

// Filtering and matching: the key table index of a key-down WM_CHAR, or one
// of the KI_ reasons. *pusCode receives the key code once it is built.
LONG HookKeyIndex(const QMSG* pqmsg, USHORT* pusCode);

// Performs action code usAction (0 to 43; above it nothing) as the hook
// does, on the store and with the steps the decision names. TRUE when the
// key is swallowed.
BOOL PerformAction(HAB hab, USHORT usAction, HOTDECISION* pDecision);
