// The Velmar window system: windows, message queues, messages, frames, the
// switch list, input hooks and the system-wide operations.
#pragma once

#include "velmar/types.h"

extern "C" {

// ---- Window messages --------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x0004
#define WM_SHOW 0x0005
#define WM_MOVE 0x0006
#define WM_SIZE 0x0007
#define WM_ADJUSTWINDOWPOS 0x0008
#define WM_ACTIVATE 0x000D
#define WM_SETFOCUS 0x000F
#define WM_COMMAND 0x0020
#define WM_SYSCOMMAND 0x0021
#define WM_HELP 0x0022
#define WM_PAINT 0x0023
#define WM_TIMER 0x0024
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002A
#define WM_CHAR 0x007A
#define WM_MOUSEMOVE 0x0070
#define WM_BUTTON1DOWN 0x0071
#define WM_BUTTON1UP 0x0072
#define WM_BUTTON1DBLCLK 0x0073
#define WM_BUTTON2DOWN 0x0074
#define WM_BUTTON2UP 0x0075
#define WM_BUTTON2DBLCLK 0x0076
#define WM_BUTTON3DOWN 0x0077
#define WM_BUTTON3UP 0x0078
#define WM_BUTTON3DBLCLK 0x0079
#define WM_BUTTON1CLICK 0x0413
#define WM_BUTTON2CLICK 0x0416
#define WM_BUTTON3CLICK 0x0419
#define WM_USER 0x1000

// ---- WM_CHAR flags (low 16 bits of the first parameter) ---------------------
#define KC_CHAR 0x0001
#define KC_VIRTUALKEY 0x0002
#define KC_SCANCODE 0x0004
#define KC_SHIFT 0x0008
#define KC_CTRL 0x0010
#define KC_ALT 0x0020
#define KC_KEYUP 0x0040
#define KC_PREVDOWN 0x0080
#define KC_LONEKEY 0x0100

// ---- Virtual keys (high 16 bits of the second parameter of WM_CHAR) ----------
#define VK_BREAK 0x04
#define VK_BACKSPACE 0x05
#define VK_TAB 0x06
#define VK_BACKTAB 0x07
#define VK_NEWLINE 0x08
#define VK_SHIFT 0x09
#define VK_CTRL 0x0A
#define VK_ALT 0x0B
#define VK_ALTGRAF 0x0C
#define VK_PAUSE 0x0D
#define VK_CAPSLOCK 0x0E
#define VK_ESC 0x0F
#define VK_SPACE 0x10
#define VK_PAGEUP 0x11
#define VK_PAGEDOWN 0x12
#define VK_END 0x13
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_UP 0x16
#define VK_RIGHT 0x17
#define VK_DOWN 0x18
#define VK_PRINTSCRN 0x19
#define VK_INSERT 0x1A
#define VK_DELETE 0x1B
#define VK_SCRLLOCK 0x1C
#define VK_NUMLOCK 0x1D
#define VK_ENTER 0x1E
#define VK_SYSRQ 0x1F
#define VK_F1 0x20
#define VK_F2 0x21
#define VK_F3 0x22
#define VK_F4 0x23
#define VK_F5 0x24
#define VK_F6 0x25
#define VK_F7 0x26
#define VK_F8 0x27
#define VK_F9 0x28
#define VK_F10 0x29
#define VK_F11 0x2A
#define VK_F12 0x2B

// ---- Special window handles --------------------------------------------------
#define HWND_DESKTOP ((HWND)1)
#define HWND_OBJECT ((HWND)2)
#define HWND_TOP ((HWND)3)
#define HWND_BOTTOM ((HWND)4)

// ---- Window styles -----------------------------------------------------------
#define WS_VISIBLE 0x80000000UL
#define WS_DISABLED 0x40000000UL
#define WS_CLIPCHILDREN 0x20000000UL
#define WS_CLIPSIBLINGS 0x10000000UL
#define WS_PARENTCLIP 0x08000000UL
#define WS_SAVEBITS 0x04000000UL
#define WS_SYNCPAINT 0x02000000UL
#define WS_MINIMIZED 0x01000000UL
#define WS_MAXIMIZED 0x00800000UL
#define WS_ANIMATE 0x00400000UL

// ---- Class styles ------------------------------------------------------------
#define CS_MOVENOTIFY 0x00000001UL
#define CS_SIZEREDRAW 0x00000004UL
#define CS_HITTEST 0x00000008UL
#define CS_PUBLIC 0x00000010UL
#define CS_FRAME 0x00000020UL
#define CS_CLIPCHILDREN 0x20000000UL
#define CS_CLIPSIBLINGS 0x10000000UL
#define CS_SAVEBITS 0x04000000UL

// ---- Frame creation flags ----------------------------------------------------
#define FCF_TITLEBAR 0x00000001UL
#define FCF_SYSMENU 0x00000002UL
#define FCF_MENU 0x00000004UL
#define FCF_SIZEBORDER 0x00000008UL
#define FCF_MINBUTTON 0x00000010UL
#define FCF_MAXBUTTON 0x00000020UL
#define FCF_MINMAX 0x00000030UL
#define FCF_VERTSCROLL 0x00000040UL
#define FCF_HORZSCROLL 0x00000080UL
#define FCF_DLGBORDER 0x00000100UL
#define FCF_BORDER 0x00000200UL
#define FCF_SHELLPOSITION 0x00000400UL
#define FCF_TASKLIST 0x00000800UL
#define FCF_NOBYTEALIGN 0x00001000UL
#define FCF_NOMOVEWITHOWNER 0x00002000UL
#define FCF_ICON 0x00004000UL
#define FCF_ACCELTABLE 0x00008000UL
#define FCF_STANDARD 0x0000CC3FUL

// ---- Frame control ids -------------------------------------------------------
#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003
#define FID_MINMAX 0x8004
#define FID_MENU 0x8005
#define FID_CLIENT 0x8008

// ---- System commands ---------------------------------------------------------
#define SC_SIZE 0x8000
#define SC_MOVE 0x8001
#define SC_MINIMIZE 0x8002
#define SC_MAXIMIZE 0x8003
#define SC_CLOSE 0x8004
#define SC_RESTORE 0x8008
#define SC_TASKMANAGER 0x8011
#define SC_HIDE 0x802A
// The system-menu icon was pressed: the frame's system menu opens.
#define SC_SYSMENU 0x8007

// ---- Window positioning ------------------------------------------------------
#define SWP_SIZE 0x0001
#define SWP_MOVE 0x0002
#define SWP_ZORDER 0x0004
#define SWP_SHOW 0x0008
#define SWP_HIDE 0x0010
#define SWP_NOREDRAW 0x0020
#define SWP_NOADJUST 0x0040
#define SWP_ACTIVATE 0x0080
#define SWP_DEACTIVATE 0x0100
#define SWP_MINIMIZE 0x0400
#define SWP_MAXIMIZE 0x0800
#define SWP_RESTORE 0x1000

typedef struct _SWP {
  ULONG fl;
  LONG cy;
  LONG cx;
  LONG y;
  LONG x;
  HWND hwndInsertBehind;
  HWND hwnd;
  ULONG ulReserved1;
  ULONG ulReserved2;
} SWP, *PSWP;

// ---- WinQueryWindow relationships --------------------------------------------
#define QW_NEXT 0
#define QW_PREV 1
#define QW_TOP 2
#define QW_BOTTOM 3
#define QW_OWNER 4
#define QW_PARENT 5
#define QW_FRAMEOWNER 7

// ---- Window words ------------------------------------------------------------
#define QWL_USER 0
#define QWS_XRESTORE 12
#define QWS_YRESTORE 14
#define QWS_CXRESTORE 16
#define QWS_CYRESTORE 18

// ---- Messages and queues -----------------------------------------------------
typedef struct _QMSG {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  ULONG time;
  POINTL ptl;
  ULONG reserved;
} QMSG, *PQMSG;

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

typedef MRESULT(EXPENTRY* PFNWP)(HWND, ULONG, MPARAM, MPARAM);

// ---- Frame creation data -----------------------------------------------------
typedef struct _FRAMECDATA {
  USHORT cb;
  ULONG flCreateFlags;
  USHORT hmodResources;
  USHORT idResources;
} FRAMECDATA, *PFRAMECDATA;

#define WC_FRAME ((PCSZ)"#1")

// ---- Standard control classes --------------------------------------------------
#define WC_COMBOBOX ((PCSZ)"#2")
#define WC_BUTTON ((PCSZ)"#3")
#define WC_STATIC ((PCSZ)"#5")
#define WC_ENTRYFIELD ((PCSZ)"#6")
#define WC_LISTBOX ((PCSZ)"#7")
#define WC_SCROLLBAR ((PCSZ)"#8")
#define WC_MLE ((PCSZ)"#10")

// A control tells its owner what happened: mp1 = MPFROM2SHORT(id, code),
// mp2 = the control's own data (for most, its window).
#define WM_CONTROL 0x0030
#define WM_VSCROLL 0x0031
#define WM_HSCROLL 0x0032
#define WM_INITDLG 0x003B

// ---- Enabling, capture, timers, parents, presentation parameters --------------
#define WM_SETWINDOWPARAMS 0x000B
#define WM_QUERYWINDOWPARAMS 0x000C
#define WM_PRESPARAMCHANGED 0x0036

// The style word: WS_* and the class's own bits in the low 16.
#define QWL_STYLE (-2)

// What WM_SETWINDOWPARAMS and WM_QUERYWINDOWPARAMS carry (mp1 points at it).
#define WPM_TEXT 0x0001
#define WPM_CTLDATA 0x0002
#define WPM_PRESPARAMS 0x0004
#define WPM_CCHTEXT 0x0008
#define WPM_CBCTLDATA 0x0010
#define WPM_CBPRESPARAMS 0x0020

typedef struct _WNDPARAMS {
  ULONG fsStatus;
  ULONG cchText;
  PSZ pszText;
  ULONG cbPresParams;
  PVOID pPresParams;
  ULONG cbCtlData;
  PVOID pCtlData;
} WNDPARAMS, *PWNDPARAMS;

// Presentation parameters: a window's font ("8.Helv", "10.System Monospaced").
#define PP_FONTNAMESIZE 15L
#define QPF_NOINHERIT 0x0001

typedef struct _PARAM {
  ULONG id;
  ULONG cb;
  BYTE ab[1];
} PARAM, *PPARAM;

// cb counts the bytes of the PARAM records that follow.
typedef struct _PRESPARAMS {
  ULONG cb;
  PARAM aparam[1];
} PRESPARAMS, *PPRESPARAMS;

// What WM_CREATE carries in its second parameter: the window as it is made.
typedef struct _CREATESTRUCT {
  PVOID pPresParams;
  PVOID pCtlData;
  ULONG id;
  HWND hwndInsertBehind;
  HWND hwndOwner;
  LONG cy;
  LONG cx;
  LONG y;
  LONG x;
  ULONG flStyle;
  PSZ pszText;
  PSZ pszClass;
  HWND hwndParent;
} CREATESTRUCT, *PCREATESTRUCT;

BOOL APIENTRY WinSetWindowBits(HWND hwnd, LONG index, ULONG flData, ULONG flMask);
// A disabled window takes no mouse or keyboard input; it hears WM_ENABLE.
BOOL APIENTRY WinEnableWindow(HWND hwnd, BOOL fEnable);
BOOL APIENTRY WinIsWindowEnabled(HWND hwnd);
// While off, what the window draws is not shown; turning it on repaints it.
BOOL APIENTRY WinEnableWindowUpdate(HWND hwnd, BOOL fEnable);
// While a window holds the capture, every mouse message of the desktop goes
// to it, in its coordinates, even outside it; HWND_DESKTOP (or 0) lets go.
BOOL APIENTRY WinSetCapture(HWND hwndDesktop, HWND hwnd);
HWND APIENTRY WinQueryCapture(HWND hwndDesktop);
// WM_TIMER (mp1 = the timer id) is posted each time the timer runs out, at
// most one waiting in the queue per timer. With no window the id is chosen.
ULONG APIENTRY WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout);
BOOL APIENTRY WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer);
BOOL APIENTRY WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, LONG cwpt);
// HWND_OBJECT puts a window away where it is never shown; back again later.
BOOL APIENTRY WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL fRedraw);
BOOL APIENTRY WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam);
// The value of the first of id1, id2 (0: none) found on the window or,
// without QPF_NOINHERIT, on its parents. Returns the bytes copied.
ULONG APIENTRY WinQueryPresParam(HWND hwnd, ULONG id1, ULONG id2, PULONG pulId, ULONG cbBuf, PVOID pbBuf, ULONG fs);
BOOL APIENTRY WinRemovePresParam(HWND hwnd, ULONG id);
// The pointer the desktop shows now.
LHANDLE APIENTRY WinQueryPointer(HWND hwndDesktop);
BOOL APIENTRY WinQueryPointerPos(HWND hwndDesktop, PPOINTL pptl);

