// ZORVANK: start-up and single instance. One copy runs per desktop; it
// installs the library's hook for the whole desktop, creates the main window
// from the library's resources with its help, publishes the window to the
// library, shows it as the command line asks, runs the message loop, and
// takes everything down in a fixed order when the loop ends.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "ZORVANK.H"

HAB hab = NULLHANDLE;
HMQ hmq = NULLHANDLE;
HEV hev = NULLHANDLE;
HSWITCH hswitch = NULLHANDLE;
HMODULE hmodLib = NULLHANDLE;
CHAR szTitle[CCH_TITLE];
CHAR szOptions[CCH_OPTIONS];
CHAR szScratch[CCH_SCRATCH];
HWND hwndHelp = NULLHANDLE;
HWND hwndFrame = NULLHANDLE;
HWND hwndClient = NULLHANDLE;
LONG cxMain = 0, cyMain = 0;
ULONG flInitial = 0;
ULONG fShowVersion = 0;

namespace {

const CHAR szSemName[] = "\\SEM32\\HOTKEYSEM";
const CHAR szClass[] = "H3Window";
const CHAR szHelpLibrary[] = "ZORVANK.HLP";

// FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_BORDER | FCF_MINBUTTON |
// FCF_SHELLPOSITION | FCF_ICON | FCF_ACCELTABLE: a thin border that cannot
// be dragged, no maximize button, and no automatic switch entry.
const ULONG flFrameFlags = 0xC617;

PFNWP pfnFrameProc = nullptr;

// The library posts UM_SHOWMAIN and UM_SHUTDOWN to the window it was given,
// the frame; their handling lives in the client's procedure.
MRESULT EXPENTRY FrameSubProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case UM_SHOWMAIN:
    case UM_ERRORMSG:
    case UM_SHOWHELP:
    case UM_SHUTDOWN:
      return WinSendMsg(hwndClient, msg, mp1, mp2);
  }
  return pfnFrameProc(hwnd, msg, mp1, mp2);
}

// A second copy posts the semaphore; this copy brings its window back.
void APIENTRY InstanceWatcher(ULONG) {
  for (;;) {
    ULONG ulPosts = 0;
    DosResetEventSem(hev, &ulPosts);
    if (DosWaitEventSem(hev, SEM_INDEFINITE_WAIT) != NO_ERROR) return;
    WinPostMsg(hwndClient, UM_SHOWMAIN, 0, 0);
  }
}

// Every argument appended with nothing between, at most 31 characters kept,
// in lower case: each letter counts wherever it stands.
void BuildOptions(int argc, char** argv) {
  szOptions[0] = 0;
  for (int i = 1; i < argc; i++) {
    ULONG cch = (ULONG)std::strlen(szOptions);
    std::strncat(szOptions, argv[i], CCH_OPTIONS - 1 - cch);
  }
  for (PCHAR pch = szOptions; *pch; pch++) *pch = (CHAR)std::tolower((unsigned char)*pch);
}

void CreateHelp(void) {
  WinLoadString(hab, hmodLib, IDS_HELPTITLE, CCH_SCRATCH, szScratch);
  HELPINIT hinit;
  std::memset(&hinit, 0, sizeof hinit);
  hinit.cb = sizeof(HELPINIT);
  hinit.ulReturnCode = 0;
  hinit.pszTutorialName = nullptr;
  hinit.phtHelpTable = (PVOID)(std::uintptr_t)MAKELONG(ID_MAIN, 0xFFFF);
  hinit.hmodHelpTableModule = hmodLib;
  hinit.hmodAccelActionBarModule = 0;
  hinit.idAccelTable = 0;
  hinit.idActionBar = 0;
  hinit.pszHelpWindowTitle = szScratch;
  hinit.fShowPanelId = 0;
  hinit.pszHelpLibraryName = (PSZ)szHelpLibrary;
  hwndHelp = WinCreateHelpInstance(hab, &hinit);
  if (hwndHelp) {
    WinAssociateHelpInstance(hwndHelp, hwndFrame);
    return;
  }
  WinPostMsg(hwndClient, UM_ERRORMSG, MPFROMSHORT(IDS_HELPFAILED), 0);
  HWND hwndMenu = WinWindowFromID(hwndFrame, FID_MENU);
  const USHORT ausHelpItems[] = {0x8013, 0x8014, 0x8012, CMD_USINGHELP};
  for (USHORT usItem : ausHelpItems)
    WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(usItem, TRUE), MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
}

// The main window has a fixed size: the width of the sizing text in the
// client's font plus the two borders, and a little taller than wide.
void MeasureMainWindow(void) {
  HPS hps = WinGetPS(hwndClient);
  RECTL rcl = {0, 0, 640, 480};
  WinLoadString(hab, hmodLib, IDS_SIZINGTEXT, CCH_SCRATCH, szScratch);
  WinDrawText(hps, -1, szScratch, &rcl, 0, 0, DT_BOTTOM | DT_QUERYEXTENT);
  WinReleasePS(hps);
  cxMain = 2 * WinQuerySysValue(HWND_DESKTOP, SV_CXBORDER) + (rcl.xRight - rcl.xLeft);
  cyMain = cxMain * 11 / 10;
  flInitial = SWP_SHOW;
}

