// INSTALL.EXE: the installer's start-up from its distribution directory, its
// single-instance guard, the main window with the README and its menu, and
// the clean-up at every end of the process.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "INSTALL.H"

namespace {

#define CCHSCRATCHMIN 1280
#define CCHSWITCHTITLE 63

PSZ pszTempPath = nullptr;

// Start-up failures before a message queue exists can only sound.
[[noreturn]] void AlarmExit() {
  WinAlarm(HWND_DESKTOP, WA_ERROR);
  DosExit(EXIT_PROCESS, static_cast<ULONG>(-1));
  std::abort();
}

[[noreturn]] void FailExit(ULONG idMsg, const MessageArgs* pArgs = nullptr) {
  InstallMessageBox(HWND_DESKTOP, idMsg, pArgs);
  DosExit(EXIT_PROCESS, static_cast<ULONG>(-1));
  std::abort();
}

[[noreturn]] void FailExitRc(ULONG idMsg, APIRET rc) {
  MessageArgs args{};
  args.rc = static_cast<LONG>(rc);
  FailExit(idMsg, &args);
}

PSZ AllocPath(ULONG cb) { return static_cast<PSZ>(std::calloc(cb, 1)); }

// The directory of the program's own file, with its trailing backslash.
APIRET FindProgramDir() {
  PTIB ptib = nullptr;
  PPIB ppib = nullptr;
  APIRET rc = DosGetInfoBlocks(&ptib, &ppib);
  if (rc) return rc;
  std::snprintf(gInstall.pszProgramDir, gInstall.maxPath, "%s", ppib->pib_pchcmd);
  PSZ pszLast = std::strrchr(gInstall.pszProgramDir, '\\');
  if (pszLast)
    pszLast[1] = '\0';
  else
    std::snprintf(gInstall.pszProgramDir, gInstall.maxPath, ".\\");
  return NO_ERROR;
}

// The options dialog, or an installation, holds "~Install..." and Close.
BOOL InstallIsBusy() { return gInstall.hwndOptions != NULLHANDLE || gInstall.hwndStatus != NULLHANDLE; }

BOOL MenuItemEnabled(HWND hwndFrame, USHORT idItem) {
  HWND hwndMenu = WinWindowFromID(hwndFrame, FID_MENU);
  ULONG fs = LONGFROMMR(WinSendMsg(hwndMenu, MM_QUERYITEMATTR, MPFROM2SHORT(idItem, TRUE), MPFROMSHORT(MIA_DISABLED)));
  return !(fs & MIA_DISABLED);
}

void ShowDialogFailure(HWND hwndOwner, ULONG idName) {
  WinLoadString(gInstall.hab, gInstall.hmodRes, idName, static_cast<LONG>(CCHSCRATCHMIN), gInstall.pszScratch);
  MessageArgs args{};
  args.text = gInstall.pszScratch;
  InstallMessageBox(hwndOwner, MSG_DIALOG, &args);
}

void OpenOptions(HWND hwnd) {
  HWND hwndFrame = gInstall.hwndFrame;
  // An accelerator reaches the window even while its menu item is off.
  if (!MenuItemEnabled(hwndFrame, IDM_INSTALL) || InstallIsBusy()) return;
  gInstall.hwndOptions = WinLoadDlg(HWND_DESKTOP, hwnd, OptionsDlgProc, gInstall.hmodRes, IDD_OPTIONS, &gInstall.script);
  if (!gInstall.hwndOptions) {
    ShowDialogFailure(hwnd, IDS_OPTIONDLG);
    return;
  }
  SetMenuItemAttr(hwndFrame, FID_SYSMENU, SC_CLOSE, MIA_DISABLED, TRUE);
  SetMenuItemAttr(hwndFrame, FID_MENU, IDM_INSTALL, MIA_DISABLED, TRUE);
}

void ShowReadme(HWND hwnd) {
  std::snprintf(gInstall.pszScratch, CCHSCRATCHMIN, "%sREADME.ZRV", gInstall.pszProgramDir);
  if (ULONG rc = ShowTextFile(hwnd, gInstall.pszScratch)) {
    // Named as it was tried, so that a README that is missing or reached
    // through a link leaving the diskette can be found.
    MessageArgs args{};
    args.text = gInstall.pszScratch;
    args.rc = static_cast<LONG>(rc);
    InstallMessageBox(hwnd, MSG_README, &args);
  }
  WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDM_INSTALL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
}

}  // namespace

