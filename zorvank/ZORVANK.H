// ZORVANK: the main program's program-wide state, written by the main thread
// only, and its procedures.
#pragma once

#include "ZORVHOOK.H"

#define CCH_TITLE 128
#define CCH_OPTIONS 32
#define CCH_SCRATCH 1024

#define ID_MAIN 301             // frame, menu, icon, accelerator and help table
#define ID_BITMAP_MAIN 301      // the client's picture, stretched to fill it
#define CMD_HIDE 303
#define CMD_CONFIGURE 306
#define CMD_USINGHELP 309
#define CMD_PRODINFO 310
#define CMD_VIEWKEYS 312
#define PANEL_FIRSTSTART 505    // shown over the first start's configuration
#define PANEL_OPTIONHELP 506    // the option ?
#define PANEL_KEYSHELP 509
#define PANEL_HELPERROR 999

#define IDS_HELPSUBITEM 4002
#define IDS_HELPTITLE 4004
#define IDS_SIZINGTEXT 4005
#define IDS_HELPFAILED 4014

extern HAB hab;
extern HMQ hmq;
extern HEV hev;
extern HSWITCH hswitch;
extern HMODULE hmodLib;
extern CHAR szTitle[CCH_TITLE];
extern CHAR szOptions[CCH_OPTIONS];
extern CHAR szScratch[CCH_SCRATCH];
extern HWND hwndHelp;
extern HWND hwndFrame;
extern HWND hwndClient;
extern LONG cxMain, cyMain;
extern ULONG flInitial;
extern ULONG fShowVersion;

// The product information dialog's procedure (template 413 of the library).
MRESULT EXPENTRY ProdInfoDlg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The main client's window procedure, class "H3Window".
MRESULT EXPENTRY MainWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Builds the main window's switch entry afresh and adds it (hswitch 0) or
// changes it.
void SetSwitchEntry(ULONG ulVisibility, ULONG fbJump);
// Gives the focus to the window below the main frame in the z-order.
void PassFocusOn(void);
// TRUE when the option string holds the letter.
BOOL HasOption(CHAR chOption);