void ShowFirstTime(void) {
  flInitial = HasOption('n') ? (SWP_MINIMIZE | SWP_SHOW) : (SWP_SHOW | SWP_ZORDER | SWP_SIZE);
  if (HasOption('h')) {
    SetSwitchEntry(SWL_INVISIBLE, SWL_NOTJUMPABLE);
    PassFocusOn();
    szOptions[0] = 0;
    return;
  }
  WinSetWindowPos(hwndFrame, HWND_TOP, 0, 0, (SHORT)cxMain, (SHORT)cyMain, flInitial);
  WinSetWindowUShort(hwndFrame, QWS_CXRESTORE, (USHORT)cxMain);
  WinSetWindowUShort(hwndFrame, QWS_CYRESTORE, (USHORT)cyMain);
  WinSetFocus(HWND_DESKTOP, hwndFrame);
}

void ExitProgram(void) {
  WinReleaseHook(hab, NULLHANDLE, HK_INPUT, (PFN)(void (*)(void))HotKeyHook, hmodLib);
  if (hwndFrame) WinDestroyWindow(hwndFrame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  DosExit(EXIT_PROCESS, 0);
}

}  // namespace

BOOL HasOption(CHAR chOption) { return std::strchr(szOptions, chOption) != nullptr; }

void SetSwitchEntry(ULONG ulVisibility, ULONG fbJump) {
  SWCNTRL swctl;
  std::memset(&swctl, 0, sizeof swctl);
  swctl.hwnd = hwndFrame;
  TID tid = 0;
  WinQueryWindowProcess(hwndFrame, &swctl.idProcess, &tid);
  swctl.uchVisibility = ulVisibility;
  swctl.fbJump = fbJump;
  // The title field holds 63 characters; the rest of it stays zero.
  std::memcpy(swctl.szSwtitle, szTitle, std::min<std::size_t>(std::strlen(szTitle), MAXNAMEL + 3));
  if (hswitch == NULLHANDLE) {
    hswitch = WinAddSwitchEntry(&swctl);
    return;
  }
  WinChangeSwitchEntry(hswitch, &swctl);
}

void PassFocusOn(void) {
  HWND hwndNext = WinQueryWindow(hwndFrame, QW_NEXT);
  HWND hwndNextClient = WinWindowFromID(hwndNext, FID_CLIENT);
  WinSetFocus(HWND_DESKTOP, hwndNextClient ? hwndNextClient : hwndNext);
}

int main(int argc, char** argv) {
  BuildOptions(argc, argv);
  hab = WinInitialize(0);
  hmq = WinCreateMsgQueue(hab, 0);

  HEV hevRunning = NULLHANDLE;
  if (DosOpenEventSem(szSemName, &hevRunning) == NO_ERROR) {
    DosPostEventSem(hevRunning);
    DosExit(EXIT_PROCESS, 0);
  }
  // Two copies starting at the same moment both find no semaphore; the one
  // whose creation then fails lost the race and is the second start.
  if (DosCreateEventSem(szSemName, &hev, 0, FALSE) != NO_ERROR) {
    if (DosOpenEventSem(szSemName, &hevRunning) == NO_ERROR) DosPostEventSem(hevRunning);
    DosExit(EXIT_PROCESS, 0);
  }
  TID tidWatcher = 0;
  DosCreateThread(&tidWatcher, InstanceWatcher, 0, 0, 4096);

  if (DosQueryModuleHandle("ZORVHOOK", &hmodLib) != NO_ERROR) DosExit(EXIT_PROCESS, 0);
  WinSetHook(hab, NULLHANDLE, HK_INPUT, (PFN)(void (*)(void))HotKeyHook, hmodLib);

  WinRegisterClass(hab, szClass, MainWndProc, CS_SIZEREDRAW, 0);
  WinLoadString(hab, hmodLib, IDS_TITLE, CCH_TITLE, szTitle);

  ULONG flCreate = flFrameFlags;
  hwndFrame = WinCreateStdWindow(HWND_DESKTOP, WS_ANIMATE, &flCreate, szClass, szTitle, 0, hmodLib, ID_MAIN,
                                 &hwndClient);
  if (!hwndFrame || !hwndClient) ExitProgram();
  pfnFrameProc = WinSubclassWindow(hwndFrame, FrameSubProc);

  CreateHelp();

  HWND hwndSysMenu = WinWindowFromID(hwndFrame, FID_SYSMENU);
  const USHORT ausSysItems[] = {SC_RESTORE, SC_SIZE, SC_MAXIMIZE, SC_HIDE};
  for (USHORT usItem : ausSysItems) WinSendMsg(hwndSysMenu, MM_REMOVEITEM, MPFROM2SHORT(usItem, TRUE), 0);

  SetSwitchEntry(SWL_VISIBLE, SWL_JUMPABLE);
  HotSetHwnd(hwndFrame, hab, hmodLib);
  MeasureMainWindow();
  ShowFirstTime();

  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
  if (hwndHelp) WinDestroyHelpInstance(hwndHelp);
  ExitProgram();
  return 0;
}
