// The desktop's shared window state: every window with its owner, place in
// the z-order, geometry and state; the active window and the focus; the
// switch list. One owner, the server thread; notifications for windows go out
// through the callback given at construction.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "protocol/Protocol.h"
#include "server/ZOrder.h"

namespace velmar::server {

struct Rect {
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;
};

struct Window {
  std::uint32_t hwnd = 0;
  std::uint32_t parent = 0;
  std::uint32_t owner = 0;
  std::uint32_t pid = 0;
  std::uint32_t tid = 0;
  std::uint32_t hmq = 0;
  std::uint32_t id = 0;
  std::uint32_t style = 0;
  std::uint32_t frameFlags = 0;
  bool isDesktopWindow = false;  // the shell's "Desktop", always at the bottom
  Rect rect;                     // in the parent's coordinates, origin lower left
  Rect restore;                  // the rectangle a restore returns to
  int iconSlot = -1;             // place of the icon while minimized
  std::string className;
  std::string text;
  std::uint32_t textSetElsewhere = 0;  // text changes by other programs than its own
  ZOrder children;
  // Of them, those of another program than this window's: while there are
  // none, the window's program knows all of its children without asking.
  std::uint32_t foreignChildren = 0;
  std::uint32_t lastFocus = 0;          // for a top-level window: focus to give back on activation
  protocol::MenuState menu;             // a menu window's items and open state
  // A frame's own icon, shown when minimized; shared with the pictures of the screen.
  std::shared_ptr<const protocol::ImageData> icon;

  bool visible() const;
  bool minimized() const;
  bool maximized() const;
  bool hostWindow() const { return (frameFlags & protocol::kHostWindowFlag) != 0; }
};

struct SwitchEntry {
  std::uint32_t hswitch = 0;
  protocol::SwitchData data;
};

struct Screen {
  std::int32_t cx = 1024, cy = 768;
  std::int32_t cxBorder = 1;
};

// Marks a CreateWindow of the shell's desktop window (not an FCF value).
inline constexpr std::uint32_t kDesktopWindowFlag = 0x80000000u;

class Desktop {
 public:
  // A message the desktop sends to a window's thread without waiting.
  using Notify = std::function<void(const Window& to, std::uint32_t msg, std::uint64_t mp1, std::uint64_t mp2)>;

  Desktop(Screen screen, Notify notify);

  const Screen& screen() const { return screen_; }

  // A window to change: the lookup counts as a change of it (see touchOf).
  Window* find(std::uint32_t hwnd);
  const Window* find(std::uint32_t hwnd) const;
  // Grows each time the window may have been changed, so that a picture
  // of it taken earlier can tell whether it still holds; 0 for no window.
  std::uint64_t touchOf(std::uint32_t hwnd) const;
  std::size_t windowCount() const { return windows_.size(); }
  // The children of the desktop, top of the z-order first.
  const ZOrder& topLevel() const { return topLevel_; }

  // Creates a window; the reply holds the rectangle it got.
  // With req.hwnd, the window takes that handle, which must be one set
  // aside (setAside) and not taken yet: the caller has checked.
  protocol::CreateWindowReply create(const protocol::CreateWindow& req, std::uint32_t pid, std::uint32_t tid);
  // Sets `count` handles aside, one after the other, for windows made later;
  // the first of them. No other window gets them.
  std::uint32_t setAside(std::uint32_t count) {
    std::uint32_t first = nextHandle_;
    nextHandle_ += count;
    return first;
  }
  // Destroys a window and everything below it; returns the handles gone.
  std::vector<std::uint32_t> destroy(std::uint32_t hwnd);
  // Destroys every window of a process and its switch entries.
  std::vector<std::uint32_t> removeProcess(std::uint32_t pid);

  std::uint32_t setWindowPos(const protocol::SetWindowPos& req);
  protocol::WindowPosReply queryWindowPos(std::uint32_t hwnd) const;
  std::uint32_t setRestore(std::uint32_t hwnd, std::int32_t index, std::int32_t value);
  std::uint32_t queryRestore(std::uint32_t hwnd, std::int32_t index, std::uint32_t& value) const;

  std::uint32_t active() const { return active_; }
  std::uint32_t focus() const { return focus_; }
  // Makes the window's frame active; raise brings it to the top as well.
  std::uint32_t activate(std::uint32_t hwnd, bool raise = true);
  std::uint32_t setFocus(std::uint32_t hwnd);
  // Where keyboard input goes now: the focus window, else the active one.
  std::uint32_t inputTarget() const;

  // Moves a window under another parent, at the top of its new siblings.
  std::uint32_t setParent(std::uint32_t hwnd, std::uint32_t parent);
  // A window takes input only while it and every window above it are enabled.
  bool enabledForInput(std::uint32_t hwnd) const;

