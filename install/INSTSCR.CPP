// The install script INSTALL.INI: the distribution's diskettes and the
// files to install, read once at start-up into the process's InstallScript.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "INSTALL.H"

namespace {

// "%s%i": a key stem and a 1-based index.
void NumberedKey(PSZ pszKey, ULONG cchKey, PCSZ pszStem, LONG i) { std::snprintf(pszKey, cchKey, "%s%i", pszStem, static_cast<int>(i)); }

// A string entry into a buffer of cchBuffer bytes; FALSE when the entry is
// missing, empty (unless it may be), or would not fit whole (a cut name
// would name another file).
BOOL QueryWholeString(HINI hini, PCSZ pszApp, PCSZ pszKey, PSZ pszBuffer, ULONG cchBuffer, BOOL fMayBeEmpty = FALSE) {
  ULONG cbStored = PrfQueryProfileString(hini, pszApp, pszKey, nullptr, pszBuffer, cchBuffer);
  if (cbStored == 0 || (cbStored == 1 && !fMayBeEmpty)) return FALSE;
  ULONG cbWhole = 0;
  PrfQueryProfileSize(hini, pszApp, pszKey, &cbWhole);
  size_t len = std::strlen(pszBuffer);
  return len + 1 < cchBuffer || cbWhole <= len + 1;
}

// A source or target below the program directory or the target base: no
// drive, no climbing out with "..", no control characters.
BOOL IsRelativePathBelow(PCSZ psz) {
  if (std::strchr(psz, ':')) return FALSE;
  for (PCSZ p = psz; *p; ++p)
    if (static_cast<UCHAR>(*p) < 0x20) return FALSE;
  PCSZ part = psz;
  for (;;) {
    size_t len = std::strcspn(part, "\\/");
    if (len == 2 && part[0] == '.' && part[1] == '.') return FALSE;
    if (!part[len]) return TRUE;
    part += len + 1;
  }
}

// A name the system keeps for a device (CON, nul, LPT1, COM1.TXT: any case,
// with or without an extension). No file can have it, so a marker file of
// that name would be asked for without end.
BOOL IsDeviceName(PCSZ psz) {
  static const char* const apszDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "KBD$", "SCREEN$", "MOUSE$", "POINTER$"};
  size_t cch = std::strcspn(psz, ".");
  while (cch > 0 && psz[cch - 1] == ' ') --cch;
  for (const char* pszDevice : apszDevices)
    if (std::strlen(pszDevice) == cch && strncasecmp(psz, pszDevice, cch) == 0) return TRUE;
  return cch == 4 && (strncasecmp(psz, "COM", 3) == 0 || strncasecmp(psz, "LPT", 3) == 0) && psz[3] >= '1' &&
         psz[3] <= '9';
}

// A label names a marker file in the program directory: a plain file name.
BOOL IsPlainFileName(PCSZ psz) {
  if (!*psz || std::strpbrk(psz, "\\/:") || std::strcmp(psz, "..") == 0 || std::strcmp(psz, ".") == 0) return FALSE;
  for (PCSZ p = psz; *p; ++p)
    if (static_cast<UCHAR>(*p) < 0x20) return FALSE;
  return !IsDeviceName(psz);
}

// strtol's conversion, which stops at the first character that is not a
// digit ("12ab" is 12); a text without a single digit is not a number.
BOOL ConvertNumber(PCSZ psz, int base, long long* pValue) {
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(psz, &end, base);
  if (end == psz || errno == ERANGE) return FALSE;
  *pValue = v;
  return TRUE;
}

