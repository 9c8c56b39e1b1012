// Test support for the hot-key core in this process: one private desktop
// for the whole test program, this process a Velmar program on it, and
// frames with chosen titles and switch entries whose system commands and
// private messages are recorded.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "HOTSTORE.H"

namespace hooktest {

using namespace std::chrono_literals;

HAB Hab();

// Every test starts from here: frames of earlier tests gone, the store back
// to its initial image, the published handles zero.
void ResetDesk();

struct FrameSetup {
  std::string title;
  ULONG visibility = SWL_VISIBLE;  // of the switch entry
  ULONG jump = SWL_JUMPABLE;
  bool minimized = false;
  bool maximized = false;
  bool hidden = false;
  bool inSwitchList = true;
};

HWND CreateFrame(const FrameSetup& setup);
HWND CreateFrame(const std::string& title);

// Dispatches this thread's messages until cond holds or the time is up.
bool PumpUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 5s);
// Dispatches what this thread's queue holds now, and what those messages
// cause, until the queue stays empty.
void PumpPending();

ULONG PositionFlags(HWND hwnd);
bool IsMinimized(HWND hwnd);
bool IsMaximized(HWND hwnd);
bool IsHidden(HWND hwnd);
HWND ActiveWindow();

// System commands (first parameter of WM_SYSCOMMAND) the frame received.
std::vector<ULONG> SysCommandsOf(HWND hwnd);
// Messages from WM_USER up the frame received.
std::vector<ULONG> UserMessagesOf(HWND hwnd);

// A WM_CHAR message as the keyboard delivers it.
QMSG CharMsg(UCHAR uchScan, USHORT fsFlags, USHORT usVk = 0, ULONG msg = WM_CHAR);
// The key-down message of a table entry, with the flags its code carries.
QMSG KeyDown(PCSZ pszKeyName);

// Binds a key (display name) to an action code.
void Bind(PCSZ pszKeyName, USHORT usAction);

std::string Title(const CHAR* pchSlot);

}  // namespace hooktest