// The controls of a dialog (or any window's children) by their ids.
MRESULT APIENTRY WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);
ULONG APIENTRY WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer);
LONG APIENTRY WinQueryDlgItemTextLength(HWND hwndDlg, ULONG idItem);
BOOL APIENTRY WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText);
BOOL APIENTRY WinSetDlgItemShort(HWND hwndDlg, ULONG idItem, USHORT usValue, BOOL fSigned);
BOOL APIENTRY WinQueryDlgItemShort(HWND hwndDlg, ULONG idItem, SHORT* pResult, BOOL fSigned);

// ---- The dialog keyboard: which keys a control keeps -------------------------
// A control answers WM_QUERYDLGCODE with DLGC_* so that the dialog manager
// knows what it is and which keys it handles itself.
#define WM_QUERYDLGCODE 0x003A
#define WM_MATCHMNEMONIC 0x003C
#define DLGC_ENTRYFIELD 0x0001
#define DLGC_BUTTON 0x0002
#define DLGC_RADIOBUTTON 0x0004
#define DLGC_STATIC 0x0008
#define DLGC_DEFAULT 0x0010
#define DLGC_PUSHBUTTON 0x0020
#define DLGC_CHECKBOX 0x0040
#define DLGC_SCROLLBAR 0x0080
#define DLGC_MENU 0x0100
#define DLGC_TABONCLICK 0x0200
#define DLGC_MLE 0x0400

