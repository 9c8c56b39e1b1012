// The messages CHANPEER.EXE's windows answer, shared by the program and the
// tests that talk to it.
#pragma once

#include "velmar.h"

namespace chanpeer {

constexpr ULONG kAskPlusOne = 0x1234;     // answered with mp1 + 1
constexpr ULONG kHang = WM_USER + 50;     // never returns
constexpr ULONG kMutual = WM_USER + 51;   // sends kAskPlusOne to mp1's window mp2 times
constexpr ULONG kSendMe = WM_USER + 52;   // posts three kNote to mp1's window, then sends it kBlock
constexpr ULONG kDestroy = WM_USER + 53;  // destroys the program's second window
constexpr ULONG kNote = WM_USER + 54;
constexpr ULONG kBlock = WM_USER + 55;

}  // namespace chanpeer
