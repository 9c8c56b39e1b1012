// rpro and wpro: the bindings of the store in the private profile file of
// the boot drive, application "HotKey". rpro also carries older settings
// forward: from the system profile, where they were kept before they moved
// to the private file, and from the two older numberings of action codes.
#include <cstring>

#include "HOTSTORE.H"
#include "ZORVHOOK.H"

namespace {

const CHAR szApp[] = "HotKey";
const CHAR szIniPath[] = ":\\VELMAR\\ZORVANK.INI";

// The level wpro writes; levels 212 to 219 number the actions the old way.
const ULONG ulLevelNow = 220;
const ULONG ulLevelRenumbered = 212;

// Builds "C:\VELMAR\ZORVANK.INI" for the drive the system was started from.
void BuildIniPath(PCHAR pszPath) {
  ULONG aulInfo[6] = {0};
  DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, aulInfo, 22);
  pszPath[0] = static_cast<CHAR>(0x40 + aulInfo[0]);
  std::strcpy(pszPath + 1, szIniPath);
}

// The fields are shared with the hook in other processes, so a record is
// read into a buffer first and only a successful read reaches the store,
// through relaxed stores of the field's own width.
BOOL ReadUShorts(HINI hini, PCSZ pszKey, USHORT* pusField, ULONG cElements) {
  USHORT ausBuffer[HK_KEYCOUNT];
  ULONG cb = cElements * sizeof(USHORT);
  if (!PrfQueryProfileData(hini, szApp, pszKey, ausBuffer, &cb)) return FALSE;
  // A shorter record fills the field's beginning; an odd last byte joins
  // the element it starts.
  ULONG cFull = cb / sizeof(USHORT);
  for (ULONG i = 0; i < cFull; i++) StoreSetUShort(&pusField[i], ausBuffer[i]);
  if (cb % sizeof(USHORT)) {
    USHORT usLast = StoreGetUShort(&pusField[cFull]);
    std::memcpy(&usLast, &ausBuffer[cFull], 1);
    StoreSetUShort(&pusField[cFull], usLast);
  }
  return TRUE;
}

BOOL ReadTitles(HINI hini, PCSZ pszKey, CHAR (*pachSlots)[HK_TITLESLOT]) {
  CHAR achBuffer[HK_SESSIONS * HK_TITLESLOT];
  ULONG cb = sizeof achBuffer;
  if (!PrfQueryProfileData(hini, szApp, pszKey, achBuffer, &cb)) return FALSE;
  StoreCopyIn(pachSlots, achBuffer, cb);
  return TRUE;
}

BOOL ReadULong(HINI hini, PCSZ pszKey, ULONG* pulField) {
  ULONG ulValue = StoreGetULong(pulField);
  ULONG cb = sizeof ulValue;
  if (!PrfQueryProfileData(hini, szApp, pszKey, &ulValue, &cb)) return FALSE;
  StoreSetULong(pulField, ulValue);
  return TRUE;
}

// Levels below 212 kept the action in the high byte, and had no code 7.
USHORT FromOldestNumbering(USHORT usValue) {
  USHORT usCode = static_cast<USHORT>(usValue >> 8);
  return usCode >= 7 ? static_cast<USHORT>(usCode + 1) : usCode;
}

// Levels 212 to 219: 2 Toggle Minimize, 3 Forward, 4 Backward, 5 Minimize
// All, 6 + k session definition k.
USHORT FromOldNumbering(USHORT usValue) {
  switch (usValue) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 4;
    case 3: return 2;
    case 4: return 3;
    case 5: return 7;
    default: return static_cast<USHORT>(usValue + 6);
  }
}

}  // namespace

