// ZORVHOOK: the chief header of the shared library. Resource and control
// identifiers of its strings, dialogs and menus, the private messages of the
// main program, and the library's exports.
#pragma once

#include "velmar.h"

// Exports of the library are bound by name.
#define ZORVEXPORT extern "C" __attribute__((visibility("default")))

// ---- Private messages of the main window -------------------------------------
#define UM_SHOWMAIN (WM_USER + 1)  // make the main window visible
#define UM_ERRORMSG (WM_USER + 2)
#define UM_SHOWHELP (WM_USER + 3)
#define UM_SHUTDOWN (WM_USER + 4)  // shut the system down

// ---- Strings -----------------------------------------------------------------
#define IDS_TITLE 4001        // caption of the library's message boxes
#define IDS_ACTIONBASE 5000   // 5000 + c: display name of action code c
#define IDS_KEYNAMEBASE 6000  // 6000 + i: display name of key table entry i

// ---- The configuration dialogs -----------------------------------------------
#define DLG_KEYDEFS 417   // "Keyboard Definitions" (KeyDlg)
#define DLG_VIEWKEYS 419  // "Defined Keys" (ViewDlg)

// Private message of the keyboard definitions dialog: rebuild list 418.
#define UM_REFILLRING WM_USER

// Controls of dialog 417.
#define DID_HELPBUTTON 404   // the help push button of both dialogs
#define DID_MAXIMIZE 405     // maximize flag being edited
#define DID_SKIPMIN 408      // skipflag
#define DID_EXACT 410        // exact-match flag being edited
#define DID_ACTIONS 411      // the 44 actions
#define DID_KEYNAMES 412     // the 441 key names
#define DID_SESSNAME 415     // name of the session definition being edited
#define DID_RINGTITLE 416    // title of the ring entry being edited
#define DID_RING 418         // the 32 ring slots
#define DID_NOSHIFT 420      // the shift radio buttons
#define DID_SHIFT 421
#define DID_CTRL 422
#define DID_ALT 423
#define DID_SHIFTCTRL 424
#define DID_KEYBUTTONBASE 1100  // 1100 + index of the key's plain name

// Controls of dialog 419.
#define DID_VIEWPRINT 406
#define DID_VIEWCLOSE 409
#define DID_VIEWLIST 418

#define IDS_PREFIXSHIFT 4007
#define IDS_PREFIXCTRL 4008
#define IDS_PREFIXALT 4009
#define IDS_PREFIXSHIFTCTRL 4010
#define IDS_TOGGLESESSIONS 4011
#define IDS_DISCARDCHANGES 4013
#define IDS_DUPLICATERING 4016

// ---- Action codes ------------------------------------------------------------
#define ACT_NONE 0
#define ACT_SHOWMAIN 1
#define ACT_TOGGLEFORWARD 2
#define ACT_TOGGLEBACKWARD 3
#define ACT_TOGGLEMINIMIZE 4
#define ACT_TOGGLEMAXIMIZE 5
#define ACT_TOGGLERESTORE 6
#define ACT_MINIMIZEALL 7
#define ACT_MAXIMIZEALL 8
#define ACT_RESTOREALL 9
#define ACT_LOCKUP 10
#define ACT_SHUTDOWN 11
#define ACT_SESSIONFIRST 12  // 12 + k: switch to session definition k
#define ACT_SESSIONLAST 43

// ---- Exports of the hot-key core -----------------------------------------------

// The input hook: TRUE when the message was a bound hot key and was handled.
ZORVEXPORT BOOL EXPENTRY HotKeyHook(HAB hab, PQMSG pqmsg, ULONG fs);

// Publishes the main program's frame window, anchor block and the library's
// module handle into the store.
ZORVEXPORT VOID EXPENTRY HotSetHwnd(HWND hwndFrame, HAB hab, HMODULE hmodLib);

// ---- Exports of the picture push buttons -------------------------------------

// The button's window word that keeps the procedure its subclassing replaced.
#define QWP_BTNPROC 4

// Gives the dialog's button `id` the library's pointer of the same id as its
// picture; returns the replaced window procedure, or 0 when the dialog has
// no such control or the library no such pointer (nothing is changed then).
ZORVEXPORT PFNWP EXPENTRY SubButton(HWND hwndDialog, USHORT id);
// The procedure of every picture button.
ZORVEXPORT MRESULT EXPENTRY SubButtonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- Exports of the profile persistence ----------------------------------------

// Reads the bindings from the private profile into the store: 0 when all six
// data records were read, 1 when one or more were missing (a first start).
ZORVEXPORT ULONG EXPENTRY rpro(void);
// Writes the bindings and the format level to the private profile; always 0.
ZORVEXPORT ULONG EXPENTRY wpro(void);

// ---- Exports of the configuration dialogs ---------------------------------------

// The keyboard definitions dialog (template 417): 1 when the edits are kept,
// 0 when they are discarded.
ZORVEXPORT MRESULT EXPENTRY KeyDlg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// The defined-keys dialog (template 419).
ZORVEXPORT MRESULT EXPENTRY ViewDlg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
