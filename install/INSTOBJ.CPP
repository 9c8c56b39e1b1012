// The product's desktop objects: a folder with its four programs, as the
// object table of the installer's strings describes them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "INSTALL.H"

namespace {

#define CCHSETUP 2048
#define CCHNUMBERROW 6
#define ROW_TITLE 2
#define ROW_PARAMETERS 3
#define ROW_EXECUTABLE 5
#define ROW_STARTUPDIR 6
#define ROW_ICON 7
#define ROW_FOLDERTITLE 8
#define ROW_FOLDERICON 9
#define ROW_OPENFOLDERICON 10
#define ROW_FOLDERID 11

// The relative path rule: a row that starts with a backslash lies below the
// target directory. FALSE when the resolved value would not fit its buffer.
BOOL ResolveRow(PSZ pszRow, PSZ pszScratch, ULONG cbBuffer, PCSZ pszTargetDir) {
  if (pszRow[0] != '\\') return TRUE;
  int cch = std::snprintf(pszScratch, cbBuffer, "%s%s", pszTargetDir, pszRow);
  if (cch < 0 || static_cast<ULONG>(cch) >= cbBuffer) return FALSE;
  std::memcpy(pszRow, pszScratch, static_cast<size_t>(cch) + 1);
  return TRUE;
}

// A value holding ";" would end its field early and give the shell another
// setup string than the one meant.
BOOL FitsSetupString(PCSZ psz) { return std::strchr(psz, ';') == nullptr; }

}  // namespace

USHORT CreateProgramObject(PCSZ folderTitle, PCSZ folderIcon, PCSZ openFolderIcon, PCSZ folderId,
                           const ObjectDetails* details) {
  PSZ pszSetup = static_cast<PSZ>(std::malloc(CCHSETUP));
  if (!pszSetup) return MSG_NOMEMORY;
  PCSZ pszLocation = "<DK_DESKTOP>";
  if (folderId[0]) {
    int cch = std::snprintf(pszSetup, CCHSETUP, "OBJECTID=%s;ICONFILE=%s;ICONNFILE=1,%s", folderId, folderIcon,
                            openFolderIcon);
    BOOL fValid = cch > 0 && cch < CCHSETUP && FitsSetupString(folderId) && FitsSetupString(folderIcon) &&
                  FitsSetupString(openFolderIcon);
    if (!fValid || !WinCreateObject("DKFolder", folderTitle, pszSetup, "<DK_DESKTOP>", CO_UPDATEIFEXISTS)) {
      std::free(pszSetup);
      return MSG_CREATEGROUP;
    }
    pszLocation = folderId;
  }
  int cch = std::snprintf(pszSetup, CCHSETUP, "EXENAME=%s;PARAMETERS=%s;ICONFILE=%s;STARTUPDIR=%s;",
                          details->executable, details->parameters, details->icon, details->startupDir);
  BOOL fValid = cch > 0 && cch < CCHSETUP && FitsSetupString(details->executable) &&
                FitsSetupString(details->parameters) && FitsSetupString(details->icon) &&
                FitsSetupString(details->startupDir);
  HOBJECT hobj = fValid ? WinCreateObject("DKProgram", details->title, pszSetup, pszLocation, CO_UPDATEIFEXISTS)
                        : NULLHANDLE;
  std::free(pszSetup);
  return hobj ? 0 : MSG_ADDPROGRAMS;
}

USHORT CreateDesktopObjects(ULONG firstId, ULONG endId, ULONG bufferSize, PCSZ targetDir) {
  // Rows 0 and 1 are short numbers; the other ten rows and a scratch row
  // are bufferSize bytes each. A resolved path replaces its own row.
  PSZ apszRow[OBJECT_ENTRY_ROWS] = {};
  PSZ pszScratch = static_cast<PSZ>(std::calloc(bufferSize, 1));
  BOOL fAllocated = pszScratch != nullptr;
  for (int row = 0; row < OBJECT_ENTRY_ROWS; ++row) {
    apszRow[row] = static_cast<PSZ>(std::calloc(row < 2 ? CCHNUMBERROW : bufferSize, 1));
    fAllocated = fAllocated && apszRow[row];
  }
  USHORT usResult = 0;
  if (!fAllocated) usResult = MSG_NOMEMORY;

  ObjectDetails details{};
  for (ULONG id = firstId; fAllocated && id < endId; id += OBJECT_ENTRY_STEP) {
    // A stop asked for is seen between entries; a begun entry is finished.
    if (gInstall.fStop) {
      usResult = UM_INSTALLSTOPPED;
      break;
    }
    for (int row = 0; row < OBJECT_ENTRY_ROWS; ++row)
      WinLoadString(gInstall.hab, gInstall.hmodRes, id + static_cast<ULONG>(row),
                    static_cast<LONG>(row < 2 ? CCHNUMBERROW : bufferSize), apszRow[row]);
    BOOL fProgramFits = ResolveRow(apszRow[ROW_EXECUTABLE], pszScratch, bufferSize, targetDir) &&
                        ResolveRow(apszRow[ROW_STARTUPDIR], pszScratch, bufferSize, targetDir) &&
                        ResolveRow(apszRow[ROW_ICON], pszScratch, bufferSize, targetDir);
    BOOL fFolderFits = ResolveRow(apszRow[ROW_FOLDERICON], pszScratch, bufferSize, targetDir) &&
                       ResolveRow(apszRow[ROW_OPENFOLDERICON], pszScratch, bufferSize, targetDir);
    if (!fFolderFits) {
      usResult = MSG_CREATEGROUP;
      break;
    }
    if (!fProgramFits) {
      usResult = MSG_ADDPROGRAMS;
      break;
    }
    details.title = apszRow[ROW_TITLE];
    details.executable = apszRow[ROW_EXECUTABLE];
    details.parameters = apszRow[ROW_PARAMETERS];
    details.startupDir = apszRow[ROW_STARTUPDIR];
    details.icon = apszRow[ROW_ICON];
    usResult = CreateProgramObject(apszRow[ROW_FOLDERTITLE], apszRow[ROW_FOLDERICON], apszRow[ROW_OPENFOLDERICON],
                                   apszRow[ROW_FOLDERID], &details);
    if (usResult) break;
  }

  for (PSZ psz : apszRow) std::free(psz);
  std::free(pszScratch);
  return usResult;
}