ZORVEXPORT ULONG EXPENTRY rpro(void) {
  HotKeyStore* pStore = HotStore();
  HAB hab = StoreGetULong(&pStore->habMain);
  CHAR szPath[CCHMAXPATH];
  BuildIniPath(szPath);
  ULONG fMissing = 0;

  HINI hiniSource = PrfOpenProfile(hab, szPath);
  BOOL fPrivate = TRUE;
  if (!ReadUShorts(hiniSource, "defs", pStore->defs, HK_KEYCOUNT)) {
    // No bindings in the private file: they may still be where they were
    // kept before, with the user and system profiles.
    PrfCloseProfile(hiniSource);
    hiniSource = HINI_PROFILE;
    fPrivate = FALSE;
    if (!ReadUShorts(hiniSource, "defs", pStore->defs, HK_KEYCOUNT)) fMissing = 1;
  }
  if (!ReadTitles(hiniSource, "sessname", pStore->sessname)) fMissing = 1;
  if (!ReadUShorts(hiniSource, "sessflag", pStore->sessflag, HK_FLAGCOUNT)) fMissing = 1;
  if (!ReadUShorts(hiniSource, "exacflag", pStore->exacflag, HK_FLAGCOUNT)) fMissing = 1;
  if (!ReadTitles(hiniSource, "togname", pStore->togname)) fMissing = 1;
  if (!ReadULong(hiniSource, "skipflag", &pStore->skipflag)) fMissing = 1;

  if (!fMissing) {
    ULONG ulLevel = 0;
    ULONG cb = sizeof ulLevel;
    if (!PrfQueryProfileData(hiniSource, szApp, "inilevel", &ulLevel, &cb)) ulLevel = 0;
    if (ulLevel < ulLevelRenumbered) {
      for (ULONG i = 0; i < HK_KEYCOUNT; i++)
        StoreSetUShort(&pStore->defs[i], FromOldestNumbering(StoreGetUShort(&pStore->defs[i])));
    }
    if (ulLevel < ulLevelNow) {
      for (ULONG i = 0; i < HK_KEYCOUNT; i++)
        StoreSetUShort(&pStore->defs[i], FromOldNumbering(StoreGetUShort(&pStore->defs[i])));
    }
  }
  // Whatever was read: codes the program does not know mean No Action.
  for (ULONG i = 0; i < HK_KEYCOUNT; i++)
    if (StoreGetUShort(&pStore->defs[i]) > HK_MAXACTION) StoreSetUShort(&pStore->defs[i], ACT_NONE);

  if (fPrivate) PrfCloseProfile(hiniSource);
  return fMissing;
}

ZORVEXPORT ULONG EXPENTRY wpro(void) {
  HotKeyStore* pStore = HotStore();
  HAB hab = StoreGetULong(&pStore->habMain);
  CHAR szPath[CCHMAXPATH];
  BuildIniPath(szPath);
  HINI hini = PrfOpenProfile(hab, szPath);
  // A private file that cannot be opened is no reason to write the bindings
  // into the user profile, which the null handle would name.
  if (hini == NULLHANDLE) return 0;

  // The records are copied out of the shared store first, so that each is
  // written as one consistent byte string, and then written as one set: a
  // program ended half-way must not leave records of two generations, which
  // the next rpro would mistake for one old profile and convert.
  USHORT ausDefs[HK_KEYCOUNT];
  for (ULONG i = 0; i < HK_KEYCOUNT; i++) ausDefs[i] = StoreGetUShort(&pStore->defs[i]);
  CHAR achSessions[sizeof pStore->sessname];
  StoreCopyOut(achSessions, pStore->sessname, sizeof achSessions);
  USHORT ausSessFlags[HK_FLAGCOUNT], ausExacFlags[HK_FLAGCOUNT];
  for (ULONG i = 0; i < HK_FLAGCOUNT; i++) ausSessFlags[i] = StoreGetUShort(&pStore->sessflag[i]);
  for (ULONG i = 0; i < HK_FLAGCOUNT; i++) ausExacFlags[i] = StoreGetUShort(&pStore->exacflag[i]);
  CHAR achRing[sizeof pStore->togname];
  StoreCopyOut(achRing, pStore->togname, sizeof achRing);
  ULONG ulSkip = StoreGetULong(&pStore->skipflag);
  ULONG ulLevel = ulLevelNow;

  const PRFRECORD aRecords[] = {
      {"defs", ausDefs, sizeof ausDefs},
      {"sessname", achSessions, sizeof achSessions},
      {"sessflag", ausSessFlags, sizeof ausSessFlags},
      {"exacflag", ausExacFlags, sizeof ausExacFlags},
      {"togname", achRing, sizeof achRing},
      {"skipflag", &ulSkip, sizeof ulSkip},
      {"inilevel", &ulLevel, sizeof ulLevel},
  };
  PrfWriteProfileDataSet(hini, szApp, aRecords, sizeof aRecords / sizeof aRecords[0]);
  PrfCloseProfile(hini);
  return 0;
}
