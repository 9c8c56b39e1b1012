// The options dialog: the target drive and directory and the installation
// options, checked against the drive's free space and an existing directory,
// remembered in the user profile for the next installation.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "INSTALL.H"

namespace {

#define CCHDIRLIMITRESERVE 43  // the longest row of the object table and its separators
#define OPT_DEFAULTMASK (OPT_COPYFILES | OPT_OPTION08 | OPT_UPDATEDESKTOP)
#define PRF_APP "ZORVANK"

InstallScript* ScriptOf(HWND hwnd) { return static_cast<InstallScript*>(WinQueryWindowPtr(hwnd, QWL_USER)); }

BOOL IsChecked(HWND hwnd, ULONG id) {
  return LONGFROMMR(WinSendDlgItemMsg(hwnd, id, BM_QUERYCHECK, nullptr, nullptr)) == 1;
}

void SetCheck(HWND hwnd, ULONG id, BOOL fChecked) {
  WinSendDlgItemMsg(hwnd, id, BM_SETCHECK, MPFROMSHORT(fChecked ? 1 : 0), nullptr);
}

// A stored DIR the dialog can show: a drive letter, a colon and a backslash.
BOOL IsDrivePath(PCSZ psz) {
  return ((psz[0] >= 'A' && psz[0] <= 'Z') || (psz[0] >= 'a' && psz[0] <= 'z')) && psz[1] == ':' && psz[2] == '\\';
}

// The directory names typed after the drive: every component a plain name
// that stays where it is typed ("." and ".." would put the product
// elsewhere) and nothing the desktop's setup strings cannot carry.
BOOL IsPlainDirectory(PCSZ pszDir) {
  if (std::strpbrk(pszDir, ";:*?<>|\"/")) return FALSE;
  for (PCSZ p = pszDir; *p; ++p)
    if (static_cast<UCHAR>(*p) < 0x20) return FALSE;
  PCSZ part = pszDir;
  while (*part) {
    size_t len = std::strcspn(part, "\\");
    if (len == 0) return FALSE;  // "\\" twice: an empty name
    if ((len == 1 && part[0] == '.') || (len == 2 && part[0] == '.' && part[1] == '.')) return FALSE;
    part += len;
    if (*part) ++part;
  }
  return TRUE;
}

void ShowRc(HWND hwnd, ULONG idMsg, PCSZ pszText, APIRET rc) {
  MessageArgs args{};
  args.text = pszText;
  args.rc = static_cast<LONG>(rc);
  InstallMessageBox(hwnd, idMsg, &args);
}

// A failed write may be tried again as often as the user asks.
void WriteWithRetry(HWND hwnd, BOOL (*pfnWrite)(const InstallScript*), const InstallScript* pScript) {
  while (!pfnWrite(pScript))
    if (InstallMessageBox(hwnd, MSG_PROFILEWRITE, nullptr) != MBID_RETRY) return;
}

BOOL WriteOptions(const InstallScript* pScript) {
  ULONG mask = pScript->optionMask;
  UCHAR ab[4] = {static_cast<UCHAR>(mask), static_cast<UCHAR>(mask >> 8), static_cast<UCHAR>(mask >> 16),
                 static_cast<UCHAR>(mask >> 24)};
  return PrfWriteProfileData(HINI_USERPROFILE, PRF_APP, "OPTIONS", ab, sizeof ab);
}

BOOL WriteDir(const InstallScript* pScript) {
  return PrfWriteProfileString(HINI_USERPROFILE, PRF_APP, "DIR", pScript->targetDir);
}

void ConfirmOptions(HWND hwnd) {
  InstallScript* pScript = ScriptOf(hwnd);
  ULONG maxPath = gInstall.maxPath;

  // 1 to 4: the choices and what they need.
  pScript->updateDesktop = IsChecked(hwnd, ID_UPDATEDESKTOP);
  gInstall.fCopyFiles = IsChecked(hwnd, ID_COPYFILES);
  CHAR szDrive[2] = {};
  WinQueryDlgItemText(hwnd, ID_DRIVE, sizeof szDrive, szDrive);
  CHAR chDrive = szDrive[0];
  ULONG mask = QueryOptionMask(hwnd) | OPT_CONFIRMED;
  ULONGLONG required = 0;
  for (LONG i = 0; i < pScript->fileCount; ++i)
    if ((mask & pScript->files[i].map) == pScript->files[i].map) required += static_cast<ULONG>(pScript->files[i].size);
  pScript->requiredBytes = required;

  // 5, 6: room on the drive.
  ULONGLONG cbFree = 0;
  if (APIRET rc = QueryFreeSpace(chDrive, &cbFree)) {
    ShowRc(hwnd, MSG_READDRIVE, nullptr, rc);
    return;
  }
  if (required > cbFree) {
    MessageArgs args{};
    args.drive = chDrive;
    args.available = cbFree;
    args.required = required;
    if (InstallMessageBox(hwnd, MSG_SPACE, &args) == MBID_NO) return;
  }

  // 7: the directory as typed, without trailing blanks and one backslash.
  PSZ pszEntry = pScript->entryText;
  WinQueryDlgItemText(hwnd, ID_DIRECTORY, static_cast<LONG>(maxPath), pszEntry);
  size_t len = std::strlen(pszEntry);
  while (len > 0 && static_cast<UCHAR>(pszEntry[len - 1]) <= 0x20) pszEntry[--len] = '\0';
  if (len > 0 && pszEntry[len - 1] == '\\') pszEntry[--len] = '\0';

  // 8: the target; the installer's own directory needs no copying.
  PSZ pszTarget = gInstall.pszWorkPath1;
  int cch = std::snprintf(pszTarget, maxPath, "%c:\\%s\\", chDrive, pszEntry);
  if (cch < 0 || static_cast<ULONG>(cch) >= maxPath || !IsPlainDirectory(pszEntry)) {
    // Shown as every other target directory is: without the backslash.
    size_t cchTarget = std::strlen(pszTarget);
    if (cchTarget > 3 && pszTarget[cchTarget - 1] == '\\') pszTarget[cchTarget - 1] = '\0';
    ShowRc(hwnd, MSG_MAKEDIR, pszTarget, ERROR_INVALID_NAME);
    return;
  }
  if (strcasecmp(pszTarget, gInstall.pszProgramDir) == 0) gInstall.fCopyFiles = 0;
  pszTarget[cch - 1] = '\0';

  // 9: an existing directory is overwritten only when the user agrees.
  if (gInstall.fCopyFiles) {
    FILESTATUS3 fs{};
    if (DosQueryPathInfo(pszTarget, FIL_STANDARD, &fs, sizeof fs) == NO_ERROR && (fs.attrFile & FILE_DIRECTORY)) {
      MessageArgs args{};
      args.text = pszTarget;
      if (InstallMessageBox(hwnd, MSG_DIREXISTS, &args) == MBID_NO) return;
    } else if (ULONG rc = MakePath(pszTarget, gInstall.pszWorkPath2)) {
      ShowRc(hwnd, MSG_MAKEDIR, pszTarget, rc);
      return;
    }
  }

  // 10, 11: the choice, and the same choice offered next time.
  pScript->optionMask = mask;
  std::snprintf(pScript->targetDir, maxPath, "%s", pszTarget);
  SelectFiles(mask, pScript);
  WriteWithRetry(hwnd, WriteOptions, pScript);
  WriteWithRetry(hwnd, WriteDir, pScript);

  // 12
  WinPostMsg(gInstall.hwndClient, UM_OPENSTATUS, nullptr, nullptr);
  WinDismissDlg(hwnd, DID_OK);
  WinDestroyWindow(hwnd);
}

}  // namespace

