// Placeholder until drawing lands: every drawing call fails and draws nothing.
#include "velmar.h"

extern "C" {

HPS APIENTRY WinGetPS(HWND) { return 0; }
BOOL APIENTRY WinReleasePS(HPS) { return FALSE; }
// The zero handle makes the help window's paintPanel return at once, before it fills, measures or
// ends the paint; the update rectangle is left as passed.
HPS APIENTRY WinBeginPaint(HWND, HPS, PRECTL) { return 0; }
BOOL APIENTRY WinEndPaint(HPS) { return FALSE; }
// The rectangle is not written, so a caller keeps whatever it held before the call.
BOOL APIENTRY WinQueryWindowRect(HWND, PRECTL) { return FALSE; }
BOOL APIENTRY WinInvalidateRect(HWND, const RECTL*, BOOL) { return FALSE; }
BOOL APIENTRY WinUpdateWindow(HWND) { return FALSE; }
// Zero characters drawn ends drawWrapped's loop after one pass. A DT_QUERYEXTENT call leaves the
// rectangle alone too: lineHeightOf would get 1000 - 0 = 1000, fail its h < 1000 test and use 16.
LONG APIENTRY WinDrawText(HPS, LONG, PCSZ, PRECTL, LONG, LONG, ULONG) { return 0; }
BOOL APIENTRY WinFillRect(HPS, const RECTL*, LONG) { return FALSE; }
BOOL APIENTRY WinDrawBorder(HPS, const RECTL*, LONG, LONG, LONG, LONG, ULONG) { return FALSE; }
BOOL APIENTRY WinDrawBitmap(HPS, HBITMAP, const RECTL*, const POINTL*, LONG, LONG, ULONG) { return FALSE; }
BOOL APIENTRY WinDrawPointer(HPS, LONG, LONG, HPOINTER, ULONG) { return FALSE; }
HBITMAP APIENTRY GpiLoadBitmap(HPS, HMODULE, ULONG, LONG, LONG) { return 0; }
BOOL APIENTRY GpiDeleteBitmap(HBITMAP) { return FALSE; }
BOOL APIENTRY GpiSetColor(HPS, LONG) { return FALSE; }
BOOL APIENTRY GpiSetBackColor(HPS, LONG) { return FALSE; }
BOOL APIENTRY GpiMove(HPS, const POINTL*) { return FALSE; }
LONG APIENTRY GpiLine(HPS, const POINTL*) { return 0; }
LONG APIENTRY GpiBox(HPS, LONG, const POINTL*, LONG, LONG) { return 0; }
LONG APIENTRY GpiCharStringAt(HPS, const POINTL*, LONG, PCSZ) { return 0; }
BOOL APIENTRY VelmarSetFont(HPS, PCSZ) { return FALSE; }
// Module and id are ignored, so a missing resource and a present one give the same null handle.
HPOINTER APIENTRY WinLoadPointer(HWND, HMODULE, ULONG) { return 0; }
BOOL APIENTRY WinDestroyPointer(HPOINTER) { return FALSE; }
HPOINTER APIENTRY WinQuerySysPointer(HWND, LONG, BOOL) { return 0; }
BOOL APIENTRY WinSetPointer(HWND, HPOINTER) { return FALSE; }

}  // extern "C"
