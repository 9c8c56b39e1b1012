// What the dialog manager keeps for a dialog, with its frame.
#pragma once

#include <memory>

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
};

// The dialog state of a dialog frame of this process; null for other windows.
std::shared_ptr<DialogState> dialogOf(HWND hwnd);

// A control of a dialog got the focus (from WinDefWindowProc's WM_SETFOCUS).
void dialogFocusArrived(HWND control);

}  // namespace velmar::client
