// Drawing: presentation spaces, painting, text, rectangles and bitmaps.
// What a window draws is kept by the desktop, which composes the screen from it.
#pragma once

#include "velmar/types.h"

extern "C" {

// ---- Colours -------------------------------------------------------------------
// Indices of the default colour table, and system colours (negative).
#define CLR_DEFAULT (-3L)
#define CLR_WHITE (-2L)
#define CLR_BLACK (-1L)
#define CLR_BACKGROUND 0L
#define CLR_BLUE 1L
#define CLR_RED 2L
#define CLR_PINK 3L
#define CLR_GREEN 4L
#define CLR_CYAN 5L
#define CLR_YELLOW 6L
#define CLR_NEUTRAL 7L
#define CLR_DARKGRAY 8L
#define CLR_DARKBLUE 9L
#define CLR_DARKRED 10L
#define CLR_DARKPINK 11L
#define CLR_DARKGREEN 12L
#define CLR_DARKCYAN 13L
#define CLR_BROWN 14L
#define CLR_PALEGRAY 15L

#define SYSCLR_WINDOWSTATICTEXT (-26L)
#define SYSCLR_DIALOGBACKGROUND (-34L)
#define SYSCLR_WINDOW (-43L)
#define SYSCLR_WINDOWTEXT (-40L)
#define SYSCLR_BACKGROUND (-50L)

// ---- Text ----------------------------------------------------------------------
#define DT_LEFT 0x0000
#define DT_QUERYEXTENT 0x0002
#define DT_UNDERSCORE 0x0010
#define DT_STRIKEOUT 0x0020
#define DT_TEXTATTRS 0x0040
#define DT_EXTERNALLEADING 0x0080
#define DT_CENTER 0x0100
#define DT_RIGHT 0x0200
#define DT_TOP 0x0000
#define DT_VCENTER 0x0400
#define DT_BOTTOM 0x0800
#define DT_HALFTONE 0x1000
#define DT_MNEMONIC 0x2000
#define DT_WORDBREAK 0x4000
#define DT_ERASERECT 0x8000

// ---- Bitmaps -------------------------------------------------------------------
#define DBM_NORMAL 0x0000
#define DBM_INVERT 0x0001
#define DBM_HALFTONE 0x0002
#define DBM_STRETCH 0x0004
#define DBM_IMAGEATTRS 0x0008

HPS APIENTRY WinGetPS(HWND hwnd);
BOOL APIENTRY WinReleasePS(HPS hps);
// hps 0 asks for a presentation space; prclPaint receives the area to paint.
HPS APIENTRY WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
BOOL APIENTRY WinEndPaint(HPS hps);
BOOL APIENTRY WinQueryWindowRect(HWND hwnd, PRECTL prclDest);
BOOL APIENTRY WinInvalidateRect(HWND hwnd, const RECTL* prcl, BOOL fIncludeChildren);
BOOL APIENTRY WinUpdateWindow(HWND hwnd);

// cchText -1: zero-terminated. Returns the number of characters drawn.
LONG APIENTRY WinDrawText(HPS hps, LONG cchText, PCSZ lpchText, PRECTL prcl, LONG clrFore, LONG clrBack,
                          ULONG flCmd);
BOOL APIENTRY WinFillRect(HPS hps, const RECTL* prcl, LONG lColor);
BOOL APIENTRY WinDrawBorder(HPS hps, const RECTL* prcl, LONG cx, LONG cy, LONG clrFore, LONG clrBack,
                            ULONG flCmd);
BOOL APIENTRY WinDrawBitmap(HPS hpsDst, HBITMAP hbm, const RECTL* pwrcSrc, const POINTL* pptlDst, LONG clrFore,
                            LONG clrBack, ULONG fl);
#define DP_NORMAL 0x0000
#define DP_HALFTONED 0x0001
#define DP_INVERTED 0x0002
BOOL APIENTRY WinDrawPointer(HPS hps, LONG x, LONG y, HPOINTER hptr, ULONG fs);

// Loads bitmap id of module hmod (0: the program's own) stretched to cx x cy
// (0 and 0: its own size).
HBITMAP APIENTRY GpiLoadBitmap(HPS hps, HMODULE hmod, ULONG id, LONG cx, LONG cy);
BOOL APIENTRY GpiDeleteBitmap(HBITMAP hbm);
BOOL APIENTRY GpiSetColor(HPS hps, LONG lColor);
BOOL APIENTRY GpiSetBackColor(HPS hps, LONG lColor);
BOOL APIENTRY GpiMove(HPS hps, const POINTL* pptl);
LONG APIENTRY GpiLine(HPS hps, const POINTL* pptl);
#define DRO_FILL 1L
#define DRO_OUTLINE 2L
#define DRO_OUTLINEFILL 3L
LONG APIENTRY GpiBox(HPS hps, LONG lControl, const POINTL* pptlCorner, LONG lHRound, LONG lVRound);
LONG APIENTRY GpiCharStringAt(HPS hps, const POINTL* pptlStart, LONG lCount, PCSZ pchString);
// Selects the font by its face name with point size: "18.Helv", "14.Tms Rmn", "10.System Monospaced".
BOOL APIENTRY VelmarSetFont(HPS hps, PCSZ pszFont);

// Fills the whole space with the background colour (CLR_BACKGROUND).
BOOL APIENTRY GpiErase(HPS hps);
LONG APIENTRY GpiQueryColor(HPS hps);
LONG APIENTRY GpiQueryBackColor(HPS hps);
#define LCOL_RESET 0x0001L
#define LCOL_PURECOLOR 0x0004L
#define LCOLF_DEFAULT 0L
#define LCOLF_INDRGB 1L
#define LCOLF_CONSECRGB 2L
#define LCOLF_RGB 3L
// LCOLF_CONSECRGB: entries lStart.. take the RGB values of alTable;
// LCOLF_INDRGB: alTable holds index, RGB pairs; LCOLF_RGB: colours are RGB.
BOOL APIENTRY GpiCreateLogColorTable(HPS hps, ULONG flOptions, LONG lFormat, LONG lStart, LONG lCount,
                                     const LONG* alTable);

HPOINTER APIENTRY WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG id);
BOOL APIENTRY WinDestroyPointer(HPOINTER hptr);
#define SPTR_ARROW 1
#define SPTR_WAIT 3
// The message box icons, for drawing with WinDrawPointer.
#define SPTR_ICONERROR 16
#define SPTR_ICONQUESTION 17
#define SPTR_ICONWARNING 18
#define SPTR_ICONINFORMATION 19
HPOINTER APIENTRY WinQuerySysPointer(HWND hwndDesktop, LONG iptr, BOOL fLoad);
BOOL APIENTRY WinSetPointer(HWND hwndDesktop, HPOINTER hptrNew);

}  // extern "C"