MRESULT EXPENTRY MainWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  MRESULT mr = nullptr;
  if (HelpNotification(hwnd, msg, mp1, mp2, &mr)) return mr;
  switch (msg) {
    case WM_CREATE: {
      HWND hwndFrame = WinQueryWindow(hwnd, QW_PARENT);
      if (gInstall.hwndHelp && !WinAssociateHelpInstance(gInstall.hwndHelp, hwndFrame))
        InstallMessageBox(hwnd, MSG_HFXERROR, nullptr);
      SetMenuItemAttr(hwndFrame, FID_MENU, IDM_SHOWSTATUS, MIA_DISABLED, TRUE);
      return nullptr;
    }
    case WM_SIZE:
      if (HWND hwndViewer = WinWindowFromID(hwnd, ID_README))
        WinSetWindowPos(hwndViewer, HWND_TOP, 0, 0, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2),
                        SWP_SHOW | SWP_MOVE | SWP_SIZE);
      return nullptr;
    case WM_PAINT: {
      HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
      GpiErase(hps);
      WinEndPaint(hps);
      return nullptr;
    }
    case WM_COMMAND:
      switch (SHORT1FROMMP(mp1)) {
        case IDM_INSTALL:
          OpenOptions(hwnd);
          return nullptr;
        case IDM_USINGHELP:
          if (gInstall.hwndHelp)
            WinPostMsg(gInstall.hwndHelp, HM_DISPLAY_HELP, MPFROMLONG(PANEL_USINGHELP), MPFROMSHORT(HM_RESOURCEID));
          return nullptr;
        case IDM_PRODUCTINFO:
          WinDlgBox(HWND_DESKTOP, hwnd, ProductInfoDlgProc, gInstall.hmodRes, IDD_PRODUCTINFO, nullptr);
          return nullptr;
        case IDM_SHOWSTATUS:
          SetMenuItemAttr(gInstall.hwndFrame, FID_MENU, IDM_SHOWSTATUS, MIA_DISABLED, TRUE);
          if (gInstall.hwndStatus) WinSetParent(gInstall.hwndStatus, HWND_DESKTOP, TRUE);
          return nullptr;
        default:
          return WinDefWindowProc(hwnd, msg, mp1, mp2);
      }
    case WM_CLOSE:
      // Close is off while the options are open or files are copied; a
      // close that comes another way waits as well.
      if (InstallIsBusy()) return nullptr;
      if (gInstall.hwndWorker) WinPostMsg(gInstall.hwndWorker, UM_ENDTHREAD, nullptr, nullptr);
      WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
      return nullptr;
    case WM_CHAR:
      return HelpKeyFilter(hwnd, msg, mp1, mp2, ID_MAINWND, WinDefWindowProc);
    case UM_THREADFAILED:
      InstallMessageBox(hwnd, MSG_INIT, nullptr);
      WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
      return nullptr;
    case UM_SHOWREADME:
      ShowReadme(hwnd);
      return nullptr;
    case UM_OPENSTATUS:
      gInstall.hwndOptions = NULLHANDLE;
      gInstall.hwndStatus =
          WinLoadDlg(HWND_DESKTOP, hwnd, StatusDlgProc, gInstall.hmodRes, IDD_STATUS, &gInstall.script.requiredBytes);
      if (!gInstall.hwndStatus) {
        ShowDialogFailure(hwnd, IDS_STATUSDLG);
        WinPostMsg(hwnd, UM_ENABLEINSTALL, nullptr, nullptr);
      }
      return nullptr;
    case UM_INSTALLENDED:
      gInstall.hwndStatus = NULLHANDLE;
      if (gInstall.fCompleted) SetMenuItemAttr(gInstall.hwndFrame, FID_MENU, IDM_INSTALL, MIA_CHECKED, TRUE);
      SetMenuItemAttr(gInstall.hwndFrame, FID_MENU, IDM_SHOWSTATUS, MIA_DISABLED, TRUE);
      WinPostMsg(hwnd, UM_ENABLEINSTALL, nullptr, nullptr);
      return nullptr;
    case UM_ENABLEINSTALL:
      gInstall.hwndOptions = NULLHANDLE;
      SetMenuItemAttr(gInstall.hwndFrame, FID_MENU, IDM_INSTALL, MIA_DISABLED, FALSE);
      SetMenuItemAttr(gInstall.hwndFrame, FID_SYSMENU, SC_CLOSE, MIA_DISABLED, FALSE);
      return nullptr;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