void SetDefaultOptions(InstallScript* pScript) {
  std::snprintf(pScript->targetDir, gInstall.maxPath, "%sVELMAR\\APPS", gInstall.szBootRoot);
  pScript->optionMask = OPT_DEFAULTMASK;
}

void FillDriveList(HWND hwnd, ULONG idList, CHAR chSelected) {
  ULONG ulCurrent = 0, ulMap = 0;
  DosQueryCurrentDisk(&ulCurrent, &ulMap);
  ulMap &= ~0x3UL;  // never the diskette drives A: and B:
  WinSendDlgItemMsg(hwnd, idList, LM_DELETEALL, nullptr, nullptr);
  SHORT sSelected = 0, sPosition = 0;
  CHAR chWanted = static_cast<CHAR>(chSelected >= 'a' && chSelected <= 'z' ? chSelected - 'a' + 'A' : chSelected);
  for (int i = 0; i < 26; ++i) {
    if (!(ulMap & (1UL << i))) continue;
    CHAR szLetter[2] = {static_cast<CHAR>('A' + i), '\0'};
    WinSendDlgItemMsg(hwnd, idList, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(szLetter));
    if (szLetter[0] == chWanted) sSelected = sPosition;
    ++sPosition;
  }
  WinSendDlgItemMsg(hwnd, idList, LM_SELECTITEM, MPFROMSHORT(sSelected), MPFROMSHORT(TRUE));
}

void FillOptionsDialog(HWND hwnd, const InstallScript* pScript) {
  FillDriveList(hwnd, ID_DRIVE, pScript->targetDir[0]);
  WinSetDlgItemText(hwnd, ID_DIRECTORY, std::strlen(pScript->targetDir) >= 3 ? pScript->targetDir + 3 : "");
  SetCheck(hwnd, ID_COPYFILES, (pScript->optionMask & OPT_COPYFILES) != 0);
  SetCheck(hwnd, ID_OPTION08, (pScript->optionMask & OPT_OPTION08) != 0);
  SetCheck(hwnd, ID_UPDATEDESKTOP, (pScript->optionMask & OPT_UPDATEDESKTOP) != 0);
}

ULONG QueryOptionMask(HWND hwnd) {
  ULONG mask = 0;
  if (IsChecked(hwnd, ID_COPYFILES)) mask |= OPT_COPYFILES;
  if (IsChecked(hwnd, ID_OPTION08)) mask |= OPT_OPTION08;
  if (IsChecked(hwnd, ID_UPDATEDESKTOP)) mask |= OPT_UPDATEDESKTOP;
  return mask;
}