// ---- Dialogs ---------------------------------------------------------------------
// A dialog is a frame made from a template (RT_DIALOG) whose controls are
// its children; its procedure sees WM_INITDLG (mp1 the control to get the
// focus, mp2 the creation data) and leaves the rest to WinDefDlgProc.
#define WS_GROUP 0x00010000UL
#define WS_TABSTOP 0x00020000UL

#define DID_OK 1
#define DID_CANCEL 2
#define DID_ERROR 0xFFFF

// Runs the dialog modally (the owner disabled meanwhile) and destroys it;
// the result is what WinDismissDlg was given, DID_ERROR when it could not run.
ULONG APIENTRY WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                         PVOID pCreateParams);
// Makes the dialog and leaves it to run modeless (or through WinProcessDlg).
HWND APIENTRY WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                         PVOID pCreateParams);
ULONG APIENTRY WinProcessDlg(HWND hwndDlg);
// Ends the dialog's modal loop with the result and hides it.
BOOL APIENTRY WinDismissDlg(HWND hwndDlg, ULONG usResult);
MRESULT APIENTRY WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);

// The order of a dialog's controls for the keyboard.
#define EDI_FIRSTTABITEM 0
#define EDI_LASTTABITEM 1
#define EDI_NEXTTABITEM 2
#define EDI_PREVTABITEM 3
#define EDI_FIRSTGROUPITEM 4
#define EDI_LASTGROUPITEM 5
#define EDI_NEXTGROUPITEM 6
#define EDI_PREVGROUPITEM 7
HWND APIENTRY WinEnumDlgItem(HWND hwndDlg, HWND hwnd, ULONG code);

