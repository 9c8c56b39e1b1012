// What the dialog manager keeps for a dialog, with its frame.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/windows/Windows.h"
#include "velmar/win.h"

namespace velmar::client {

struct DialogState {
  PFNWP frameProc = nullptr;  // the frame's procedure, under the dialog procedure
  HMODULE hmod = 0;
  ULONG idTemplate = 0;
  HWND owner = 0;
  bool visible = false;       // the template shows the dialog once it is made
  bool modal = false;
  bool dismissed = false;
  ULONG result = DID_ERROR;
  HWND disabledOwner = 0;     // the owner's window this dialog disabled
  HWND templateDefault = 0;   // the push button the template made the default
  HWND defaultButton = 0;     // the default now: it moves with the focus among push buttons
  HWND focusOnShow = 0;
  std::shared_ptr<void> extra;  // what a dialog built without a template keeps (a message box's buttons)
};

// A dialog frame with its frame controls, its procedure put over the
// frame's, and its controls (their parent and, where none is given, their
// owner the dialog), all in one request to the desktop; `made` gets each
// control's window, 0 where one could not be made. The message box lays out
// its own controls; a template gives WinLoadDlg its.
HWND createDialogFrame(HWND parent, HWND owner, PFNWP dlgProc, HMODULE hmod, ULONG id, ULONG idTemplate,
                       const char* title, ULONG style, ULONG fcf, LONG x, LONG y, LONG cx, LONG cy,
                       const std::string& font, const std::vector<NewWindow>& controls = {},
                       std::vector<HWND>* made = nullptr);
// After its controls are made: the default button, WM_INITDLG, and showing
// it when its style says so.
void startDialog(HWND dlg, PVOID createParams);

// The dialog state of a dialog frame of this process; null for other windows.
std::shared_ptr<DialogState> dialogOf(HWND hwnd);

// A control of a dialog got the focus (from WinDefWindowProc's WM_SETFOCUS).
void dialogFocusArrived(HWND control);

}  // namespace velmar::client
