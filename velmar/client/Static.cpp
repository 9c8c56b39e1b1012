/*
 * Hands every message on unchanged to WinDefWindowProc and returns its result.
 */
#include "client/Classes.h"
namespace velmar::client {
MRESULT EXPENTRY StaticWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }
}
