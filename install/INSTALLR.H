// Resource and control identifiers of the installer.
#ifndef INSTALLR_H
#define INSTALLR_H

// ---- Strings -------------------------------------------------------------------
#define IDS_TITLE 1001          // "Norvex Zorvank/2 Install": window title, message box caption
#define IDS_HELPTITLE 1002      // "Install-Help"
#define IDS_TRANSFERRING 1004
#define IDS_OPTIONDLG 1005      // "Option dialog"
#define IDS_STATUSDLG 1006      // "Status dialog"
#define IDS_UPDATINGDESKTOP 1011
#define IDS_COMPLETED 1020
#define IDS_ERASING 1025
#define IDS_CHECKING 1026

// ---- The object table: four entries of twelve rows, 20 ids apart --------------
#define IDS_OBJECTS_FIRST 5001
#define IDS_OBJECTS_END 5068
#define OBJECT_ENTRY_STEP 20
#define OBJECT_ENTRY_ROWS 12

// ---- The main window ------------------------------------------------------------
#define ID_MAINWND 2300          // menu, accelerator table, icon; help panel
#define IDM_OPTION 2350
#define IDM_INSTALL 2351
#define IDM_HELP 2353
#define IDM_USINGHELP 2354
#define IDM_PRODUCTINFO 2358
#define IDM_SHOWSTATUS 2359
#define ID_README 2107           // the README viewer filling the client

// ---- Help panels that are not windows or messages ----------------------------
#define PANEL_KEYSHELP 2105
#define PANEL_USINGHELP 2353
#define PANEL_GENERALHELP 2355
#define PANEL_HELPINDEX 2357
#define ID_HELPTABLE 2100

// ---- Product information dialog ---------------------------------------------
#define IDD_PRODUCTINFO 2001
#define ID_LOGO 2108             // placeholder of the logo; bitmap 2108
#define ID_PRODUCTICON 2109
#define ID_LOGOTIMER 196

// ---- Options dialog ----------------------------------------------------------
#define IDD_OPTIONS 3060
#define ID_DRIVE 3061
#define ID_DIRECTORY 3062
#define ID_OPTION08 3070
#define ID_UPDATEDESKTOP 3071
#define ID_COPYFILES 3073
#define ID_RESET 2500
#define ID_HELPBUTTON 2501
#define ID_DEFAULT 2502

// ---- Status dialog -------------------------------------------------------------
#define IDD_STATUS 3000
#define ID_PROGRESS 3001
#define ID_SOURCE 3002
#define ID_TARGET 3003
#define ID_STATUSLINE 3004
#define ID_STATUSPICTURE 3005    // where bitmap 2110 is drawn
#define ID_CLOSE 3006
#define ID_CLOSECMD 2504       // the dialog's close command: WM_CLOSE and Close
#define ID_STOP 2505
#define ID_STATUSBITMAP 2110

// ---- Messages: string ids, also the help panels of their Help buttons -------
#define MSG_NOBOOTDRIVE 4007
#define MSG_PROFILEWRITE 4009
#define MSG_HELPCOPY 4016
#define MSG_MAKEDIRRETRY 4018
#define MSG_MAKEDIR 4019
#define MSG_ADDPROGRAMS 4020
#define MSG_CREATEGROUP 4021
#define MSG_READDRIVE 4022
#define MSG_SPACE 4023
#define MSG_DIALOG 4024
#define MSG_DIREXISTS 4025
#define MSG_HELPERROR 4028
#define MSG_INIT 4029
#define MSG_INUSE 4030
#define MSG_INSERTDISK 4031
#define MSG_COMPLETED 4032
#define MSG_BADSCRIPT 4033
#define MSG_HFXERROR 4034
#define MSG_OPENSCRIPT 4037
#define MSG_NOMEMORY 4038
#define MSG_PROGRAMDIR 4039
#define MSG_MAXPATH 4043
#define MSG_README 4044
#define MSG_STOPPED 4046
#define MSG_UNPACKABEND 4047
#define MSG_UNPACKBREAK 4048
#define MSG_NOTERASED 4050
#define MSG_UNPACKRUN 4051
#define MSG_UNPACKFILE 4052
#define MSG_INUSEFILE 4053

#endif