// ---- Buttons (WC_BUTTON) -----------------------------------------------------------
#define BS_PUSHBUTTON 0x0000L
#define BS_CHECKBOX 0x0001L
#define BS_AUTOCHECKBOX 0x0002L
#define BS_RADIOBUTTON 0x0003L
#define BS_AUTORADIOBUTTON 0x0004L
#define BS_PRIMARYSTYLES 0x000FL
#define BS_HELP 0x0100L
#define BS_SYSCOMMAND 0x0200L
#define BS_DEFAULT 0x0400L
#define BS_NOPOINTERFOCUS 0x0800L
#define BS_NOBORDER 0x1000L

#define BM_CLICK 0x0120
#define BM_QUERYCHECKINDEX 0x0121
#define BM_QUERYHILITE 0x0122
#define BM_SETHILITE 0x0123
#define BM_QUERYCHECK 0x0124
#define BM_SETCHECK 0x0125
#define BM_SETDEFAULT 0x0126

#define BN_CLICKED 1
#define BN_DBLCLICKED 2

// ---- Statics (WC_STATIC) -----------------------------------------------------------
// SS_TEXT takes DT_LEFT, DT_CENTER, DT_RIGHT, DT_VCENTER, DT_WORDBREAK and
// DT_MNEMONIC in the same style word. SS_ICON and SS_BITMAP name their
// picture in the text ("#301"), loaded from the program's own module.
#define SS_TEXT 0x0001L
#define SS_GROUPBOX 0x0002L
#define SS_ICON 0x0003L
#define SS_BITMAP 0x0004L
#define SS_FGNDRECT 0x0005L
#define SS_HALFTONERECT 0x0006L
#define SS_BKGNDRECT 0x0007L
#define SS_FGNDFRAME 0x0008L
#define SS_HALFTONEFRAME 0x0009L
#define SS_BKGNDFRAME 0x000AL

#define SM_SETHANDLE 0x0100
#define SM_QUERYHANDLE 0x0101

// ---- Input hooks -------------------------------------------------------------
#define HK_INPUT 1
typedef BOOL(EXPENTRY* PFNINPUTHOOK)(HAB, PQMSG, ULONG);

// ---- Switch list ---------------------------------------------------------------
#define MAXNAMEL 60
#define SWL_INVISIBLE 0x01
#define SWL_GRAYED 0x02
#define SWL_VISIBLE 0x04
#define SWL_NOTJUMPABLE 0x01
#define SWL_JUMPABLE 0x02

typedef struct _SWCNTRL {
  HWND hwnd;
  HWND hwndIcon;
  HPROGRAM hprog;
  PID idProcess;
  ULONG idSession;
  ULONG uchVisibility;
  ULONG fbJump;
  CHAR szSwtitle[MAXNAMEL + 4];
  ULONG bProgType;
} SWCNTRL, *PSWCNTRL;

typedef struct _SWENTRY {
  HSWITCH hswitch;
  SWCNTRL swctl;
} SWENTRY, *PSWENTRY;

typedef struct _SWBLOCK {
  ULONG cswentry;
  SWENTRY aswentry[1];
} SWBLOCK, *PSWBLOCK;

static_assert(sizeof(SWCNTRL) == 96, "a switch entry's control block is 96 bytes");
static_assert(sizeof(SWENTRY) == 100, "a switch entry is 100 bytes");

