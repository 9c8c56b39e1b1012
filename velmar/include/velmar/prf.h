// The Velmar profile service: named records of bytes, kept by application
// and key, in profile files and in the user and system profiles.
#pragma once

#include "velmar/types.h"

extern "C" {

typedef LHANDLE HINI;
typedef HINI* PHINI;

// The user and system profiles read together: the user profile first.
// Writes through it go to the user profile.
#define HINI_PROFILE ((HINI)0)
// VELMAR.INI in the VELMAR folder of the boot drive.
#define HINI_USERPROFILE ((HINI)-1)
// VELMARSY.INI in the VELMAR folder of the boot drive.
#define HINI_SYSTEMPROFILE ((HINI)-2)
#define HINI_USER HINI_USERPROFILE
#define HINI_SYSTEM HINI_SYSTEMPROFILE

// Opens a profile file by its Velmar path; the file is made on the first
// write. NULLHANDLE when the path cannot name a profile.
HINI APIENTRY PrfOpenProfile(HAB hab, PCSZ pszFileName);
BOOL APIENTRY PrfCloseProfile(HINI hini);

// Copies at most *pulBufferLength bytes of the record and stores the number
// copied there. With a null key: the application's key names, with a null
// application: the application names, each ended by NUL, the list by one
// more NUL. On failure the buffer is not touched.
BOOL APIENTRY PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer, PULONG pulBufferLength);
BOOL APIENTRY PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, PULONG pulReqLen);
// The record as a NUL-ended string of at most cchBufferMax bytes, or the
// default when there is no record. Returns the bytes stored, NUL included;
// 0 when nothing was stored.
ULONG APIENTRY PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                                     ULONG cchBufferMax);
// The record read as decimal text; the default when there is no record.
LONG APIENTRY PrfQueryProfileInt(HINI hini, PCSZ pszApp, PCSZ pszKey, LONG sDefault);

// Stores cchDataLen bytes. A null pData removes the key; a null key removes
// the whole application.
BOOL APIENTRY PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pData, ULONG cchDataLen);
// Stores the string with its NUL. A null string removes the key; a null key
// removes the whole application.
BOOL APIENTRY PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData);

// Several records of one application written together: a reader, or a
// program that ends half-way, finds either all of them stored or none. Each
// record stores cbData bytes from pData; a null pData stores an empty record.
typedef struct _PRFRECORD {
  PCSZ pszKey;
  PVOID pData;
  ULONG cbData;
} PRFRECORD;
typedef PRFRECORD* PPRFRECORD;
BOOL APIENTRY PrfWriteProfileDataSet(HINI hini, PCSZ pszApp, const PRFRECORD* aRecords, ULONG cRecords);

}
