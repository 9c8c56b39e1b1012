// The window classes of the window system itself: frames, menus, title
// bars and the standard controls, in one table. A program's own classes
// (WinRegisterClass) are looked for after these.
#pragma once

#include <span>
#include <string_view>

#include "velmar/win.h"

namespace velmar::client {

struct StandardClass {
  std::string_view name;  // "#1", "#3", ...
  PFNWP proc;
  ULONG style;  // CS_*
};

std::span<const StandardClass> standardClasses();
const StandardClass* findStandardClass(std::string_view name);

// The procedures of the table, each beside its class's code.
MRESULT EXPENTRY FrameWndProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY ButtonWndProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY StaticWndProc(HWND, ULONG, MPARAM, MPARAM);
namespace ui {
MRESULT EXPENTRY MenuWndProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY TitleBarWndProc(HWND, ULONG, MPARAM, MPARAM);
}  // namespace ui
namespace controls {
MRESULT EXPENTRY ComboBoxProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY EntryFieldProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY ListBoxProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY ScrollBarProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY MleProc(HWND, ULONG, MPARAM, MPARAM);
}  // namespace controls
namespace help {
MRESULT EXPENTRY HelpInstanceProc(HWND, ULONG, MPARAM, MPARAM);
}  // namespace help

}  // namespace velmar::client
