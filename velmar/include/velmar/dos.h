// The Velmar base services: threads, processes, modules, semaphores, shared
// memory and system values.
#pragma once

#include "velmar/types.h"

extern "C" {

// ---- Return codes ------------------------------------------------------------
#define NO_ERROR 0u
#define ERROR_INVALID_FUNCTION 1u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_BUFFER_OVERFLOW 111u
#define ERROR_INVALID_NAME 123u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_SEM_NOT_FOUND 187u
#define ERROR_INVALID_MODULETYPE 191u
#define ERROR_DUPLICATE_NAME 285u
#define ERROR_TOO_MANY_HANDLES 290u
#define ERROR_ALREADY_POSTED 299u
#define ERROR_ALREADY_RESET 300u
#define ERROR_SEM_BUSY 301u
#define ERROR_TIMEOUT 640u
#define ERROR_INTERRUPT 95u

// ---- Threads and processes ---------------------------------------------------
typedef void(APIENTRY* PFNTHREAD)(ULONG);
#define CREATE_READY 0
#define CREATE_SUSPENDED 1
#define STACK_SPARSE 2
#define STACK_COMMITTED 4

APIRET APIENTRY DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG param, ULONG flag, ULONG cbStack);

#define EXIT_THREAD 0
#define EXIT_PROCESS 1
void APIENTRY DosExit(ULONG action, ULONG result);

// ---- Modules -----------------------------------------------------------------
APIRET APIENTRY DosQueryModuleHandle(PCSZ pszModname, PHMODULE phmod);
APIRET APIENTRY DosLoadModule(PSZ pszName, ULONG cbName, PCSZ pszModname, PHMODULE phmod);
APIRET APIENTRY DosQueryProcAddr(HMODULE hmod, ULONG ordinal, PCSZ pszName, PFN* ppfn);
APIRET APIENTRY DosFreeModule(HMODULE hmod);
APIRET APIENTRY DosQueryModuleName(HMODULE hmod, ULONG cbName, PCHAR pch);

// ---- Event semaphores --------------------------------------------------------
#define DC_SEM_SHARED 0x01
#define SEM_INDEFINITE_WAIT ((ULONG)-1)
#define SEM_IMMEDIATE_RETURN 0UL

APIRET APIENTRY DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL fState);
APIRET APIENTRY DosOpenEventSem(PCSZ pszName, PHEV phev);
APIRET APIENTRY DosCloseEventSem(HEV hev);
APIRET APIENTRY DosPostEventSem(HEV hev);
APIRET APIENTRY DosResetEventSem(HEV hev, PULONG pulPostCt);
APIRET APIENTRY DosWaitEventSem(HEV hev, ULONG ulTimeout);
APIRET APIENTRY DosQueryEventSem(HEV hev, PULONG pulPostCt);

// ---- Named shared memory -----------------------------------------------------
#define PAG_READ 0x0001
#define PAG_WRITE 0x0002
#define PAG_EXECUTE 0x0004
#define PAG_COMMIT 0x0010
#define OBJ_GIVEABLE 0x0200
#define OBJ_GETTABLE 0x0100

APIRET APIENTRY DosAllocSharedMem(PVOID* ppb, PCSZ pszName, ULONG cb, ULONG flag);
APIRET APIENTRY DosGetNamedSharedMem(PVOID* ppb, PCSZ pszName, ULONG flag);
APIRET APIENTRY DosFreeMem(PVOID pb);

// ---- Private memory ------------------------------------------------------------
APIRET APIENTRY DosAllocMem(PVOID* ppb, ULONG cb, ULONG flag);

// ---- System values -----------------------------------------------------------
#define QSV_MAX_PATH_LENGTH 1
#define QSV_BOOT_DRIVE 5
#define QSV_MS_COUNT 14

#define CCHMAXPATH 260  // longest path, terminating zero included

APIRET APIENTRY DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf);
}
