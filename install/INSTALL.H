// The installer's shared foundation: its one process-wide state, its private
// messages, the install script's records and the routines every installer
// window and the worker use.
#ifndef INSTALL_H
#define INSTALL_H

#include "velmar.h"
#include "INSTALLR.H"

typedef unsigned long long ULONGLONG;

// ---- Private messages ------------------------------------------------------------
#define UM_DRAWLOGO (WM_USER)
#define UM_SHOWMESSAGE (WM_USER + 1)
#define UM_THREADFAILED (WM_USER + 2)
#define UM_STARTINSTALL (WM_USER + 3)
#define UM_ENDTHREAD (WM_USER + 4)
#define UM_SETFILES (WM_USER + 5)
#define UM_INSTALLSTOPPED (WM_USER + 6)
#define UM_INSTALLDONE (WM_USER + 7)
#define UM_PROGRESS (WM_USER + 8)
#define UM_SETSTATUS (WM_USER + 9)
#define UM_SHOWREADME (WM_USER + 10)
#define UM_INSTALLENDED (WM_USER + 11)
#define UM_OPENSTATUS (WM_USER + 12)
#define UM_ENABLEINSTALL (WM_USER + 13)

// ---- Option bits of the script's maps and the option mask ----------------------
#define OPT_COPYFILES 0x04UL
#define OPT_OPTION08 0x08UL
#define OPT_UPDATEDESKTOP 0x80UL
#define OPT_CONFIRMED 0x80000000UL

// ---- The install script --------------------------------------------------------
#define CCHLABEL 13        // a diskette's label with its terminator
#define CCHFILELISTNAME 1280
// What a script may ask for: more would only be a damaged file.
#define MAXDISKETTES 255
#define MAXFILES 4096

typedef struct _DISKETTEENTRY {
  CHAR label[CCHLABEL];
  LONG needed;
} DisketteEntry;

typedef struct _FILEENTRY {
  PSZ source;
  PSZ target;
  LONG disk;
  ULONG map;
  LONG size;
  LONG selected;
} FileEntry;

typedef struct _INSTALLSCRIPT {
  LONG diskCount;
  DisketteEntry* diskettes;
  ULONG optionMask;
  // Sizes are summed in 64 bits: a long file list can need more than 4 GiB.
  ULONGLONG requiredBytes;
  LONG fileCount;
  PSZ targetDir;
  PSZ entryText;
  LONG updateDesktop;
  FileEntry* files;
  CHAR fileListName[CCHFILELISTNAME];
} InstallScript;

// ---- Arguments of a message box ------------------------------------------------
typedef struct _MESSAGEARGS {
  CHAR drive;
  PCSZ text;
  LONG rc;
  // Drives and file lists larger than 4 GiB are shown as they are.
  ULONGLONG available;
  ULONGLONG required;
} MessageArgs;

// ---- The process state ---------------------------------------------------------
typedef struct _INSTALLSTATE {
  HAB hab;
  HMQ hmq;
  HWND hwndFrame;
  HWND hwndClient;
  HWND hwndHelp;
  HSWITCH hswitch;
  HAB habWorker;
  HWND hwndWorker;
  HWND hwndStatus;
  HWND hwndOptions;
  PID pidUnpack;
  HEV hevInstall;
  TID tidWorker;
  HMODULE hmodRes;        // always the installer's own executable: 0
  BOOL fHelpCopied;
  volatile ULONG fContinue;
  volatile ULONG fStop;
  volatile ULONG fCopyFiles;
  volatile ULONG fCompleted;
  ULONG maxPath;
  CHAR szTitle[1280];
  CHAR szHelpTitle[1280];
  CHAR szBootRoot[4];
  PSZ pszProgramDir;
  PSZ pszSourcePath;
  PSZ pszTargetPath;
  PSZ pszWorkPath1;
  PSZ pszWorkPath2;
  PSZ pszScratch;
  CHAR szHelpFile[CCHMAXPATH];
  ULONGLONG ulTotal;
  ULONGLONG ulDone;
  InstallScript script;
} InstallState;

