// TEMPORARY until the picture buttons land: the dialogs call SubButton.
#include "ZORVHOOK.H"
ZORVEXPORT __attribute__((weak)) PFNWP EXPENTRY SubButton(HWND, USHORT) { return 0; }