// ---- System values -------------------------------------------------------------
#define SV_CXSCREEN 20
#define SV_CYSCREEN 21
#define SV_CXBORDER 26
#define SV_CYBORDER 27

// ---- Anchor blocks and queues ------------------------------------------------
HAB APIENTRY WinInitialize(ULONG flOptions);
BOOL APIENTRY WinTerminate(HAB hab);
HMQ APIENTRY WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL APIENTRY WinDestroyMsgQueue(HMQ hmq);
BOOL APIENTRY WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast);
BOOL APIENTRY WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast,
                         ULONG fl);
MRESULT APIENTRY WinDispatchMsg(HAB hab, PQMSG pqmsg);
BOOL APIENTRY WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL APIENTRY WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT APIENTRY WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
HMQ APIENTRY WinQueryWindowQueue(HWND hwnd);
BOOL APIENTRY WinCancelShutdown(HMQ hmq, BOOL fCancelAlways);

// ---- Windows -----------------------------------------------------------------
BOOL APIENTRY WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData);
HWND APIENTRY WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                              LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id, PVOID pCtlData,
                              PVOID pPresParams);
HWND APIENTRY WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                                 PCSZ pszTitle, ULONG flClientStyle, HMODULE hmod, ULONG idResources,
                                 PHWND phwndClient);
BOOL APIENTRY WinDestroyWindow(HWND hwnd);
MRESULT APIENTRY WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL APIENTRY WinIsWindow(HAB hab, HWND hwnd);
BOOL APIENTRY WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
BOOL APIENTRY WinQueryWindowPos(HWND hwnd, PSWP pswp);
BOOL APIENTRY WinShowWindow(HWND hwnd, BOOL fShow);
BOOL APIENTRY WinIsWindowVisible(HWND hwnd);
HWND APIENTRY WinQueryActiveWindow(HWND hwndDesktop);
BOOL APIENTRY WinSetActiveWindow(HWND hwndDesktop, HWND hwnd);
HWND APIENTRY WinQueryFocus(HWND hwndDesktop);
BOOL APIENTRY WinSetFocus(HWND hwndDesktop, HWND hwndFocus);
HWND APIENTRY WinQueryWindow(HWND hwnd, LONG cmd);
HWND APIENTRY WinWindowFromID(HWND hwndParent, ULONG id);
BOOL APIENTRY WinSetWindowText(HWND hwnd, PCSZ pszText);
LONG APIENTRY WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCHAR pchBuffer);
LONG APIENTRY WinQueryWindowTextLength(HWND hwnd);
BOOL APIENTRY WinQueryWindowProcess(HWND hwnd, PPID ppid, PTID ptid);
BOOL APIENTRY WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
ULONG APIENTRY WinQueryWindowULong(HWND hwnd, LONG index);
BOOL APIENTRY WinSetWindowUShort(HWND hwnd, LONG index, USHORT us);
USHORT APIENTRY WinQueryWindowUShort(HWND hwnd, LONG index);
BOOL APIENTRY WinSetWindowPtr(HWND hwnd, LONG index, PVOID p);
PVOID APIENTRY WinQueryWindowPtr(HWND hwnd, LONG index);
PFNWP APIENTRY WinSubclassWindow(HWND hwnd, PFNWP pfnwp);
LONG APIENTRY WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);

// ---- Switch list ---------------------------------------------------------------
HSWITCH APIENTRY WinAddSwitchEntry(PSWCNTRL pswctl);
ULONG APIENTRY WinChangeSwitchEntry(HSWITCH hswitch, PSWCNTRL pswctl);
ULONG APIENTRY WinRemoveSwitchEntry(HSWITCH hswitch);
ULONG APIENTRY WinQuerySwitchList(HAB hab, PSWBLOCK pswblk, ULONG usDataLength);
HSWITCH APIENTRY WinQuerySwitchHandle(HWND hwnd, PID pid);
ULONG APIENTRY WinQuerySwitchEntry(HSWITCH hswitch, PSWCNTRL pswctl);
ULONG APIENTRY WinSwitchToProgram(HSWITCH hswitch);

// ---- Input hooks -------------------------------------------------------------
BOOL APIENTRY WinSetHook(HAB hab, HMQ hmq, LONG iHook, PFN pfnHook, HMODULE hmod);
BOOL APIENTRY WinReleaseHook(HAB hab, HMQ hmq, LONG iHook, PFN pfnHook, HMODULE hmod);

// ---- The whole desktop -------------------------------------------------------
BOOL APIENTRY WinLockupSystem(HAB hab);
BOOL APIENTRY WinShutdownSystem(HAB hab, HMQ hmq);

// ---- List boxes, entry fields, combo boxes, MLE, scroll bars ------------------
// List box styles.
#define LS_NOADJUSTPOS 0x00000004UL
#define LS_HORZSCROLL 0x00000008UL

