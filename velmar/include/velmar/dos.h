// The Velmar base services: threads, processes, modules, semaphores, shared
// memory, system values, files, devices and child programs.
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
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_INVALID_ACCESS 12u
#define ERROR_INVALID_DRIVE 15u
#define ERROR_CURRENT_DIRECTORY 16u
#define ERROR_NOT_SAME_DEVICE 17u
#define ERROR_NO_MORE_FILES 18u
#define ERROR_WRITE_PROTECT 19u
#define ERROR_NOT_READY 21u
#define ERROR_WRITE_FAULT 29u
#define ERROR_READ_FAULT 30u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_WRONG_DISK 34u
#define ERROR_HANDLE_EOF 38u
#define ERROR_HANDLE_DISK_FULL 39u
#define ERROR_FILE_EXISTS 80u
#define ERROR_CANNOT_MAKE 82u
#define ERROR_OPEN_FAILED 110u
#define ERROR_DISK_FULL 112u
#define ERROR_INVALID_LEVEL 124u
#define ERROR_WAIT_NO_CHILDREN 128u
#define ERROR_CHILD_NOT_COMPLETE 129u
#define ERROR_DIR_NOT_EMPTY 145u
#define ERROR_BAD_PATHNAME 161u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_INVALID_PROCID 303u
#define ERROR_BAD_FORMAT 11u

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


// ---- System values -----------------------------------------------------------
#define QSV_MAX_PATH_LENGTH 1
#define QSV_BOOT_DRIVE 5
#define QSV_MS_COUNT 14

#define CCHMAXPATH 260  // longest path, terminating zero included

APIRET APIENTRY DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf);

// ---- Date and time -------------------------------------------------------------
// The wall clock in the machine's local time.
typedef struct _DATETIME {
  UCHAR hours;
  UCHAR minutes;
  UCHAR seconds;
  UCHAR hundredths;
  UCHAR day;
  UCHAR month;
  USHORT year;
  SHORT timezone;  // minutes west of UTC
  UCHAR weekday;   // 0 Sunday to 6 Saturday
} DATETIME;
typedef DATETIME* PDATETIME;

APIRET APIENTRY DosGetDateTime(PDATETIME pdt);

// ---- Files and devices -------------------------------------------------------
// Paths are Velmar paths ("C:\VELMAR\APPS\ZORVANK.EXE", "HELP\X.HLP" against
// the current folder). None of them reaches a host file outside its drive.
typedef ULONG HFILE;
typedef HFILE* PHFILE;
typedef PVOID PEAOP2;
typedef PVOID* PPVOID;

#define HFILE_STDIN 0u
#define HFILE_STDOUT 1u
#define HFILE_STDERR 2u

// DosOpen: what was done (*pulAction).
#define FILE_EXISTED 0x0001
#define FILE_CREATED 0x0002
#define FILE_TRUNCATED 0x0003

// File attributes.
#define FILE_NORMAL 0x0000
#define FILE_READONLY 0x0001
#define FILE_HIDDEN 0x0002
#define FILE_SYSTEM 0x0004
#define FILE_DIRECTORY 0x0010
#define FILE_ARCHIVED 0x0020

// DosOpen fsOpenFlags: what to do when the file is there and when it is not.
#define OPEN_ACTION_FAIL_IF_EXISTS 0x0000
#define OPEN_ACTION_OPEN_IF_EXISTS 0x0001
#define OPEN_ACTION_REPLACE_IF_EXISTS 0x0002
#define OPEN_ACTION_FAIL_IF_NEW 0x0000
#define OPEN_ACTION_CREATE_IF_NEW 0x0010

