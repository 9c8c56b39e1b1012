// The file transfer worker: on its own thread with an object window, it
// erases the obsolete file, asks for each needed diskette, has UNPACK.EXE
// decompress every selected file into its directory and has the desktop
// objects made. Every text and question goes to the status dialog, and the
// worker waits on the event semaphore until the dialog has dealt with it.
#include <cstdio>
#include <cstring>

#include "INSTALL.H"

namespace {

#define CCHTEXT (4 * CCHMAXPATH)

// Status lines and UNPACK.EXE's argument block.
CHAR achText[CCHTEXT];

const PCSZ apszObsoleteFiles[] = {"ZORVANK.DOC"};

void ShowMessage(ULONG idMsg, PCSZ pszText, LONG rc) {
  MessageArgs args{};
  args.text = pszText;
  args.rc = rc;
  PostAndWait(gInstall.hwndStatus, UM_SHOWMESSAGE, MPFROMLONG(idMsg), MPFROMP(&args));
}

void SetStatus(PCSZ pszText) { PostAndWait(gInstall.hwndStatus, UM_SETSTATUS, MPFROMP(pszText), nullptr); }

void SetStatusString(ULONG idString) {
  WinLoadString(gInstall.habWorker, gInstall.hmodRes, idString, CCHTEXT, achText);
  SetStatus(achText);
}

BOOL PathExists(PCSZ pszPath, BOOL fDirectory) {
  FILESTATUS3 fs{};
  if (DosQueryPathInfo(pszPath, FIL_STANDARD, &fs, sizeof fs) != NO_ERROR) return FALSE;
  return fDirectory ? (fs.attrFile & FILE_DIRECTORY) != 0 : TRUE;
}

// The directory that receives a file's target, a name below it joined
// with one backslash.
void JoinPath(PSZ pszOut, ULONG cchOut, PCSZ pszDir, PCSZ pszName) {
  size_t len = std::strlen(pszDir);
  BOOL fSeparator = len > 0 && pszDir[len - 1] != '\\' && pszName[0] != '\\';
  std::snprintf(pszOut, cchOut, "%s%s%s", pszDir, fSeparator ? "\\" : "", pszName);
}

ULONG EraseObsoleteFile(PCSZ pszDir, PCSZ pszName) {
  CHAR szPath[CCHMAXPATH * 2];
  JoinPath(szPath, sizeof szPath, pszDir, pszName);
  if (!PathExists(szPath, FALSE)) return 1;
  CHAR szErasing[64];
  WinLoadString(gInstall.habWorker, gInstall.hmodRes, IDS_ERASING, sizeof szErasing, szErasing);
  std::snprintf(achText, sizeof achText, "%s %s", szErasing, szPath);
  SetStatus(achText);
  for (;;) {
    APIRET rc = DosDelete(szPath);
    if (rc == NO_ERROR) return gInstall.fContinue;
    ShowMessage(MSG_NOTERASED, szPath, static_cast<LONG>(rc));
    if (!gInstall.fContinue) return 0;
  }
}

// One run of UNPACK.EXE for the file in the source and target paths,
// again as long as the user answers Retry.
ULONG RunUnpack() {
  PSZ pszSource = gInstall.pszSourcePath;
  PSZ pszTarget = gInstall.pszTargetPath;
  if (!BuildUnpackArguments(pszSource, pszTarget, achText, sizeof achText)) {
    ShowMessage(MSG_UNPACKRUN, nullptr, static_cast<LONG>(ERROR_FILENAME_EXCED_RANGE));
    return 0;
  }
  PostAndWait(gInstall.hwndStatus, UM_SETFILES, MPFROMP(pszSource), MPFROMP(pszTarget));
  for (;;) {
    RESULTCODES res{};
    APIRET rc = DosExecPgm(nullptr, 0, EXEC_ASYNCRESULT, achText, nullptr, &res, "UNPACK.EXE");
    if (rc) {
      ShowMessage(MSG_UNPACKRUN, nullptr, static_cast<LONG>(rc));
      if (!gInstall.fContinue) return 0;
      continue;
    }
    PID pidChild = res.codeTerminate;
    gInstall.pidUnpack = pidChild;
    PID pidEnded = 0;
    rc = DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &pidEnded, pidChild);
    gInstall.pidUnpack = 0;

    ULONG idMsg = 0;
    LONG lRc = static_cast<LONG>(res.codeResult);
    if (rc) {
      idMsg = MSG_UNPACKABEND;
      lRc = static_cast<LONG>(rc);
    } else if (res.codeTerminate != TC_EXIT) {
      idMsg = MSG_UNPACKABEND;
      lRc = static_cast<LONG>(res.codeTerminate);
    } else if (res.codeResult == 0) {
      FILESTATUS3 fs{};
      if (DosQueryPathInfo(pszTarget, FIL_STANDARD, &fs, sizeof fs) == NO_ERROR) {
        fs.attrFile &= ~static_cast<ULONG>(FILE_READONLY);
        DosSetPathInfo(pszTarget, FIL_STANDARD, &fs, sizeof fs, 0);
      }
      return gInstall.fContinue;
    } else if (res.codeResult == 1) {
      idMsg = MSG_UNPACKFILE;
    } else if (res.codeResult == 3) {
      idMsg = MSG_UNPACKBREAK;
    } else {
      idMsg = MSG_INUSEFILE;
    }
    ShowMessage(idMsg, idMsg == MSG_UNPACKABEND ? nullptr : pszSource, lRc);
    if (!gInstall.fContinue) return 0;
  }
}