APIRET QueryFreeSpace(CHAR chDrive, ULONGLONG* pcbFree) {
  FSALLOCATE fsa{};
  CHAR chUpper = static_cast<CHAR>(chDrive >= 'a' && chDrive <= 'z' ? chDrive - 'a' + 'A' : chDrive);
  if (chUpper < 'A' || chUpper > 'Z') return ERROR_INVALID_DRIVE;
  APIRET rc = DosQueryFSInfo(static_cast<ULONG>(chUpper - 'A' + 1), FSIL_ALLOC, &fsa, sizeof fsa);
  if (rc) return rc;
  // In 64 bits: a drive of more than 4 GiB has that much room.
  *pcbFree = static_cast<ULONGLONG>(fsa.cUnitAvail) * fsa.cSectorUnit * fsa.cbSector;
  return NO_ERROR;
}

void SelectFiles(ULONG mask, InstallScript* pScript) {
  for (LONG i = 0; i < pScript->fileCount; ++i)
    pScript->files[i].selected = (mask & pScript->files[i].map) == pScript->files[i].map;
}

ULONG MakePath(PCSZ pszPath, PSZ pszWork) {
  if (!pszPath[0]) return 0;
  CHAR chDrive = pszPath[0];
  if (chDrive >= 'a' && chDrive <= 'z') chDrive = static_cast<CHAR>(chDrive - 'a' + 'A');
  if (APIRET rc = DosSetDefaultDisk(static_cast<ULONG>(chDrive - 'A' + 1))) return rc;
  if (APIRET rc = DosSetCurrentDir("\\")) return rc;
  if (std::strlen(pszPath) <= 3) return 0;
  PCSZ p = pszPath + 3;
  while (*p) {
    size_t len = std::strcspn(p, "\\/");
    if (len > 0) {
      std::memcpy(pszWork, p, len);
      pszWork[len] = '\0';
      if (DosSetCurrentDir(pszWork)) {
        if (APIRET rc = DosCreateDir(pszWork, nullptr)) return rc;
        if (APIRET rc = DosSetCurrentDir(pszWork)) return rc;
      }
    }
    p += len;
    if (*p) ++p;  // one separator
  }
  return 0;
}

MRESULT EXPENTRY OptionsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  MRESULT mr = nullptr;
  if (HelpNotification(hwnd, msg, mp1, mp2, &mr)) return mr;
  switch (msg) {
    case WM_INITDLG: {
      InstallScript* pScript = static_cast<InstallScript*>(PVOIDFROMMP(mp2));
      WinSetWindowPtr(hwnd, QWL_USER, pScript);
      if (gInstall.hwndHelp && !WinAssociateHelpInstance(gInstall.hwndHelp, hwnd))
        InstallMessageBox(hwnd, MSG_HFXERROR, nullptr);
      WinSendDlgItemMsg(hwnd, ID_DIRECTORY, EM_SETTEXTLIMIT, MPFROMSHORT(gInstall.maxPath - CCHDIRLIMITRESERVE),
                        nullptr);
      ULONG cbMask = sizeof(ULONG);
      UCHAR ab[4] = {};
      BOOL fStored = PrfQueryProfileString(HINI_USERPROFILE, PRF_APP, "DIR", nullptr, pScript->targetDir,
                                           gInstall.maxPath) > 0 &&
                     IsDrivePath(pScript->targetDir) &&
                     PrfQueryProfileData(HINI_USERPROFILE, PRF_APP, "OPTIONS", ab, &cbMask) && cbMask == sizeof ab;
      if (fStored)
        pScript->optionMask = ab[0] | (ab[1] << 8) | (ab[2] << 16) | (static_cast<ULONG>(ab[3]) << 24);
      else
        SetDefaultOptions(pScript);
      FillOptionsDialog(hwnd, pScript);
      return nullptr;
    }
    case WM_COMMAND:
      switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
          ConfirmOptions(hwnd);
          return nullptr;
        case DID_CANCEL:
          WinPostMsg(hwnd, WM_CLOSE, nullptr, nullptr);
          return nullptr;
        case ID_RESET:
          FillOptionsDialog(hwnd, ScriptOf(hwnd));
          return nullptr;
        case ID_DEFAULT:
          SetDefaultOptions(ScriptOf(hwnd));
          FillOptionsDialog(hwnd, ScriptOf(hwnd));
          return nullptr;
        default:
          return WinDefDlgProc(hwnd, msg, mp1, mp2);
      }
    case WM_CLOSE:
      WinPostMsg(gInstall.hwndClient, UM_ENABLEINSTALL, nullptr, nullptr);
      WinDismissDlg(hwnd, DID_CANCEL);
      WinDestroyWindow(hwnd);
      return nullptr;
    case WM_CHAR:
      return HelpKeyFilter(hwnd, msg, mp1, mp2, IDD_OPTIONS, WinDefDlgProc);
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}