// List box messages.
#define LM_QUERYITEMCOUNT 0x0160
#define LM_INSERTITEM 0x0161
#define LM_SETTOPINDEX 0x0162
#define LM_DELETEITEM 0x0163
#define LM_SELECTITEM 0x0164
#define LM_QUERYSELECTION 0x0165
#define LM_SETITEMTEXT 0x0166
#define LM_QUERYITEMTEXTLENGTH 0x0167
#define LM_QUERYITEMTEXT 0x0168
#define LM_SETITEMHANDLE 0x0169
#define LM_QUERYITEMHANDLE 0x016A
#define LM_SEARCHSTRING 0x016B
#define LM_SETITEMHEIGHT 0x016C
#define LM_QUERYTOPINDEX 0x016D
#define LM_DELETEALL 0x016E

// Item indexes with a meaning of their own, and the results of list messages.
#define LIT_ERROR (-3)
#define LIT_MEMERROR (-2)
#define LIT_NONE (-1)
#define LIT_FIRST (-1)
#define LIT_END (-1)
#define LIT_SORTASCENDING (-2)
#define LIT_SORTDESCENDING (-3)

// LM_SEARCHSTRING: how the text is compared (low word of the first parameter).
#define LSS_SUBSTRING 0x0001
#define LSS_PREFIX 0x0002
#define LSS_CASESENSITIVE 0x0004

// List box notifications (high word of WM_CONTROL's first parameter).
#define LN_SELECT 1
#define LN_SETFOCUS 2
#define LN_KILLFOCUS 3
#define LN_SCROLL 4
#define LN_ENTER 5

// Entry field styles.
#define ES_LEFT 0x00000000UL
#define ES_CENTER 0x00000001UL
#define ES_RIGHT 0x00000002UL
#define ES_AUTOSCROLL 0x00000004UL
#define ES_MARGIN 0x00000008UL
#define ES_READONLY 0x00000020UL
#define ES_UNREADABLE 0x00000080UL

// Entry field messages.
#define EM_QUERYCHANGED 0x0140
#define EM_QUERYSEL 0x0141
#define EM_SETSEL 0x0142
#define EM_SETTEXTLIMIT 0x0143
#define EM_QUERYFIRSTCHAR 0x0148
#define EM_SETFIRSTCHAR 0x0149
#define EM_QUERYREADONLY 0x014A
#define EM_SETREADONLY 0x014B

// Entry field notifications.
#define EN_SETFOCUS 0x0001
#define EN_KILLFOCUS 0x0002
#define EN_CHANGE 0x0004
#define EN_SCROLL 0x0008
#define EN_OVERRUN 0x0020

// Combo box styles, its two parts' ids, messages and notifications.
#define CBS_SIMPLE 0x00000001UL
#define CBS_DROPDOWN 0x00000002UL
#define CBS_DROPDOWNLIST 0x00000004UL
#define CBID_LIST 0x029A
#define CBID_EDIT 0x029B
#define CBM_SHOWLIST 0x0170
#define CBM_ISLISTSHOWING 0x0172
#define CBN_EFCHANGE 1
#define CBN_EFSCROLL 2
#define CBN_LBSELECT 4
#define CBN_LBSCROLL 5
#define CBN_SHOWLIST 6
#define CBN_ENTER 7

// Multi-line entry field (MLE) styles.
#define MLS_WORDWRAP 0x00000001UL
#define MLS_BORDER 0x00000002UL
#define MLS_VSCROLL 0x00000004UL
#define MLS_HSCROLL 0x00000008UL
#define MLS_READONLY 0x00000010UL

// An insertion point: a character offset into the MLE's text.
typedef LONG IPT;
typedef IPT* PIPT;

// MLE messages. MLM_SETIMPORTEXPORT names the transfer buffer and its size;
// MLM_IMPORT and MLM_EXPORT take a PIPT (moved past what was moved) and a
// PULONG count, and answer the number of bytes moved.
#define MLM_SETREADONLY 0x01B8
#define MLM_QUERYREADONLY 0x01B9
#define MLM_QUERYLINECOUNT 0x01BC
#define MLM_QUERYTEXTLENGTH 0x01C0
#define MLM_FORMAT 0x01C1
#define MLM_SETIMPORTEXPORT 0x01C2
#define MLM_IMPORT 0x01C3
#define MLM_EXPORT 0x01C4
#define MLM_DELETE 0x01C6
#define MLM_RESETUNDO 0x01CF
#define MLM_QUERYFIRSTCHAR 0x01D6
#define MLM_SETFIRSTCHAR 0x01D7

// MLM_FORMAT: how imported and exported text marks its line ends.
#define MLFIE_CFTEXT 0   // carriage return and line feed
#define MLFIE_NOTRANS 1  // line feed alone, no translation
#define MLFIE_WINFMT 2