ULONG UpdateDesktopStep(HWND hwndStatus, InstallScript* pScript) {
  CHAR szTarget[CCHMAXPATH];
  std::snprintf(szTarget, sizeof szTarget, "%s", pScript->targetDir);
  if (std::strlen(szTarget) == 3) szTarget[2] = '\0';  // "D:\" is passed as "D:"
  if (!pScript->updateDesktop) return 0;
  WinLoadString(gInstall.habWorker, gInstall.hmodRes, IDS_UPDATINGDESKTOP, static_cast<LONG>(gInstall.maxPath),
                pScript->entryText);
  PostAndWait(hwndStatus, UM_SETSTATUS, MPFROMP(pScript->entryText), nullptr);
  for (;;) {
    USHORT usResult = CreateDesktopObjects(IDS_OBJECTS_FIRST, IDS_OBJECTS_END, gInstall.maxPath, szTarget);
    if (gInstall.fStop) return 1;
    if (usResult == 0) break;
    PostAndWait(hwndStatus, UM_SHOWMESSAGE, MPFROMLONG(usResult), nullptr);
    if (!gInstall.fContinue) break;
  }
  return gInstall.fContinue ? 0 : 1;
}

// Every selected file of one diskette; FALSE to stop.
BOOL CopyDiskette(InstallScript* pScript, LONG disk, PCSZ pszBase) {
  for (LONG i = 0; i < pScript->fileCount; ++i) {
    FileEntry* pEntry = &pScript->files[i];
    if (pEntry->disk != disk || !pEntry->selected) continue;
    if (gInstall.fStop) return FALSE;
    std::snprintf(gInstall.pszSourcePath, gInstall.maxPath, "%s%s", gInstall.pszProgramDir, pEntry->source);
    TargetDirectoryOf(pszBase, pEntry, gInstall.pszTargetPath, gInstall.maxPath);
    while (!PathExists(gInstall.pszTargetPath, TRUE)) {
      ULONG rc = MakePath(gInstall.pszTargetPath, gInstall.pszWorkPath2);
      if (rc == 0) break;
      ShowMessage(MSG_MAKEDIRRETRY, gInstall.pszTargetPath, static_cast<LONG>(rc));
      if (!gInstall.fContinue) return FALSE;
    }
    if (!RunUnpack()) return FALSE;
    gInstall.ulDone += static_cast<ULONG>(pEntry->size);
    PostAndWait(gInstall.hwndStatus, UM_PROGRESS, nullptr, nullptr);
  }
  return TRUE;
}

// Erase, then every needed diskette in order; FALSE to stop.
BOOL CopyFiles(InstallScript* pScript) {
  SetStatusString(IDS_CHECKING);
  for (PCSZ pszName : apszObsoleteFiles)
    if (!EraseObsoleteFile(pScript->targetDir, pszName) || gInstall.fStop) return FALSE;
  SetStatusString(IDS_TRANSFERRING);

  for (LONG d = 0; d < pScript->diskCount; ++d) pScript->diskettes[d].needed = FALSE;
  for (LONG i = 0; i < pScript->fileCount; ++i)
    if (pScript->files[i].selected) pScript->diskettes[pScript->files[i].disk - 1].needed = TRUE;

  CHAR szBase[CCHMAXPATH];
  std::snprintf(szBase, sizeof szBase, "%s", pScript->targetDir);
  if (std::strlen(szBase) == 3) szBase[2] = '\0';
  CHAR szMarker[CCHMAXPATH];
  for (LONG d = 1; d <= pScript->diskCount; ++d) {
    if (!pScript->diskettes[d - 1].needed) continue;
    std::snprintf(szMarker, sizeof szMarker, "%s%s", gInstall.pszProgramDir, pScript->diskettes[d - 1].label);
    while (!PathExists(szMarker, FALSE)) {
      HWND hwndActive = WinQueryActiveWindow(HWND_DESKTOP);
      ShowMessage(MSG_INSERTDISK, nullptr, d);
      WinSetActiveWindow(HWND_DESKTOP, hwndActive);
      if (!gInstall.fContinue) return FALSE;
    }
    if (!CopyDiskette(pScript, d, szBase)) return FALSE;
  }
  return TRUE;
}