// DosOpen fsOpenMode: access, sharing and the handle's flags.
#define OPEN_ACCESS_READONLY 0x0000
#define OPEN_ACCESS_WRITEONLY 0x0001
#define OPEN_ACCESS_READWRITE 0x0002
#define OPEN_SHARE_DENYREADWRITE 0x0010
#define OPEN_SHARE_DENYWRITE 0x0020
#define OPEN_SHARE_DENYREAD 0x0030
#define OPEN_SHARE_DENYNONE 0x0040
#define OPEN_FLAGS_NOINHERIT 0x0080
#define OPEN_FLAGS_NO_LOCALITY 0x0000
#define OPEN_FLAGS_SEQUENTIAL 0x0100
#define OPEN_FLAGS_RANDOM 0x0200
#define OPEN_FLAGS_RANDOMSEQUENTIAL 0x0300
#define OPEN_FLAGS_NO_CACHE 0x1000
#define OPEN_FLAGS_FAIL_ON_ERROR 0x2000
#define OPEN_FLAGS_WRITE_THROUGH 0x4000
#define OPEN_FLAGS_DASD 0x8000

APIRET APIENTRY DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
                        ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2 peaop2);
APIRET APIENTRY DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);
APIRET APIENTRY DosWrite(HFILE hFile, const void* pBuffer, ULONG cbWrite, PULONG pcbActual);
APIRET APIENTRY DosClose(HFILE hFile);

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
APIRET APIENTRY DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG ibActual);

// DosCopy options.
#define DCPY_EXISTING 0x0001
#define DCPY_APPEND 0x0002
#define DCPY_FAILEAS 0x0004
APIRET APIENTRY DosCopy(PCSZ pszSource, PCSZ pszTarget, ULONG option);
APIRET APIENTRY DosDelete(PCSZ pszFile);
APIRET APIENTRY DosMove(PCSZ pszOld, PCSZ pszNew);
APIRET APIENTRY DosCreateDir(PCSZ pszDirName, PEAOP2 peaop2);
APIRET APIENTRY DosDeleteDir(PCSZ pszDir);

// Current drive (1 = A) and folder of the process; children inherit both.
APIRET APIENTRY DosSetCurrentDir(PCSZ pszDir);
// The current folder of a drive (0 = the current drive), without drive and first backslash.
APIRET APIENTRY DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf);
APIRET APIENTRY DosSetDefaultDisk(ULONG disknum);
// The current drive and the map of the machine's drives (bit 0 = A).
APIRET APIENTRY DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical);

typedef struct _FDATE {
  USHORT day : 5;
  USHORT month : 4;
  USHORT year : 7;  // since 1980
} FDATE;
typedef FDATE* PFDATE;

typedef struct _FTIME {
  USHORT twosecs : 5;
  USHORT minutes : 6;
  USHORT hours : 5;
} FTIME;
typedef FTIME* PFTIME;

typedef struct _FILESTATUS3 {
  FDATE fdateCreation;
  FTIME ftimeCreation;
  FDATE fdateLastAccess;
  FTIME ftimeLastAccess;
  FDATE fdateLastWrite;
  FTIME ftimeLastWrite;
  ULONG cbFile;
  ULONG cbFileAlloc;
  ULONG attrFile;
} FILESTATUS3;
typedef FILESTATUS3* PFILESTATUS3;

// Information levels.
#define FIL_STANDARD 1
#define FIL_QUERYEASIZE 2
#define FIL_QUERYFULLNAME 5
#define DSPI_WRTTHRU 0x10

APIRET APIENTRY DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf);
APIRET APIENTRY DosSetPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf,
                               ULONG flOptions);
APIRET APIENTRY DosQueryFileInfo(HFILE hf, ULONG ulInfoLevel, PVOID pInfo, ULONG cbInfoBuf);

#define FSIL_ALLOC 1
#define FSIL_VOLSER 2

typedef struct _FSALLOCATE {
  ULONG idFileSystem;
  ULONG cSectorUnit;  // sectors per allocation unit
  ULONG cUnit;        // allocation units of the drive
  ULONG cUnitAvail;   // allocation units free
  USHORT cbSector;    // bytes per sector
} FSALLOCATE;
typedef FSALLOCATE* PFSALLOCATE;

typedef struct _VOLUMELABEL {
  BYTE cch;
  CHAR szVolLabel[12];
} VOLUMELABEL;

typedef struct _FSINFO {
  FDATE fdateCreation;
  FTIME ftimeCreation;
  VOLUMELABEL vol;
} FSINFO;
typedef FSINFO* PFSINFO;