ULONG ReadFileEntry(HINI hini, InstallScript* pScript, LONG i, FileEntry* pEntry) {
  PCSZ pszApp = pScript->fileListName;
  CHAR szKey[32];
  ULONG maxPath = gInstall.maxPath;

  NumberedKey(szKey, sizeof szKey, "SRC", i);
  pEntry->source = static_cast<PSZ>(std::calloc(maxPath, 1));
  if (!pEntry->source) return MSG_NOMEMORY;
  if (!QueryWholeString(hini, pszApp, szKey, pEntry->source, maxPath)) return MSG_BADSCRIPT;
  if (!IsRelativePathBelow(pEntry->source)) return MSG_BADSCRIPT;

  NumberedKey(szKey, sizeof szKey, "TRG", i);
  pEntry->target = static_cast<PSZ>(std::calloc(maxPath, 1));
  if (!pEntry->target) return MSG_NOMEMORY;
  // An empty target is the target directory itself.
  if (!QueryWholeString(hini, pszApp, szKey, pEntry->target, maxPath, TRUE)) return MSG_BADSCRIPT;
  if (!IsRelativePathBelow(pEntry->target)) return MSG_BADSCRIPT;

  // A file on no diskette of the distribution could never be copied.
  NumberedKey(szKey, sizeof szKey, "DSK", i);
  pEntry->disk = PrfQueryProfileInt(hini, pszApp, szKey, 0);
  if (pEntry->disk < 1 || pEntry->disk > pScript->diskCount) return MSG_BADSCRIPT;

  CHAR szNumber[64];
  long long value = 0;
  NumberedKey(szKey, sizeof szKey, "SZE", i);
  if (PrfQueryProfileString(hini, pszApp, szKey, nullptr, szNumber, sizeof szNumber) == 0) return MSG_BADSCRIPT;
  if (!ConvertNumber(szNumber, 10, &value) || value < 0 || value > 0x7FFFFFFFLL) return MSG_BADSCRIPT;
  pEntry->size = static_cast<LONG>(value);

  NumberedKey(szKey, sizeof szKey, "MAP", i);
  if (PrfQueryProfileString(hini, pszApp, szKey, nullptr, szNumber, sizeof szNumber) == 0) return MSG_BADSCRIPT;
  if (!ConvertNumber(szNumber, 0, &value) || value < 0 || value > 0xFFFFFFFFLL) return MSG_BADSCRIPT;
  pEntry->map = static_cast<ULONG>(value);
  return 0;
}

}  // namespace

ULONG ReadInstallScript(HINI hini, InstallScript* pScript) {
  LONG diskCount = PrfQueryProfileInt(hini, "PRODUCT", "DISK", 0);
  if (diskCount < 1 || diskCount > MAXDISKETTES) return MSG_BADSCRIPT;
  pScript->diskCount = diskCount;
  pScript->diskettes = static_cast<DisketteEntry*>(std::calloc(static_cast<size_t>(diskCount), sizeof(DisketteEntry)));
  if (!pScript->diskettes) return MSG_NOMEMORY;

  CHAR szKey[32];
  for (LONG i = 1; i <= diskCount; ++i) {
    NumberedKey(szKey, sizeof szKey, "LABEL", i);
    // A longer label is cut to its first twelve characters.
    PSZ label = pScript->diskettes[i - 1].label;
    if (PrfQueryProfileString(hini, "PRODUCT", szKey, nullptr, label, CCHLABEL) <= 1) return MSG_BADSCRIPT;
    if (!IsPlainFileName(label)) return MSG_BADSCRIPT;
  }

  if (!QueryWholeString(hini, "PRODUCT", "NAME", pScript->fileListName, CCHFILELISTNAME)) return MSG_BADSCRIPT;

  LONG fileCount = PrfQueryProfileInt(hini, pScript->fileListName, "FILES", 0);
  if (fileCount < 1 || fileCount > MAXFILES) return MSG_BADSCRIPT;
  pScript->fileCount = fileCount;

  pScript->targetDir = static_cast<PSZ>(std::calloc(gInstall.maxPath, 1));
  pScript->entryText = static_cast<PSZ>(std::calloc(gInstall.maxPath, 1));
  pScript->files = static_cast<FileEntry*>(std::calloc(static_cast<size_t>(fileCount), sizeof(FileEntry)));
  if (!pScript->targetDir || !pScript->entryText || !pScript->files) return MSG_NOMEMORY;

  for (LONG i = 1; i <= fileCount; ++i)
    if (ULONG rc = ReadFileEntry(hini, pScript, i, &pScript->files[i - 1])) return rc;
  return 0;
}

void FreeInstallScript(InstallScript* pScript) {
  if (pScript->files) {
    for (LONG i = 0; i < pScript->fileCount; ++i) {
      std::free(pScript->files[i].source);
      std::free(pScript->files[i].target);
    }
  }
  std::free(pScript->files);
  std::free(pScript->diskettes);
  std::free(pScript->targetDir);
  std::free(pScript->entryText);
  pScript->files = nullptr;
  pScript->diskettes = nullptr;
  pScript->targetDir = nullptr;
  pScript->entryText = nullptr;
  pScript->fileCount = 0;
  pScript->diskCount = 0;
}