void APIENTRY ExitCleanup(ULONG) {
  // No copy process outlives the installer.
  if (PID pid = gInstall.pidUnpack) DosKillProcess(DKP_PROCESS, pid);
  if (gInstall.fHelpCopied) DosDelete(gInstall.szHelpFile);
  if (gInstall.hswitch) WinRemoveSwitchEntry(gInstall.hswitch);
  if (gInstall.hwndFrame) WinDestroyWindow(gInstall.hwndFrame);
  if (gInstall.hmq) WinDestroyMsgQueue(gInstall.hmq);
  if (gInstall.hab) WinTerminate(gInstall.hab);
  FreeInstallScript(&gInstall.script);
  for (PSZ* ppsz : {&gInstall.pszProgramDir, &gInstall.pszSourcePath, &gInstall.pszTargetPath, &gInstall.pszWorkPath1,
                    &gInstall.pszWorkPath2, &gInstall.pszScratch, &pszTempPath}) {
    std::free(*ppsz);
    *ppsz = nullptr;
  }
  DosError(FERR_ENABLEHARDERR);
  DosExitList(EXLST_EXIT, nullptr);
}

int main() {
  // 1, 2: no pop-ups; the clean-up runs at every end.
  DosError(FERR_DISABLEHARDERR);
  std::memset(&gInstall, 0, sizeof gInstall);
  if (DosExitList(EXLST_ADD, ExitCleanup)) AlarmExit();

  // 3: the window system and the two titles.
  gInstall.hab = WinInitialize(0);
  if (!gInstall.hab) AlarmExit();
  gInstall.hmq = WinCreateMsgQueue(gInstall.hab, 0);
  if (!gInstall.hmq) AlarmExit();
  if (WinLoadString(gInstall.hab, gInstall.hmodRes, IDS_TITLE, sizeof gInstall.szTitle, gInstall.szTitle) == 0 ||
      WinLoadString(gInstall.hab, gInstall.hmodRes, IDS_HELPTITLE, sizeof gInstall.szHelpTitle,
                    gInstall.szHelpTitle) == 0)
    AlarmExit();

  // 4, 5: the path buffers.
  if (APIRET rc = DosQuerySysInfo(QSV_MAX_PATH_LENGTH, QSV_MAX_PATH_LENGTH, &gInstall.maxPath, sizeof gInstall.maxPath))
    FailExitRc(MSG_MAXPATH, rc);
  ULONG maxPath = gInstall.maxPath;
  gInstall.pszSourcePath = AllocPath(maxPath);
  gInstall.pszTargetPath = AllocPath(maxPath);
  gInstall.pszWorkPath1 = AllocPath(maxPath);
  gInstall.pszWorkPath2 = AllocPath(maxPath);
  gInstall.pszProgramDir = AllocPath(maxPath);
  gInstall.pszScratch = AllocPath(maxPath > CCHSCRATCHMIN ? maxPath : CCHSCRATCHMIN);
  if (!gInstall.pszSourcePath || !gInstall.pszTargetPath || !gInstall.pszWorkPath1 || !gInstall.pszWorkPath2 ||
      !gInstall.pszProgramDir || !gInstall.pszScratch)
    FailExit(MSG_NOMEMORY);

  // 6, 7: where the installer was started from, and the boot drive.
  if (APIRET rc = FindProgramDir()) FailExitRc(MSG_PROGRAMDIR, rc);
  ULONG ulBootDrive = 0;
  if (APIRET rc = DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &ulBootDrive, sizeof ulBootDrive))
    FailExitRc(MSG_NOBOOTDRIVE, rc);
  std::snprintf(gInstall.szBootRoot, sizeof gInstall.szBootRoot, "%c:\\", static_cast<char>('A' + ulBootDrive - 1));
  std::snprintf(gInstall.szHelpFile, sizeof gInstall.szHelpFile, "%sVELMAR\\HELP\\INSTALLP.HLP", gInstall.szBootRoot);

  // 8, 9: a wait pointer while the script is read; the two classes.
  pszTempPath = AllocPath(maxPath);
  if (!pszTempPath) FailExit(MSG_NOMEMORY);
  HPOINTER hptrOld = WinQueryPointer(HWND_DESKTOP);
  WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
  if (!WinRegisterClass(gInstall.hab, "MainWindowClass", MainWndProc, 0, 0) ||
      !WinRegisterClass(gInstall.hab, "StatusBox", StatusBoxProc, 0, 0))
    FailExit(MSG_INIT);

  // 10: the logo.
  WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, ProductInfoDlgProc, gInstall.hmodRes, IDD_PRODUCTINFO, nullptr);

  // 11: the install script beside the program.
  std::snprintf(pszTempPath, maxPath, "%sINSTALL.INI", gInstall.pszProgramDir);
  ULONG ulResult = MSG_OPENSCRIPT;
  // A profile that is not there would be made on its first write: a
  // missing script is one that cannot be opened.
  FILESTATUS3 fsScript{};
  BOOL fScriptThere = DosQueryPathInfo(pszTempPath, FIL_STANDARD, &fsScript, sizeof fsScript) == NO_ERROR &&
                      !(fsScript.attrFile & FILE_DIRECTORY);
  if (HINI hini = fScriptThere ? PrfOpenProfile(gInstall.hab, pszTempPath) : NULLHANDLE) {
    ulResult = ReadInstallScript(hini, &gInstall.script);
    PrfCloseProfile(hini);
  }
  if (ulResult) {
    std::free(pszTempPath);
    pszTempPath = nullptr;
    FailExit(ulResult);
  }

  // The single-instance guard comes before the help copy: a second copy
  // ending would otherwise delete the help file the first one uses.
  if (DosCreateEventSem("\\SEM32\\ZRVINST.SEM", &gInstall.hevInstall, 0, FALSE)) FailExit(MSG_INUSE);

  // 12: help from a copy on the boot drive; without it, no help.
  std::snprintf(pszTempPath, maxPath, "%sINSTALLP.HLP", gInstall.pszProgramDir);
  if (APIRET rc = DosCopy(pszTempPath, gInstall.szHelpFile, DCPY_EXISTING)) {
    MessageArgs args{};
    args.text = gInstall.szHelpFile;
    args.rc = static_cast<LONG>(rc);
    InstallMessageBox(HWND_DESKTOP, MSG_HELPCOPY, &args);
  } else {
    gInstall.fHelpCopied = TRUE;
    gInstall.hwndHelp = InitInstallHelp();
    if (!gInstall.hwndHelp) InstallMessageBox(HWND_DESKTOP, MSG_HFXERROR, nullptr);
  }

  // 13
  WinSetPointer(HWND_DESKTOP, hptrOld);
  std::free(pszTempPath);
  pszTempPath = nullptr;

  // 14: the main window.
  ULONG flFrame = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
                  FCF_SHELLPOSITION | FCF_ICON | FCF_ACCELTABLE;
  gInstall.hwndFrame = WinCreateStdWindow(HWND_DESKTOP, WS_SYNCPAINT, &flFrame, "MainWindowClass", gInstall.szTitle,
                                          WS_SYNCPAINT, gInstall.hmodRes, ID_MAINWND, &gInstall.hwndClient);
  if (!gInstall.hwndFrame || !gInstall.hwndClient) {
    if (gInstall.hwndHelp) WinDestroyHelpInstance(gInstall.hwndHelp);
    gInstall.hwndHelp = NULLHANDLE;
    FailExit(MSG_INIT);
  }
  if (!WinSetWindowText(gInstall.hwndFrame, gInstall.szTitle)) {
    InstallMessageBox(gInstall.hwndFrame, MSG_INIT, nullptr);
    DosExit(EXIT_PROCESS, static_cast<ULONG>(-1));
  }

  // 15: the window list.
  SWCNTRL swctl{};
  PID pid = 0;
  TID tid = 0;
  WinQueryWindowProcess(gInstall.hwndFrame, &pid, &tid);
  swctl.hwnd = gInstall.hwndFrame;
  swctl.idProcess = pid;
  swctl.uchVisibility = SWL_VISIBLE;
  swctl.fbJump = SWL_JUMPABLE;
  // The window title cut to 63 characters.
  std::strncpy(swctl.szSwtitle, gInstall.szTitle, CCHSWITCHTITLE);
  swctl.szSwtitle[CCHSWITCHTITLE] = 0;
  gInstall.hswitch = WinAddSwitchEntry(&swctl);

  // 16: the worker.
  if (DosCreateThread(&gInstall.tidWorker, WorkerThread, 0, 0, 8192)) FailExit(MSG_INIT);

  // 18, 19: the README, then the messages until the window is closed.
  WinPostMsg(gInstall.hwndClient, UM_SHOWREADME, nullptr, nullptr);
  WinSetWindowPos(gInstall.hwndFrame, HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE | SWP_SHOW);
  QMSG qmsg{};
  while (WinGetMsg(gInstall.hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(gInstall.hab, &qmsg);
  DosCloseEventSem(gInstall.hevInstall);
  if (gInstall.hwndHelp) WinDestroyHelpInstance(gInstall.hwndHelp);
  gInstall.hwndHelp = NULLHANDLE;
  DosExit(EXIT_PROCESS, 0);
  return 0;
}