// MLE notifications.
#define MLN_VSCROLL 0x0005
#define MLN_HSCROLL 0x0006
#define MLN_CHANGE 0x0007
#define MLN_SETFOCUS 0x0008
#define MLN_KILLFOCUS 0x0009

// Scroll bar styles.
#define SBS_HORZ 0x00000000UL
#define SBS_VERT 0x00000001UL

// Scroll bar messages.
#define SBM_SETSCROLLBAR 0x01A0
#define SBM_SETPOS 0x01A1
#define SBM_QUERYPOS 0x01A2
#define SBM_QUERYRANGE 0x01A3
#define SBM_SETTHUMBSIZE 0x01A6

// What a scroll bar tells its owner: WM_VSCROLL or WM_HSCROLL with the
// scroll bar's id in the first parameter and MPFROM2SHORT(position,
// command) in the second.
#define SB_LINEUP 1
#define SB_LINELEFT 1
#define SB_LINEDOWN 2
#define SB_LINERIGHT 2
#define SB_PAGEUP 3
#define SB_PAGELEFT 3
#define SB_PAGEDOWN 4
#define SB_PAGERIGHT 4
#define SB_SLIDERTRACK 5
#define SB_SLIDERPOSITION 6
#define SB_ENDSCROLL 7

// ---- Resources -----------------------------------------------------------------
// Resource types of a module, as its resource script names them.
#define RT_POINTER 1  // pointers and icons
#define RT_BITMAP 2
#define RT_MENU 3
#define RT_DIALOG 4
#define RT_STRING 5
#define RT_ACCELTABLE 8
#define RT_RCDATA 9
#define RT_MESSAGE 10
#define RT_HELPTABLE 18
#define RT_HELPSUBTABLE 19

// ---- Menus ---------------------------------------------------------------------
#define WC_MENU ((PCSZ)"#4")
#define WC_TITLEBAR ((PCSZ)"#9")

#define SC_NEXT 0x8005
#define SC_APPMENU 0x8006
#define SC_SYSMENU 0x8007
#define SC_HELPKEYS 0x8012
#define SC_HELPINDEX 0x8013
#define SC_HELPEXTENDED 0x8014

#define MIS_TEXT 0x0001
#define MIS_BITMAP 0x0002
#define MIS_SEPARATOR 0x0004
#define MIS_OWNERDRAW 0x0008
#define MIS_SUBMENU 0x0010
#define MIS_MULTMENU 0x0020
#define MIS_SYSCOMMAND 0x0040
#define MIS_HELP 0x0080
#define MIS_STATIC 0x0100
#define MIS_BUTTONSEPARATOR 0x0200
#define MIS_BREAK 0x0400
#define MIS_BREAKSEPARATOR 0x0800

#define MIA_NODISMISS 0x0020
#define MIA_FRAMED 0x1000
#define MIA_CHECKED 0x2000
#define MIA_DISABLED 0x4000
#define MIA_HILITED 0x8000

#define MIT_END (-1)
#define MIT_NONE (-1)
#define MIT_MEMERROR (-1)
#define MIT_ERROR (-1)
#define MIT_FIRST (-2)
#define MIT_LAST (-3)

// Menu messages. MM_REMOVEITEM and MM_SETITEMATTR take the item id in the
// low 16 bits of the first parameter and "search submenus too" in the high 16.
#define MM_INSERTITEM 0x0180
#define MM_REMOVEITEM 0x0181
#define MM_QUERYITEM 0x0182
#define MM_SETITEM 0x0183
#define MM_QUERYITEMCOUNT 0x0184
#define MM_STARTMENUMODE 0x0185
#define MM_ENDMENUMODE 0x0186
#define MM_DELETEITEM 0x0187
#define MM_SELECTITEM 0x0188
#define MM_QUERYSELITEMID 0x0189
#define MM_QUERYITEMTEXT 0x018A
#define MM_QUERYITEMTEXTLENGTH 0x018B
#define MM_SETITEMTEXT 0x018D
#define MM_ITEMPOSITIONFROMID 0x018E
#define MM_ITEMIDFROMPOSITION 0x018F
#define MM_QUERYITEMATTR 0x0191
#define MM_SETITEMATTR 0x0192
#define MM_ISITEMVALID 0x0193

typedef struct _MENUITEM {
  SHORT iPosition;
  USHORT afStyle;
  USHORT afAttribute;
  USHORT id;
  HWND hwndSubMenu;
  ULONG hItem;
} MENUITEM, *PMENUITEM;

// Where a WM_COMMAND, WM_SYSCOMMAND or WM_HELP came from (second parameter).
#define CMDSRC_OTHER 0
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_ACCELERATOR 3

// ---- Accelerator tables ----------------------------------------------------------
typedef LHANDLE HACCEL;

