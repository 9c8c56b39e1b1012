// The help manager: help instances, their help windows, and the messages
// between them and the program's windows.
#pragma once

#include "velmar/types.h"

extern "C" {

// ---- Messages to and from the help manager ---------------------------------------
#define HM_DISMISS_WINDOW 0x0221         // to the instance: hide its help window
#define HM_DISPLAY_HELP 0x0222           // to the instance: mp1 panel, mp2 HM_RESOURCEID; 0 and 0 = using help
#define HM_EXT_HELP 0x0223               // to the instance: the active window's extended help
#define HM_HELP_INDEX 0x022A             // to the instance: the help index
#define HM_KEYS_HELP 0x022C              // to the instance: keys help (asks HM_QUERY_KEYS_HELP)
#define HM_ERROR 0x022E                  // to the associated window: mp1 an HMERR_* code
#define HM_HELPSUBITEM_NOT_FOUND 0x022F  // to the associated window: mp1 HLPM_*, mp2 window id and item id
#define HM_QUERY_KEYS_HELP 0x0230        // to the associated window: answer the keys help panel id

// The second parameter of HM_DISPLAY_HELP.
#define HM_RESOURCEID 0
#define HM_PANELNAME 1  // not supported: panels are known by number only

// The first parameter of HM_HELPSUBITEM_NOT_FOUND: what help was asked for.
#define HLPM_WINDOW ((USHORT)-2)  // a control of the window
#define HLPM_MENU ((USHORT)-3)    // an item of its menu

// The help items of a program's Help menu, which the help manager carries out.
#define SC_HELPKEYS 0x8012
#define SC_HELPINDEX 0x8013
#define SC_HELPEXTENDED 0x8014

// Where a WM_HELP came from: the low 16 bits of its second parameter.
#ifndef CMDSRC_MENU
#define CMDSRC_OTHER 0
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_ACCELERATOR 3
#endif

// Results of the help calls (ulReturnCode, HM_ERROR, HM_DISPLAY_HELP).
#define HMERR_NO_ERROR 0x0000UL
#define HMERR_INVALID_HELPINIT 0x1001UL      // no record, or a record too short
#define HMERR_NO_QUEUE 0x1002UL              // the calling thread has no message queue
#define HMERR_NO_HELP_TABLE 0x1003UL         // the help table is not in the module
#define HMERR_OPEN_LIB_FILE 0x1004UL         // the help file cannot be found or read
#define HMERR_INVALID_LIB_FILE 0x1005UL      // the help file is damaged or not a help file
#define HMERR_PANEL_NOT_FOUND 0x1006UL       // the panel is not in the help file
#define HMERR_INVALID_PARAMETER 0x1007UL     // an unknown form of HM_DISPLAY_HELP
#define HMERR_NO_HELP_ENTRY 0x1008UL         // the window has no row in the help table
#define HMERR_NO_KEYS_HELP 0x1009UL          // HM_QUERY_KEYS_HELP named no panel
#define HMERR_INDEX_NOT_FOUND 0x100AUL       // the help file has no index
#define HMERR_INVALID_HELP_INSTANCE 0x100BUL  // not a help instance

// The help initialisation record: eleven fields as the target lays them out.
// The number fields are 32-bit; the string fields hold pointers, which take
// a host pointer's width, so cb may be 44 (the target's size) or
// sizeof(HELPINIT). phtHelpTable names a help table resource of
// hmodHelpTableModule as 0xFFFF0000 | id, or is none.
typedef struct _HELPINIT {
  ULONG cb;
  ULONG ulReturnCode;
  PSZ pszTutorialName;
  PVOID phtHelpTable;
  HMODULE hmodHelpTableModule;
  HMODULE hmodAccelActionBarModule;
  ULONG idAccelTable;
  ULONG idActionBar;
  PSZ pszHelpWindowTitle;
  ULONG fShowPanelId;
  PSZ pszHelpLibraryName;
} HELPINIT, *PHELPINIT;

#define HELPINIT_TARGET_SIZE 44

// The help table resource id as HELPINIT carries it.
#define PHELPTABLEFROMID(id) ((PVOID)(std::uintptr_t)(0xFFFF0000UL | (USHORT)(id)))

// Returns the instance (a window handle that takes HM_* messages), or 0 with
// ulReturnCode set.
HWND APIENTRY WinCreateHelpInstance(HAB hab, PHELPINIT phinitHMStruct);
BOOL APIENTRY WinDestroyHelpInstance(HWND hwndHelpInstance);
// Associates a window (and the windows it owns or holds) with an instance;
// instance 0 ends the window's association.
BOOL APIENTRY WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp);
// The instance associated with the window or the nearest of its parents and owners.
HWND APIENTRY WinQueryHelpInstance(HWND hwndApp);

}  // extern "C"