// disknum 0 is the current drive, 1 is A.
APIRET APIENTRY DosQueryFSInfo(ULONG disknum, ULONG infolevel, PVOID pBuf, ULONG cbBuf);

// ---- Child programs and the end of a process --------------------------------
typedef struct _RESULTCODES {
  ULONG codeTerminate;  // TC_*; for EXEC_ASYNC(RESULT), the child's process id
  ULONG codeResult;     // the child's exit code
} RESULTCODES;
typedef RESULTCODES* PRESULTCODES;

#define EXEC_SYNC 0
#define EXEC_ASYNC 1
#define EXEC_ASYNCRESULT 2
#define EXEC_TRACE 3
#define EXEC_BACKGROUND 4

#define TC_EXIT 0
#define TC_HARDERROR 1
#define TC_TRAP 2
#define TC_KILLPROCESS 3
#define TC_EXCEPTION 4

// pszArgs: "PROGRAM" NUL "ARGUMENTS" NUL NUL. pszName: a Velmar path, or a bare
// name found along the machine's program search path.
APIRET APIENTRY DosExecPgm(PCHAR pObjname, LONG cbObjname, ULONG execFlag, PCSZ pszArgs, PCSZ pszEnv,
                           PRESULTCODES pRes, PCSZ pszName);

#define DCWA_PROCESS 0
#define DCWA_PROCESSTREE 1
#define DCWW_WAIT 0
#define DCWW_NOWAIT 1
APIRET APIENTRY DosWaitChild(ULONG action, ULONG option, PRESULTCODES pres, PPID ppid, PID pid);

#define DKP_PROCESSTREE 0
#define DKP_PROCESS 1
APIRET APIENTRY DosKillProcess(ULONG action, PID pid);

// Exit-list routines run at every end of the process, lowest order first
// (the order is the high byte of the function code of EXLST_ADD). Each ends
// with DosExitList(EXLST_EXIT, 0).
typedef void(APIENTRY* PFNEXITLIST)(ULONG ulTermCode);
#define EXLST_ADD 1
#define EXLST_REMOVE 2
#define EXLST_EXIT 3
APIRET APIENTRY DosExitList(ULONG ordercode, PFNEXITLIST pfn);

// Hard-error pop-ups off and on.
#define FERR_DISABLEHARDERR 0x0000
#define FERR_ENABLEHARDERR 0x0001
#define FERR_ENABLEEXCEPTION 0x0000
#define FERR_DISABLEEXCEPTION 0x0002
APIRET APIENTRY DosError(ULONG error);

typedef struct _TIB2 {
  ULONG tib2_ultid;
  ULONG tib2_ulpri;
  ULONG tib2_version;
  USHORT tib2_usMCCount;
  USHORT tib2_fMCForceFlag;
} TIB2;
typedef TIB2* PTIB2;

typedef struct _TIB {
  PVOID tib_pexchain;
  PVOID tib_pstack;
  PVOID tib_pstacklimit;
  PTIB2 tib_ptib2;
  ULONG tib_version;
  ULONG tib_ordinal;
} TIB;
typedef TIB* PTIB;

typedef struct _PIB {
  ULONG pib_ulpid;
  ULONG pib_ulppid;
  HMODULE pib_hmte;  // DosQueryModuleName gives the program's Velmar name
  PCHAR pib_pchcmd;  // "PROGRAM" NUL "ARGUMENTS" NUL NUL, PROGRAM its Velmar name
  PCHAR pib_pchenv;
  ULONG pib_flstatus;
  ULONG pib_ultype;
} PIB;
typedef PIB* PPIB;

APIRET APIENTRY DosGetInfoBlocks(PTIB* pptib, PPIB* pppib);

// ---- Private memory ----------------------------------------------------------
#define PAG_GUARD 0x0008
#define PAG_DECOMMIT 0x0020
#define OBJ_TILE 0x0040
#define fALLOC (PAG_COMMIT | PAG_READ | PAG_WRITE | PAG_EXECUTE | OBJ_TILE)
APIRET APIENTRY DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag);
}