void RunInstallation() {
  InstallScript* pScript = &gInstall.script;
  HWND hwndStatus = gInstall.hwndStatus;
  if (gInstall.fCopyFiles && !CopyFiles(pScript)) {
    WinPostMsg(hwndStatus, UM_INSTALLSTOPPED, nullptr, nullptr);
    return;
  }
  PostAndWait(hwndStatus, UM_SETFILES, nullptr, nullptr);
  ULONG ulStopped = UpdateDesktopStep(hwndStatus, pScript);
  WinPostMsg(hwndStatus, ulStopped ? UM_INSTALLSTOPPED : UM_INSTALLDONE, nullptr, nullptr);
}

MRESULT EXPENTRY WorkerWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case UM_STARTINSTALL:
      RunInstallation();
      return nullptr;
    case UM_ENDTHREAD:
      WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
      return nullptr;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

void TargetDirectoryOf(PCSZ pszBase, const FileEntry* pEntry, PSZ pszOut, ULONG cchOut) {
  PCSZ pszBoot = gInstall.szBootRoot;
  if (std::strstr(pszBase, "VELMAR\\APPS") && pszBase[0] == pszBoot[0]) {
    CHAR szDir[CCHMAXPATH];
    PCSZ pszWhere = "VELMAR\\APPS";
    if (std::strstr(pEntry->source, ".HL"))
      pszWhere = "VELMAR\\HELP";
    else if (std::strstr(pEntry->source, ".DL"))
      pszWhere = "VELMAR\\APPS\\DLL";
    std::snprintf(szDir, sizeof szDir, "%s%s", pszBoot, pszWhere);
    JoinPath(pszOut, cchOut, szDir, pEntry->target);
    return;
  }
  std::snprintf(pszOut, cchOut, "%s%s", pszBase, pEntry->target);
}

ULONG BuildUnpackArguments(PCSZ pszSource, PCSZ pszTarget, PSZ pszBlock, ULONG cbBlock) {
  // A path with a blank would be two words to UNPACK.EXE: it goes in quotes.
  PCSZ qs = std::strchr(pszSource, ' ') ? "\"" : "";
  PCSZ qt = std::strchr(pszTarget, ' ') ? "\"" : "";
  int cch = std::snprintf(pszBlock, cbBlock, "UNPACK.EXE%c%s%s%s %s%s%s%c", '\0', qs, pszSource, qs, qt, pszTarget, qt,
                          '\0');
  if (cch < 0 || static_cast<ULONG>(cch) + 1 > cbBlock) return 0;
  return static_cast<ULONG>(cch) + 1;  // snprintf's own terminator is the second NUL
}

void PostAndWait(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  ULONG ulPosts = 0;
  DosResetEventSem(gInstall.hevInstall, &ulPosts);
  // A message that could not be posted is never answered.
  if (!WinPostMsg(hwnd, msg, mp1, mp2)) return;
  DosWaitEventSem(gInstall.hevInstall, SEM_INDEFINITE_WAIT);
}

void APIENTRY WorkerThread(ULONG) {
  gInstall.habWorker = WinInitialize(0);
  HMQ hmq = gInstall.habWorker ? WinCreateMsgQueue(gInstall.habWorker, 0) : NULLHANDLE;
  BOOL fRegistered = hmq && WinRegisterClass(gInstall.habWorker, "Thread", WorkerWndProc, 0, 0);
  HWND hwnd = fRegistered ? WinCreateWindow(HWND_OBJECT, "Thread", nullptr, 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 0,
                                            nullptr, nullptr)
                          : NULLHANDLE;
  if (!hwnd) {
    // The main window's client handles the failure.
    WinPostMsg(gInstall.hwndClient, UM_THREADFAILED, nullptr, nullptr);
    if (hmq) WinDestroyMsgQueue(hmq);
    if (gInstall.habWorker) WinTerminate(gInstall.habWorker);
    return;
  }
  gInstall.hwndWorker = hwnd;
  QMSG qmsg{};
  while (WinGetMsg(gInstall.habWorker, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(gInstall.habWorker, &qmsg);
  gInstall.hwndWorker = NULLHANDLE;
  WinDestroyWindow(hwnd);
  WinDestroyMsgQueue(hmq);
  WinTerminate(gInstall.habWorker);
  DosExit(EXIT_THREAD, 0);
}