extern InstallState gInstall;

// ---- Messages and help (INSTMSG.CPP) -------------------------------------------
ULONG InstallMessageBox(HWND hwndOwner, ULONG idMsg, const MessageArgs* pArgs);
// What InstallMessageBox shows for a message, without showing it: the text
// in pszText (cchText bytes), the style, the window id and the alarm (or
// -1 for none). Exposed for the tests.
void ComposeInstallMessage(ULONG idMsg, const MessageArgs* pArgs, BOOL fHelp, PSZ pszText, ULONG cchText,
                           PULONG pflStyle, PULONG pidWindow, PLONG plAlarm);
HWND InitInstallHelp(void);
MRESULT HelpKeyFilter(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, ULONG idPanel, PFNWP pfnDefault);
// HM_ERROR, HM_HELPSUBITEM_NOT_FOUND and HM_QUERY_KEYS_HELP of the main
// window and the two dialogs; FALSE for any other message.
BOOL HelpNotification(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT* pResult);

// ---- The install script (INSTSCR.CPP) ------------------------------------------
ULONG ReadInstallScript(HINI hini, InstallScript* pScript);
void FreeInstallScript(InstallScript* pScript);

// ---- Desktop objects (INSTOBJ.CPP) ---------------------------------------------
typedef struct _OBJECTDETAILS {
  PCSZ title;
  PCSZ executable;
  PCSZ parameters;
  PCSZ startupDir;
  PCSZ icon;
} ObjectDetails;

USHORT CreateDesktopObjects(ULONG firstId, ULONG endId, ULONG bufferSize, PCSZ targetDir);
USHORT CreateProgramObject(PCSZ folderTitle, PCSZ folderIcon, PCSZ openFolderIcon, PCSZ folderId,
                           const ObjectDetails* details);

// ---- Product information and the README viewer (INSTLOGO.CPP) --------------------
MRESULT EXPENTRY ProductInfoDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
ULONG ShowTextFile(HWND hwndParent, PCSZ pszFile);

// ---- The options dialog (INSTOPT.CPP) ----------------------------------------------
MRESULT EXPENTRY OptionsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void FillOptionsDialog(HWND hwnd, const InstallScript* pScript);
void FillDriveList(HWND hwnd, ULONG idList, CHAR chSelected);
ULONG QueryOptionMask(HWND hwnd);
void SetDefaultOptions(InstallScript* pScript);
APIRET QueryFreeSpace(CHAR chDrive, ULONGLONG* pcbFree);
void SelectFiles(ULONG mask, InstallScript* pScript);
ULONG MakePath(PCSZ pszPath, PSZ pszWork);

// ---- The file transfer worker (INSTWORK.CPP) -----------------------------------------
void APIENTRY WorkerThread(ULONG ulParam);
void PostAndWait(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// The directory that receives a file of the script below the target base.
void TargetDirectoryOf(PCSZ pszBase, const FileEntry* pEntry, PSZ pszOut, ULONG cchOut);
// UNPACK.EXE's argument block for one file: the paths quoted when they
// hold blanks. Returns its length with both NULs, 0 when it does not fit.
ULONG BuildUnpackArguments(PCSZ pszSource, PCSZ pszTarget, PSZ pszBlock, ULONG cbBlock);

// ---- The status dialog and its progress bar (INSTSTAT.CPP) -------------------------
MRESULT EXPENTRY StatusDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY StatusBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// The width of the bar's filled part: width x done / total, never more
// than the bar.
LONG ProgressFillWidth(LONG cxBar, ULONGLONG ulDone, ULONGLONG ulTotal);

// ---- Start-up, the main window and the end (INSTMAIN.CPP) ---------------------------
void APIENTRY ExitCleanup(ULONG ulTermCode);
MRESULT EXPENTRY MainWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Menu items of the main frame's menu (FID_MENU) or system menu (FID_SYSMENU).
void SetMenuItemAttr(HWND hwndFrame, ULONG idMenu, USHORT idItem, USHORT fsAttr, BOOL fSet);

#endif
