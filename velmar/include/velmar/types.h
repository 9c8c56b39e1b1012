// Basic types of the Velmar programming interface: the scalar types, handles
// and message parameters every Velmar program is written in.
#pragma once

#include <cstddef>
#include <cstdint>

#define APIENTRY
#define EXPENTRY
#define VOID void

typedef std::uint32_t ULONG;
typedef std::int32_t LONG;
typedef std::uint16_t USHORT;
typedef std::int16_t SHORT;
typedef std::uint8_t UCHAR;
typedef std::uint8_t BYTE;
typedef char CHAR;
typedef std::uint32_t BOOL;
typedef ULONG APIRET;

typedef CHAR* PCHAR;
typedef CHAR* PSZ;
typedef const CHAR* PCSZ;
typedef void* PVOID;
typedef ULONG* PULONG;
typedef LONG* PLONG;
typedef USHORT* PUSHORT;
typedef BYTE* PBYTE;
typedef BOOL* PBOOL;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef NULLHANDLE
#define NULLHANDLE 0
#endif

// Handles are 32-bit numbers that mean the same in every process of the
// desktop; a handle of 0 means "none".
typedef ULONG LHANDLE;
typedef LHANDLE HAB;
typedef LHANDLE HMQ;
typedef LHANDLE HWND;
typedef LHANDLE HMODULE;
typedef LHANDLE HEV;
typedef LHANDLE HSWITCH;
typedef LHANDLE HPS;
typedef LHANDLE HBITMAP;
typedef LHANDLE HPOINTER;
typedef LHANDLE HPROGRAM;
typedef ULONG PID;
typedef ULONG TID;
typedef HWND* PHWND;
typedef HMODULE* PHMODULE;
typedef HEV* PHEV;
typedef TID* PTID;
typedef PID* PPID;

// Message parameters and results are pointer-sized, as on the target; only
// the low 32 bits cross a process boundary meaningfully.
typedef void* MPARAM;
typedef void* MRESULT;
typedef MPARAM* PMPARAM;

// An entry point found by name in a module.
typedef int(APIENTRY* PFN)(void);

#define MPVOID ((MPARAM)0)
#define MPFROMP(p) ((MPARAM)(p))
#define MPFROMHWND(h) ((MPARAM)(std::uintptr_t)(ULONG)(h))
#define MPFROMLONG(l) ((MPARAM)(std::uintptr_t)(ULONG)(l))
#define MPFROMSHORT(s) ((MPARAM)(std::uintptr_t)(USHORT)(s))
#define MPFROM2SHORT(s1, s2) \
  ((MPARAM)(std::uintptr_t)((ULONG)(USHORT)(s1) | ((ULONG)(USHORT)(s2) << 16)))
#define MPFROMSH2CH(s, c1, c2) \
  ((MPARAM)(std::uintptr_t)((ULONG)(USHORT)(s) | ((ULONG)(UCHAR)(c1) << 16) | ((ULONG)(UCHAR)(c2) << 24)))
#define PVOIDFROMMP(mp) ((void*)(mp))
#define HWNDFROMMP(mp) ((HWND)(ULONG)(std::uintptr_t)(mp))
#define LONGFROMMP(mp) ((ULONG)(std::uintptr_t)(mp))
#define SHORT1FROMMP(mp) ((USHORT)(std::uintptr_t)(mp))
#define SHORT2FROMMP(mp) ((USHORT)((ULONG)(std::uintptr_t)(mp) >> 16))
#define CHAR1FROMMP(mp) ((UCHAR)(std::uintptr_t)(mp))
#define CHAR2FROMMP(mp) ((UCHAR)((ULONG)(std::uintptr_t)(mp) >> 8))
#define CHAR3FROMMP(mp) ((UCHAR)((ULONG)(std::uintptr_t)(mp) >> 16))
#define CHAR4FROMMP(mp) ((UCHAR)((ULONG)(std::uintptr_t)(mp) >> 24))
#define MRFROMLONG(l) ((MRESULT)(std::uintptr_t)(ULONG)(l))
#define MRFROMSHORT(s) ((MRESULT)(std::uintptr_t)(USHORT)(s))
#define MRFROMP(p) ((MRESULT)(p))
#define LONGFROMMR(mr) ((ULONG)(std::uintptr_t)(mr))
#define SHORT1FROMMR(mr) ((USHORT)(std::uintptr_t)(mr))
#define MAKELONG(l, h) ((ULONG)(((USHORT)(l)) | ((ULONG)((USHORT)(h))) << 16))

typedef struct _POINTL {
  LONG x;
  LONG y;
} POINTL, *PPOINTL;

typedef struct _RECTL {
  LONG xLeft;
  LONG yBottom;
  LONG xRight;
  LONG yTop;
} RECTL, *PRECTL;
