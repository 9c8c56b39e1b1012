// The desktop's picture of itself that its programs read without asking:
// which window handles live, where each window lies and in what state, the
// switch list, the active window, and how far the server has come through
// each program's requests. Shared memory that the server alone writes and
// every program maps read-only (it comes with the greeting's reply).
//
// Each window slot, and the switch list with the header, carries a sequence
// number that is odd while the server writes; a reader copies, looks at the
// number again and tries once more when it moved. What a program reads here
// is never older than what the server had answered before it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace velmar::protocol::snapshot {

// Window handles are given out upwards from the first; each has a slot.
inline constexpr std::uint32_t kFirstWindow = 0x80000010u;
inline constexpr std::uint32_t kWindowSlots = 1u << 18;
// Switch handles likewise.
inline constexpr std::uint32_t kFirstSwitch = 0x1001u;
inline constexpr std::uint32_t kSwitchEntries = 1024;
inline constexpr std::uint32_t kTitleBytes = 64;
// Programs by the server's number for their connection.
inline constexpr std::uint32_t kClients = 4096;
inline constexpr std::uint32_t kMagic = 0x564c534eu;

using Word = std::atomic<std::uint32_t>;
static_assert(Word::is_always_lock_free);

struct WindowSlot {
  Word seq;
  Word hwnd;    // 0: no window has (or has had) this handle, or it has gone
  Word style;   // WS_VISIBLE, WS_MINIMIZED, WS_MAXIMIZED as the desktop keeps them
  Word x, y, cx, cy;
  Word behind;  // the sibling above it, or HWND_TOP
  // How often a program other than the window's own changed its text: the
  // owner keeps the text it set itself for as long as this stays.
  Word textSetElsewhere;
  // How many of its children belong to another program than its own.
  Word foreignChildren;
};

struct SwitchSlot {
  Word hswitch;
  Word hwnd, hwndIcon, hprog, pid, session, visibility, jump, progType;
  Word title[kTitleBytes / 4];  // zero-terminated
};

struct Header {
  Word magic;
  Word seq;             // covers the fields below and the switch list
  Word active, focus;
  Word switchCount;     // entries in the list
  Word switchComplete;  // 0 when the list is longer than the snapshot holds
};

struct Layout {
  Header header;
  Word processed[kClients];  // the serial of each program's last request handled
  SwitchSlot switches[kSwitchEntries];
  WindowSlot windows[kWindowSlots];
};

inline constexpr std::size_t kSize = (sizeof(Layout) + 4095) & ~std::size_t{4095};

inline WindowSlot* slotOf(Layout& l, std::uint32_t hwnd) {
  std::uint32_t i = hwnd - kFirstWindow;
  return hwnd >= kFirstWindow && i < kWindowSlots ? &l.windows[i] : nullptr;
}
inline const WindowSlot* slotOf(const Layout& l, std::uint32_t hwnd) {
  std::uint32_t i = hwnd - kFirstWindow;
  return hwnd >= kFirstWindow && i < kWindowSlots ? &l.windows[i] : nullptr;
}

}  // namespace velmar::protocol::snapshot