// Accelerator flags: what the key is, and the modifiers held with it.
#define AF_CHAR 0x0001
#define AF_VIRTUALKEY 0x0002
#define AF_SCANCODE 0x0004
#define AF_SHIFT 0x0008
#define AF_CONTROL 0x0010
#define AF_ALT 0x0020
#define AF_LONEKEY 0x0040
#define AF_SYSCOMMAND 0x0100
#define AF_HELP 0x0200

typedef struct _ACCEL {
  USHORT fs;
  USHORT key;
  USHORT cmd;
} ACCEL, *PACCEL;

typedef struct _ACCELTABLE {
  USHORT cAccel;
  USHORT codepage;
  ACCEL aaccel[1];
} ACCELTABLE, *PACCELTABLE;

HACCEL APIENTRY WinCreateAccelTable(HAB hab, PACCELTABLE pAccelTable);
HACCEL APIENTRY WinLoadAccelTable(HAB hab, HMODULE hmod, ULONG idAccelTable);
BOOL APIENTRY WinDestroyAccelTable(HACCEL haccel);
// A frame's table, or with no frame the calling thread's queue's.
BOOL APIENTRY WinSetAccelTable(HAB hab, HACCEL haccel, HWND hwndFrame);
HACCEL APIENTRY WinQueryAccelTable(HAB hab, HWND hwndFrame);
BOOL APIENTRY WinTranslateAccel(HAB hab, HWND hwnd, HACCEL haccel, PQMSG pqmsg);

// ---- Message boxes -----------------------------------------------------------------
#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_RETRYCANCEL 0x0002
#define MB_ABORTRETRYIGNORE 0x0003
#define MB_YESNO 0x0004
#define MB_YESNOCANCEL 0x0005
#define MB_CANCEL 0x0006
#define MB_ENTER 0x0007
#define MB_ENTERCANCEL 0x0008

#define MB_NOICON 0x0000
#define MB_ICONQUESTION 0x0010
#define MB_ICONEXCLAMATION 0x0020
#define MB_ICONASTERISK 0x0030
#define MB_ICONHAND 0x0040
#define MB_QUERY MB_ICONQUESTION
#define MB_WARNING MB_ICONEXCLAMATION
#define MB_INFORMATION MB_ICONASTERISK
#define MB_CRITICAL MB_ICONHAND
#define MB_ERROR MB_ICONHAND

#define MB_DEFBUTTON1 0x0000
#define MB_DEFBUTTON2 0x0100
#define MB_DEFBUTTON3 0x0200
#define MB_APPLMODAL 0x0000
#define MB_SYSTEMMODAL 0x1000
#define MB_HELP 0x2000
#define MB_MOVEABLE 0x4000

#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_ABORT 3
#define MBID_RETRY 4
#define MBID_IGNORE 5
#define MBID_YES 6
#define MBID_NO 7
#define MBID_HELP 8
#define MBID_ENTER 9
#define MBID_ERROR 0xFFFF

// Runs modally: the thread's other messages keep being dispatched and the
// owner is disabled until a button is pressed. Returns the button's MBID_*.
ULONG APIENTRY WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                             ULONG flStyle);

// ---- Alarms ------------------------------------------------------------------------
#define WA_WARNING 0
#define WA_NOTE 1
#define WA_ERROR 2

BOOL APIENTRY WinAlarm(HWND hwndDesktop, ULONG rgfType);


// Copies string id of module hmod (0: the program's own) into pchBuffer, cut
// to cchMax - 1 characters and terminated. Returns the length copied; 0, with
// an empty buffer, when the module has no such string.
LONG APIENTRY WinLoadString(HAB hab, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer);
// The same for the module's message table.
LONG APIENTRY WinLoadMessage(HAB hab, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer);

// ---- The desktop shell's objects -----------------------------------------------
typedef LHANDLE HOBJECT;
#define CO_FAILIFEXISTS 0
#define CO_REPLACEIFEXISTS 1
#define CO_UPDATEIFEXISTS 2
// Has the desktop shell create a folder ("DKFolder") or program object
// ("DKProgram") at a location ("<DK_DESKTOP>" or a folder's object id), set
// up by "KEY=VALUE;..." (OBJECTID, ICONFILE, ICONNFILE, EXENAME, PARAMETERS,
// STARTUPDIR). Returns the object's handle, or 0 when the shell refused it.
HOBJECT APIENTRY WinCreateObject(PCSZ pszClassName, PCSZ pszTitle, PCSZ pszSetupString, PCSZ pszLocation,
                                 ULONG ulFlags);
// Has the shell delete an object; a folder goes with everything in it.
BOOL APIENTRY WinDestroyObject(HOBJECT hObject);
// An icon from a file in the desktop's picture format (a text image), the
// size nearest to the system's icon size; 0 when the file cannot be read or
// holds no picture. WinFreeFileIcon gives it back.
HPOINTER APIENTRY WinLoadFileIcon(PCSZ pszFileName, BOOL fPrivate);
BOOL APIENTRY WinFreeFileIcon(HPOINTER hptr);
}