  std::uint32_t queryWindow(std::uint32_t hwnd, std::int32_t cmd) const;
  std::uint32_t windowFromId(std::uint32_t parent, std::uint32_t id) const;
  // `byOwner`: the window's own program set it (which knows the text then).
  std::uint32_t setText(std::uint32_t hwnd, const std::string& text, bool byOwner = true);
  protocol::WindowInfo info(const Window& w) const;
  std::vector<protocol::WindowInfo> list(std::uint32_t parent) const;

  // The switch list, in the order entries were added.
  std::uint32_t addSwitchEntry(const protocol::SwitchData& data, std::uint32_t& hswitch);
  std::uint32_t changeSwitchEntry(std::uint32_t hswitch, const protocol::SwitchData& data);
  std::uint32_t removeSwitchEntry(std::uint32_t hswitch);
  const std::vector<SwitchEntry>& switchList() const { return switchList_; }
  std::uint32_t switchHandle(std::uint32_t hwnd, std::uint32_t pid) const;
  const SwitchEntry* switchEntry(std::uint32_t hswitch) const;
  std::uint32_t switchTo(std::uint32_t hswitch);

  // What moved, changed size or visibility, came or went, or changed its
  // place in the z-order since the paint bookkeeping last asked. Every such
  // change goes through the calls above, which note it here.
  struct LayoutChanges {
    std::vector<std::uint32_t> windows;  // each with everything inside it
    // Top-level windows moved in the z-order: up (they show more of
    // themselves, the others only less) or down.
    std::vector<std::uint32_t> raised, lowered;
    bool empty() const { return windows.empty() && raised.empty() && lowered.empty(); }
  };
  LayoutChanges takeLayoutChanges() { return std::exchange(changes_, {}); }

  // The same for the programs' shared picture of the desktop: windows whose
  // place, size, state or window above changed, and whether the switch
  // list changed.
  struct SnapshotChanges {
    std::vector<std::uint32_t> windows;
    bool switchList = false;
  };
  SnapshotChanges takeSnapshotChanges() { return std::exchange(snapshotChanges_, {}); }
  // A window's style bits changed (enabled, say): the shared picture shows them.
  void noteStyle(std::uint32_t hwnd) { snapshotChanges_.windows.push_back(hwnd); }

 private:
  void noteLayout(std::uint32_t hwnd) {
    changes_.windows.push_back(hwnd);
    snapshotChanges_.windows.push_back(hwnd);
  }
  // The window above this one (its place in the z-order) changed.
  void noteBehind(std::uint32_t hwnd) {
    if (hwnd) snapshotChanges_.windows.push_back(hwnd);
  }
  void noteSwitchList() { snapshotChanges_.switchList = true; }
  // z: its place among its siblings, when the caller counted it already.
  protocol::WindowInfo info(const Window& w, std::uint32_t z) const;
  // A window comes into its parent's children (+1) or leaves them (-1).
  void countChild(const Window& child, int delta);
  ZOrder& siblingsOf(const Window& w);
  const ZOrder& siblingsOf(const Window& w) const;
  std::uint32_t topLevelOf(std::uint32_t hwnd) const;
  bool isInside(std::uint32_t hwnd, std::uint32_t ancestor) const;
  void placeInZOrder(Window& w, std::uint32_t behind);
  void layOutFrame(Window& frame);
  void setRect(Window& w, const Rect& r);
  void minimize(Window& w);
  void maximize(Window& w);
  void restore(Window& w);
  int freeIconSlot() const;
  Rect iconRect(int slot) const;
  Rect shellPosition();
  // Activation moves on from a window that is hidden, minimized or destroyed.
  void activateNext(std::uint32_t leaving);
  void changeFocus(std::uint32_t hwnd);
  void collect(std::uint32_t hwnd, std::vector<std::uint32_t>& out) const;
  std::uint32_t newHandle() { return nextHandle_++; }

  Screen screen_;
  Notify notify_;
  struct Held {
    std::unique_ptr<Window> window;
    std::uint64_t touch = 0;
  };
  // By handle: every request looks windows up, so in constant time.
  std::unordered_map<std::uint32_t, Held> windows_;
  std::uint64_t touches_ = 0;
  ZOrder topLevel_;  // children of the desktop
  ZOrder objectWindows_;  // children of HWND_OBJECT: never shown
  // Top-level windows that have an owner (dialogs, message boxes): an
  // activation looks at these for a box that takes it, not at every window.
  std::unordered_set<std::uint32_t> ownedTopLevel_;
  // The shell's desktop windows (one, or none): top-level for good.
  std::vector<std::uint32_t> desktopWindows_;
  std::vector<SwitchEntry> switchList_;
  std::uint32_t active_ = 0;
  std::uint32_t focus_ = 0;
  std::uint32_t nextHandle_ = 0x80000010u;
  std::uint32_t nextSwitch_ = 0x1001u;
  int cascade_ = 0;
  LayoutChanges changes_;
  SnapshotChanges snapshotChanges_;
};

}  // namespace velmar::server
