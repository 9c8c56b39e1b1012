// The protocol between Velmar programs and the desktop server, declared in
// one place. Each request names its reply record; the tables at the end are
// the single source from which message kinds, encoding, decoding and the
// server's dispatch follow.
//
// A frame is a 12-byte header (payload size, kind, flags, serial) followed by
// the payload: the record's fields in declaration order. A reply carries the
// serial of its request; events carry serial 0.
#pragma once

#include <string.h>

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/Wire.h"

namespace velmar::protocol {

inline constexpr std::uint32_t kVersion = 3;

// ---- Records shared by several messages -------------------------------------

struct HookInfo {
  std::uint32_t id = 0;
  std::uint32_t type = 0;    // HK_INPUT
  std::uint32_t pid = 0;     // installing process
  std::string modulePath;    // host path of the module, loaded on first need
  std::string procName;      // exported name of the hook procedure
  VELMAR_FIELDS(id, type, pid, modulePath, procName)
};

struct WindowInfo {
  std::uint32_t hwnd = 0;
  std::uint32_t parent = 0;
  std::uint32_t owner = 0;
  std::uint32_t pid = 0;
  std::uint32_t tid = 0;
  std::uint32_t hmq = 0;
  std::uint32_t id = 0;
  std::uint32_t style = 0;       // WS_* including WS_VISIBLE, WS_MINIMIZED, WS_MAXIMIZED
  std::uint32_t frameFlags = 0;  // FCF_* of a frame, and kHostWindowFlag
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t z = 0;           // 0 is the top among its siblings
  std::uint32_t active = 0;
  std::uint32_t focus = 0;       // the focus window is this window or inside it
  std::string className;
  std::string text;
  VELMAR_FIELDS(hwnd, parent, owner, pid, tid, hmq, id, style, frameFlags, x, y, cx, cy, z, active, focus,
                className, text)
};

// Marks a frame that stands in for a window of the host's own window system
// (not an FCF value): the screen does not draw it and the mouse does not find
// it, and activation that moves on by itself does not land on it, since the
// window a person sees is the host's; everything else treats it as any frame.
inline constexpr std::uint32_t kHostWindowFlag = 0x40000000u;

// The fields of a switch entry, as SWCNTRL holds them.
struct SwitchData {
  std::uint32_t hwnd = 0;
  std::uint32_t hwndIcon = 0;
  std::uint32_t hprog = 0;
  std::uint32_t pid = 0;
  std::uint32_t session = 0;
  std::uint32_t visibility = 0;
  std::uint32_t jump = 0;
  std::string title;  // at most 63 characters
  std::uint32_t progType = 0;
  VELMAR_FIELDS(hwnd, hwndIcon, hprog, pid, session, visibility, jump, title, progType)
};

struct SwitchEntryData {
  std::uint32_t hswitch = 0;
  SwitchData data;
  VELMAR_FIELDS(hswitch, data)
};

// A menu window's items as the desktop shows them: the owner's menu
// flattened, bar items with submenuOf 0, the items of a submenu with the id
// of the item that opens it; and which submenu is open and which item is
// selected (0 for none). The owning process keeps the desktop's copy current.
struct MenuItemInfo {
  std::uint32_t id = 0;
  std::uint32_t style = 0;      // MIS_*
  std::uint32_t attribute = 0;  // MIA_*
  std::uint32_t submenuOf = 0;
  std::string text;
  VELMAR_FIELDS(id, style, attribute, submenuOf, text)
};

struct MenuState {
  std::vector<MenuItemInfo> items;
  std::uint32_t openSubmenu = 0;
  std::uint32_t selected = 0;
  VELMAR_FIELDS(items, openSubmenu, selected)
};

// One event of the desktop's input devices.
struct InputRecord {
  std::uint32_t device = 0;  // kKeyboard or kMouse
  std::uint32_t key = 0;     // the keyboard's key id (its unshifted scan code); the mouse's button, 0 for none
  std::uint32_t action = 0;  // 0 down, 1 repeat (the mouse: a move), 2 up
  std::int32_t x = 0, y = 0;  // the mouse: where on the screen, origin lower left
  VELMAR_FIELDS(device, key, action, x, y)
};
inline constexpr std::uint32_t kKeyboard = 1;
inline constexpr std::uint32_t kMouse = 2;
inline constexpr std::uint32_t kMouseMove = 1;

// ---- Replies used by many requests ------------------------------------------

struct Status {
  std::uint32_t rc = 0;  // 0, or a base-system error code
  VELMAR_FIELDS(rc)
};
struct HandleReply {
  std::uint32_t rc = 0;
  std::uint32_t handle = 0;
  VELMAR_FIELDS(rc, handle)
};
struct CountReply {
  std::uint32_t rc = 0;
  std::uint32_t count = 0;
  VELMAR_FIELDS(rc, count)
};
struct NoReply {
  VELMAR_NO_FIELDS()
};

// ---- Requests -----------------------------------------------------------------

struct Hello {
  std::uint32_t version = kVersion;
  std::string program;
  VELMAR_FIELDS(version, program)
};
struct HelloReply {
  std::uint32_t rc = 0;
  std::uint32_t version = kVersion;
  std::uint32_t serverPid = 0;
  std::int32_t screenCx = 0, screenCy = 0;
  std::int32_t cxBorder = 1;
  std::uint32_t bootDrive = 3;  // 1 = A
  std::uint64_t startMs = 0;    // the desktop's clock origin, for message times
  std::vector<HookInfo> hooks;
  // The program's place in the desktop's shared picture (protocol/Snapshot.h),
  // which comes with this reply as a descriptor.
  std::uint32_t snapshotSlot = 0xFFFFFFFFu;
  // The font files the desktop draws with (sans, serif, monospaced), so that
  // a program measures text in the same faces without looking them up.
  std::vector<std::string> fontFiles;
  VELMAR_FIELDS(rc, version, serverPid, screenCx, screenCy, cxBorder, bootDrive, startMs, hooks, snapshotSlot,
                fontFiles)
};

struct CreateQueue {
  std::uint32_t tid = 0;
  VELMAR_FIELDS(tid)
};
struct DestroyQueue {
  std::uint32_t hmq = 0;
  VELMAR_FIELDS(hmq)
};
struct CancelShutdown {
  std::uint32_t hmq = 0;
  std::uint32_t cancel = 0;
  VELMAR_FIELDS(hmq, cancel)
};

struct CreateWindow {
  std::uint32_t hmq = 0;
  std::uint32_t parent = 0;  // HWND_DESKTOP for a top-level window
  std::uint32_t owner = 0;
  std::uint32_t behind = 0;  // HWND_TOP or HWND_BOTTOM or a sibling
  std::string className;
  std::string text;
  std::uint32_t style = 0;
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t id = 0;
  std::uint32_t frameFlags = 0;  // FCF_SHELLPOSITION lets the desktop choose the rectangle
  // 0: the desktop gives the window its handle. Otherwise one of the handles
  // it set aside for this program (CreateWindows), which the program knows
  // already and need not wait for.
  std::uint32_t hwnd = 0;
  VELMAR_FIELDS(hmq, parent, owner, behind, className, text, style, x, y, cx, cy, id, frameFlags, hwnd)
};
struct CreateWindowReply {
  std::uint32_t rc = 0;
  std::uint32_t hwnd = 0;
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;
  VELMAR_FIELDS(rc, hwnd, x, y, cx, cy)
};

// Several windows in one request (a dialog with its frame controls and its
// controls): each as CreateWindow would make it, in order. A parent, owner
// or window to go behind given as kMadeInBatch + k is the window that entry
// k, an earlier one, made; a failed entry fails alone, with the entries
// that name it.
inline constexpr std::uint32_t kMadeInBatch = 0xFFFF0000u;
// It may also ask for handles to be set aside for windows the program makes
// later inside its own (at most kMostSpareHandles at a time).
inline constexpr std::uint32_t kMostSpareHandles = 64;
struct CreateWindows {
  std::vector<CreateWindow> windows;
  std::uint32_t spare = 0;
  VELMAR_FIELDS(windows, spare)
};
struct CreateWindowsReply {
  std::vector<CreateWindowReply> windows;
  std::uint32_t spareFirst = 0, spareCount = 0;  // the handles set aside, one after the other
  VELMAR_FIELDS(windows, spareFirst, spareCount)
};

struct DestroyWindow {
  std::uint32_t hwnd = 0;
  VELMAR_FIELDS(hwnd)
};

struct SetWindowPos {
  std::uint32_t hwnd = 0;
  std::uint32_t behind = 0;
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t fl = 0;
  VELMAR_FIELDS(hwnd, behind, x, y, cx, cy, fl)
};

struct QueryWindowPos {
  std::uint32_t hwnd = 0;
  VELMAR_FIELDS(hwnd)
};
struct WindowPosReply {
  std::uint32_t rc = 0;
  std::uint32_t fl = 0;
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t behind = 0;
  VELMAR_FIELDS(rc, fl, x, y, cx, cy, behind)
};

struct SetActive {
  std::uint32_t hwnd = 0;
  VELMAR_FIELDS(hwnd)
};
struct SetFocus {
  std::uint32_t hwnd = 0;
  VELMAR_FIELDS(hwnd)
};
struct QueryActive {
  VELMAR_NO_FIELDS()
};
struct ActiveReply {
  std::uint32_t active = 0;
  std::uint32_t focus = 0;
  VELMAR_FIELDS(active, focus)
};

struct QueryWindow {
  std::uint32_t hwnd = 0;
  std::int32_t cmd = 0;
  VELMAR_FIELDS(hwnd, cmd)
};
struct WindowFromId {
  std::uint32_t parent = 0;
  std::uint32_t id = 0;
  VELMAR_FIELDS(parent, id)
};
struct SetWindowText {
  std::uint32_t hwnd = 0;
  std::string text;
  VELMAR_FIELDS(hwnd, text)
};
struct QueryWindowInfo {
  std::uint32_t hwnd = 0;
  VELMAR_FIELDS(hwnd)
};
struct WindowInfoReply {
  std::uint32_t rc = 0;
  WindowInfo info;
  VELMAR_FIELDS(rc, info)
};

// The restore rectangle of a frame, which the QWS_*RESTORE words show.
struct SetRestore {
  std::uint32_t hwnd = 0;
  std::int32_t index = 0;  // QWS_XRESTORE, QWS_YRESTORE, QWS_CXRESTORE, QWS_CYRESTORE
  std::int32_t value = 0;
  VELMAR_FIELDS(hwnd, index, value)
};
struct QueryRestore {
  std::uint32_t hwnd = 0;
  std::int32_t index = 0;
  VELMAR_FIELDS(hwnd, index)
};

struct ListWindows {
  std::uint32_t parent = 0;  // HWND_DESKTOP: the top-level windows, top first
  VELMAR_FIELDS(parent)
};
struct WindowListReply {
  std::vector<WindowInfo> windows;
  VELMAR_FIELDS(windows)
};

// A message for a window, or (hwnd 0) for a queue.
struct PostMsg {
  std::uint32_t hwnd = 0;
  std::uint32_t hmq = 0;
  std::uint32_t msg = 0;
  std::uint64_t mp1 = 0, mp2 = 0;
  VELMAR_FIELDS(hwnd, hmq, msg, mp1, mp2)
};

struct SendMsg {
  std::uint32_t hwnd = 0;
  std::uint32_t msg = 0;
  std::uint64_t mp1 = 0, mp2 = 0;
  VELMAR_FIELDS(hwnd, msg, mp1, mp2)
};
struct SendReply {
  std::uint32_t rc = 0;
  std::uint64_t result = 0;
  VELMAR_FIELDS(rc, result)
};
// The receiver's answer to a SentEvent; the server hands it to the sender.
struct SendReturn {
  std::uint64_t token = 0;
  std::uint64_t result = 0;
  VELMAR_FIELDS(token, result)
};

// Input from outside (the `velmar key` command, the viewer). The reply comes
// once every event has been retrieved by the thread that received it.
struct InjectInput {
  std::vector<InputRecord> events;
  VELMAR_FIELDS(events)
};
// A thread has finished with an input message: the next one may go out.
struct InputDone {
  std::uint32_t serial = 0;
  VELMAR_FIELDS(serial)
};

struct SetHook {
  std::uint32_t hmq = 0;
  std::uint32_t type = 0;
  std::string modulePath;
  std::string procName;
  VELMAR_FIELDS(hmq, type, modulePath, procName)
};
struct ReleaseHook {
  std::uint32_t hmq = 0;
  std::uint32_t type = 0;
  std::string modulePath;
  std::string procName;
  VELMAR_FIELDS(hmq, type, modulePath, procName)
};

struct AddSwitchEntry {
  SwitchData data;
  VELMAR_FIELDS(data)
};
struct ChangeSwitchEntry {
  std::uint32_t hswitch = 0;
  SwitchData data;
  VELMAR_FIELDS(hswitch, data)
};
struct RemoveSwitchEntry {
  std::uint32_t hswitch = 0;
  VELMAR_FIELDS(hswitch)
};
struct QuerySwitchList {
  std::uint32_t max = 0;  // at most this many entries come back
  VELMAR_FIELDS(max)
};
struct SwitchListReply {
  std::uint32_t total = 0;
  std::vector<SwitchEntryData> entries;
  VELMAR_FIELDS(total, entries)
};
struct QuerySwitchHandle {
  std::uint32_t hwnd = 0;
  std::uint32_t pid = 0;
  VELMAR_FIELDS(hwnd, pid)
};
struct QuerySwitchEntry {
  std::uint32_t hswitch = 0;
  VELMAR_FIELDS(hswitch)
};
struct SwitchEntryReply {
  std::uint32_t rc = 0;
  SwitchData data;
  VELMAR_FIELDS(rc, data)
};
struct SwitchToProgram {
  std::uint32_t hswitch = 0;
  VELMAR_FIELDS(hswitch)
};

struct Lockup {
  VELMAR_NO_FIELDS()
};
struct Unlock {
  std::string password;
  VELMAR_FIELDS(password)
};
// The password of a request marked kSecret, wiped where it lay.
inline void wipeSecret(Unlock& u) {
  ::explicit_bzero(u.password.data(), u.password.size());
  u.password.clear();
}
struct Shutdown {
  VELMAR_NO_FIELDS()
};
struct QueryStatus {
  VELMAR_NO_FIELDS()
};
struct StatusReply {
  std::uint32_t serverPid = 0;
  std::uint32_t locked = 0;
  std::uint32_t shuttingDown = 0;
  std::uint32_t clients = 0;
  std::uint32_t windows = 0;
  std::uint32_t pendingInput = 0;
  std::vector<HookInfo> hooks;
  std::uint32_t paintsPending = 0;  // windows told to paint, or painting, whose drawing has not come yet
  VELMAR_FIELDS(serverPid, locked, shuttingDown, clients, windows, pendingInput, hooks, paintsPending)
};

// Event semaphores. Creating or opening one gives the descriptor of its
// shared state with the reply; posting, resetting and waiting are done there
// (EventWord.h).
struct CreateEventSem {
  std::string name;  // empty for a semaphore without a name
  std::uint32_t posted = 0;
  VELMAR_FIELDS(name, posted)
};
struct OpenEventSem {
  std::string name;     // by name, or
  std::uint32_t hev = 0;  // by handle
  VELMAR_FIELDS(name, hev)
};
struct CloseEventSem {
  std::uint32_t hev = 0;
  VELMAR_FIELDS(hev)
};
// Named shared memory. The reply carries the area's descriptor alongside.
struct AllocSharedMem {
  std::string name;
  std::uint32_t size = 0;
  std::uint32_t openExisting = 0;  // module data: map the area if it exists already
  Bytes initial;                   // the area's first contents (zero-filled beyond)
  VELMAR_FIELDS(name, size, openExisting, initial)
};
struct GetSharedMem {
  std::string name;
  VELMAR_FIELDS(name)
};
struct SharedMemReply {
  std::uint32_t rc = 0;
  std::uint32_t size = 0;
  std::uint32_t created = 0;
  VELMAR_FIELDS(rc, size, created)
};

// ---- Menus and alarms ------------------------------------------------------------

// The owning process keeps the desktop's copy of a menu window current; not
// answered, so that building a menu costs no round trips.
struct SetMenuState {
  std::uint32_t hwnd = 0;
  MenuState state;
  VELMAR_FIELDS(hwnd, state)
};
struct QueryMenuState {
  std::uint32_t hwnd = 0;
  VELMAR_FIELDS(hwnd)
};
struct MenuStateReply {
  std::uint32_t rc = 0;
  MenuState state;
  VELMAR_FIELDS(rc, state)
};

struct Alarm {
  std::uint32_t type = 0;  // WA_WARNING, WA_NOTE, WA_ERROR
  VELMAR_FIELDS(type)
};
struct AlarmRecord {
  std::uint64_t timeMs = 0;  // wall clock, milliseconds since 1970
  std::uint32_t pid = 0;
  std::uint32_t type = 0;
  VELMAR_FIELDS(timeMs, pid, type)
};
struct QueryAlarms {
  std::uint32_t clear = 0;  // empty the record after answering
  VELMAR_FIELDS(clear)
};
struct AlarmListReply {
  std::vector<AlarmRecord> alarms;  // oldest first
  VELMAR_FIELDS(alarms)
};

// ---- Window state a control needs: enabling, capture, parents, mapping -------

// Changes the bits of a window's style under mask (WS_DISABLED and the
// class's own style bits; visibility and the frame state go by SetWindowPos).
struct SetWindowBits {
  std::uint32_t hwnd = 0;
  std::uint32_t mask = 0;
  std::uint32_t bits = 0;
  VELMAR_FIELDS(hwnd, mask, bits)
};
// Every mouse message goes to this window while it holds the capture; 0
// releases it.
struct SetCapture {
  std::uint32_t hwnd = 0;
  VELMAR_FIELDS(hwnd)
};
struct QueryCapture {
  VELMAR_NO_FIELDS()
};
// Moves a window under another parent (HWND_OBJECT hides it from the screen).
struct SetParent {
  std::uint32_t hwnd = 0;
  std::uint32_t parent = 0;
  VELMAR_FIELDS(hwnd, parent)
};
// How far the origin of `from` lies from the origin of `to` on the screen.
struct MapWindowPoints {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  VELMAR_FIELDS(from, to)
};
struct OffsetReply {
  std::uint32_t rc = 0;
  std::int32_t dx = 0, dy = 0;
  VELMAR_FIELDS(rc, dx, dy)
};
// Where the mouse pointer is on the screen.
struct QueryPointerPos {
  VELMAR_NO_FIELDS()
};
struct PointerPosReply {
  std::int32_t x = 0, y = 0;
  VELMAR_FIELDS(x, y)
};

// ---- Controls: their state as the owning process reads it off them ------------

struct ControlInfo {
  std::uint32_t isControl = 0;  // 0: a window that is no control
  std::string cls;              // "button", "static", "listbox", ...
  std::string kind;             // "pushbutton", "checkbox", "text", ...
  std::uint32_t id = 0;
  std::uint32_t style = 0;
  std::string text;
  std::uint32_t enabled = 1, visible = 1, focus = 0;
  std::uint32_t isDefault = 0, checked = 0, hilited = 0;
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;  // in the parent's coordinates
  std::vector<std::string> items;
  std::int32_t selection = -1, topItem = 0;
  std::int32_t textLimit = -1, firstChar = 0, selStart = 0, selEnd = 0;
  std::int32_t scrollPos = 0, scrollMin = 0, scrollMax = 0;
  std::uint32_t owner = 0, modal = 0;  // a dialog's
  VELMAR_FIELDS(isControl, cls, kind, id, style, text, enabled, visible, focus, isDefault, checked, hilited, x, y, cx, cy,
                items, selection, topItem, textLimit, firstChar, selStart, selEnd, scrollPos, scrollMin, scrollMax,
                owner, modal)
};
// The desktop asks the window's own thread (a SentEvent of kDescribeControl
// with a token) and answers with what the control said.
struct DescribeControl {
  std::uint32_t hwnd = 0;
  VELMAR_FIELDS(hwnd)
};
struct ControlInfoReply {
  std::uint32_t rc = 0;
  ControlInfo info;
  VELMAR_FIELDS(rc, info)
};
// The owning process's answer to the desktop's question.
struct ControlDescribed {
  std::uint64_t token = 0;
  ControlInfo info;
  VELMAR_FIELDS(token, info)
};

// ---- Drawing ---------------------------------------------------------------------

// A picture at its own colour depth: one byte per pixel for up to 8 bits (a
// palette index), three (red, green, blue) for 24; bottom row first.
struct ImageData {
  std::int32_t cx = 0, cy = 0;
  std::uint32_t bitCount = 0;
  std::vector<std::uint32_t> palette;  // 0xRRGGBB
  Bytes pixels;
  Bytes mask;  // one byte per pixel, 1 = transparent; empty when opaque
  VELMAR_FIELDS(cx, cy, bitCount, palette, pixels, mask)
};

// One operation of a window's kept drawing, in window coordinates, with its
// colours resolved to 0xRRGGBB.
struct DrawOp {
  std::uint32_t kind = 0;               // kDraw*
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;  // the rectangle it covers
  std::int32_t px = 0, py = 0, qx = 0, qy = 0;  // a line from p to q; a string's start p on its baseline
  std::uint32_t color = 0, backColor = 0;
  std::uint32_t flags = 0;              // DT_*, DRO_*, DBM_* or DB_*, as the kind says
  std::int32_t cxBorder = 0, cyBorder = 0;
  std::string text;
  std::string font;                     // as VelmarSetFont names it
  std::uint32_t id = 0;                 // a bitmap's resource id
  std::int32_t clipX = 0, clipY = 0, clipCx = 0, clipCy = 0;  // where it may draw
  ImageData image;                      // a bitmap or pointer at its own size
  VELMAR_FIELDS(kind, x, y, cx, cy, px, py, qx, qy, color, backColor, flags, cxBorder, cyBorder, text, font, id, clipX,
                clipY, clipCx, clipCy, image)
};
inline constexpr std::uint32_t kDrawFill = 1;
inline constexpr std::uint32_t kDrawText = 2;     // WinDrawText in a rectangle
inline constexpr std::uint32_t kDrawLine = 3;
inline constexpr std::uint32_t kDrawBox = 4;
inline constexpr std::uint32_t kDrawBitmap = 5;
inline constexpr std::uint32_t kDrawBorder = 6;
inline constexpr std::uint32_t kDrawPointer = 7;
inline constexpr std::uint32_t kDrawString = 8;   // GpiCharStringAt

// What a presentation space drew, handed over when it is released or the
// paint ends. A paint's batch replaces the kept drawing inside its area.
// Where a batch stands in a window's paint (the `paint` field): 0 for
// drawing outside a paint; else its first part, which wipes the paint's
// area of older drawing, parts clipped to that area, and its last part. A
// paint drawn in one batch is all three.
inline constexpr std::uint32_t kBatchOpensPaint = 1;
inline constexpr std::uint32_t kBatchInPaint = 2;
inline constexpr std::uint32_t kBatchClosesPaint = 4;
inline constexpr std::uint32_t kBatchWholePaint = kBatchOpensPaint | kBatchInPaint | kBatchClosesPaint;

struct DrawBatch {
  std::uint32_t hwnd = 0;
  std::uint32_t paint = 0;  // kBatch* bits
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;  // the paint's area
  std::vector<DrawOp> ops;
  VELMAR_FIELDS(hwnd, paint, x, y, cx, cy, ops)
};

// The window's invalid area; with validate, the window is valid afterwards.
// kPaintFollows: a paint whose drawing comes next, in a DrawBatch.
// kPaintOfArea: the same for the area given, which the program chose itself
// (a window's first paint takes it whole): only that area becomes valid, and
// what is invalid beyond it asks for another WM_PAINT. Sent one-way.
inline constexpr std::uint32_t kPaintFollows = 2;
inline constexpr std::uint32_t kPaintOfArea = 3;
struct BeginPaint {
  std::uint32_t hwnd = 0;
  std::uint32_t validate = 1;
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;  // with kPaintOfArea
  VELMAR_FIELDS(hwnd, validate, x, y, cx, cy)
};
struct PaintReply {
  std::uint32_t rc = 0;
  std::uint32_t invalid = 0;
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;
  VELMAR_FIELDS(rc, invalid, x, y, cx, cy)
};

// Coordinates of an area to paint lie within this of the origin; farther
// ones would overflow the arithmetic of clipping, and the desktop refuses them.
inline constexpr std::int32_t kFarCoordinate = 1 << 20;

struct InvalidateRect {
  std::uint32_t hwnd = 0;
  std::uint32_t whole = 1;
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t children = 0;
  VELMAR_FIELDS(hwnd, whole, x, y, cx, cy, children)
};

struct QueryDraws {
  std::uint32_t hwnd = 0;
  VELMAR_FIELDS(hwnd)
};
struct DrawsReply {
  std::uint32_t rc = 0;
  std::int32_t cx = 0, cy = 0;
  std::vector<DrawOp> ops;
  VELMAR_FIELDS(rc, cx, cy, ops)
};

// The screen (hwnd 0) or one window as it shows, as a PNG file; the reply
// carries the file's descriptor alongside.
struct Screenshot {
  std::uint32_t hwnd = 0;
  std::uint32_t pointer = 1;  // the screen with the mouse pointer drawn
  VELMAR_FIELDS(hwnd, pointer)
};
struct ScreenshotReply {
  std::uint32_t rc = 0;
  std::int32_t cx = 0, cy = 0;
  std::uint32_t size = 0;
  VELMAR_FIELDS(rc, cx, cy, size)
};

// A frame's icon (FCF_ICON), which the desktop shows for the minimized frame.
struct SetFrameIcon {
  std::uint32_t hwnd = 0;
  ImageData image;
  VELMAR_FIELDS(hwnd, image)
};

// The mouse pointer's shape: a system pointer (SPTR_*) or a picture.
struct SetPointer {
  std::uint32_t system = 0;
  ImageData image;
  std::int32_t xHotspot = 0, yHotspot = 0;
  VELMAR_FIELDS(system, image, xHotspot, yHotspot)
};

// ---- The live viewer -----------------------------------------------------------

// The whole screen as raw pixels, once it may differ from what the viewer
// showed at generation `newerThan`. While nothing has changed the server
// holds the request, so watching an idle desktop costs nothing. The reply
// carries a memory file of cy rows of cx pixels, top row first, 4 bytes
// each: blue, green, red, unused.
struct QueryFrame {
  std::uint64_t newerThan = 0;
  std::uint32_t pointer = 1;  // the mouse pointer drawn
  VELMAR_FIELDS(newerThan, pointer)
};
// A part of the screen, in rows from the top.
struct FrameRect {
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;
  VELMAR_FIELDS(x, y, cx, cy)
};
struct FrameReply {
  std::uint32_t rc = 0;
  std::uint64_t generation = 0;
  std::int32_t cx = 0, cy = 0;
  std::uint32_t size = 0;  // bytes in the file: cx * cy * 4, or the parts' pixels
  // 0: the file holds the whole screen. 1: only what changed since the
  // viewer's last frame - the parts in `rects`, one after another, each top
  // row first - and with no parts, nothing changed (no file comes).
  std::uint32_t partial = 0;
  std::vector<FrameRect> rects;
  VELMAR_FIELDS(rc, generation, cx, cy, size, partial, rects)
};

// ---- Events (server to program) --------------------------------------------

struct PostedEvent {
  std::uint32_t hmq = 0;
  std::uint32_t hwnd = 0;
  std::uint32_t msg = 0;
  std::uint64_t mp1 = 0, mp2 = 0;
  std::uint32_t time = 0;
  VELMAR_FIELDS(hmq, hwnd, msg, mp1, mp2, time)
};
// WM_PAINT for a window that has become invalid, with the area invalid
// when it was posted: the window's paint may take that area without asking.
struct PaintEvent {
  std::uint32_t hmq = 0;
  std::uint32_t hwnd = 0;
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t time = 0;
  VELMAR_FIELDS(hmq, hwnd, x, y, cx, cy, time)
};
// A message from the system input queue, for the thread of `hmq`.
struct InputEvent {
  std::uint32_t hmq = 0;
  std::uint32_t serial = 0;
  std::uint32_t hwnd = 0;
  std::uint32_t msg = 0;
  std::uint64_t mp1 = 0, mp2 = 0;
  std::uint32_t time = 0;
  std::int32_t x = 0, y = 0;
  VELMAR_FIELDS(hmq, serial, hwnd, msg, mp1, mp2, time, x, y)
};
// A message sent by another process; the receiver answers with SendReturn.
// Notifications of the desktop itself (WM_ACTIVATE, ...) carry token 0 and
// want no answer.
struct SentEvent {
  std::uint32_t hmq = 0;
  std::uint64_t token = 0;
  std::uint32_t hwnd = 0;
  std::uint32_t msg = 0;
  std::uint64_t mp1 = 0, mp2 = 0;
  VELMAR_FIELDS(hmq, token, hwnd, msg, mp1, mp2)
};
struct HooksEvent {
  std::vector<HookInfo> hooks;
  VELMAR_FIELDS(hooks)
};
// The desktop has destroyed windows of this process (a parent of another
// process went away, or the desktop ends).
struct WindowsGoneEvent {
  std::vector<std::uint32_t> hwnds;
  VELMAR_FIELDS(hwnds)
};

// ---- Channels between two programs (protocol/MessageRing.h) ---------------

// Asks which program owns `hwnd` and the channel to it, opened now if there
// is none and `open` says so. The reply names that program (`program`, 0 when
// the window has gone) and the channel, 0 when there is none: none was asked
// for, the window is the asker's own, or one of the two has as many channels
// as it may. A new channel's parts arrive as ChannelEvents before the reply.
struct OpenChannel {
  std::uint32_t hwnd = 0;
  std::uint32_t open = 0;
  VELMAR_FIELDS(hwnd, open)
};
struct ChannelReply {
  std::uint32_t rc = 0;
  std::uint32_t channel = 0;
  std::uint64_t program = 0;
  VELMAR_FIELDS(rc, channel, program)
};
// One part of a channel, with its descriptor: the channel's memory (the
// program is `side` of it, `program` the other end), the other end's
// doorbell, or (channel 0) the program's own doorbell.
inline constexpr std::uint32_t kChannelMemory = 1;
inline constexpr std::uint32_t kChannelPeerBell = 2;
inline constexpr std::uint32_t kChannelOwnBell = 3;
struct ChannelEvent {
  std::uint32_t channel = 0;
  std::uint32_t part = 0;
  std::uint32_t side = 0;
  std::uint64_t program = 0;
  VELMAR_FIELDS(channel, part, side, program)
};
// Take the channel's entries before `upTo` that were written before the
// other end's request `before`, ahead of what follows in the stream.
struct ChannelDrainEvent {
  std::uint32_t channel = 0;
  std::uint32_t upTo = 0;
  std::uint32_t before = 0;
  VELMAR_FIELDS(channel, upTo, before)
};
// The other end has gone.
struct ChannelClosedEvent {
  std::uint32_t channel = 0;
  VELMAR_FIELDS(channel)
};

// ---- The shell's objects ------------------------------------------------------

// A folder or program object of the desktop shell, with every field its
// setup string can set. Folders and programs lie in a location: the desktop
// ("<DK_DESKTOP>") or a folder named by its object id.
struct ObjectInfo {
  std::uint32_t handle = 0;
  std::string className;  // "DKFolder" or "DKProgram"
  std::string title;
  std::string location;
  std::string objectId;   // OBJECTID, "<...>" or empty
  std::string iconFile;   // ICONFILE
  std::string iconNFile;  // ICONNFILE: the open folder's icon, "1,PATH"
  std::string exeName;    // EXENAME
  std::string parameters; // PARAMETERS
  std::string startupDir; // STARTUPDIR
  VELMAR_FIELDS(handle, className, title, location, objectId, iconFile, iconNFile, exeName, parameters, startupDir)
};

// WinCreateObject: the reply's handle is 0 and rc says why when the shell
// refuses the object.
struct CreateObject {
  std::string className;
  std::string title;
  std::string setup;
  std::string location;
  std::uint32_t flags = 0;  // CO_*
  VELMAR_FIELDS(className, title, setup, location, flags)
};
struct QueryObjects {
  VELMAR_NO_FIELDS()
};
struct ObjectListReply {
  std::vector<ObjectInfo> objects;  // folders before what lies in them, then in creation order
  VELMAR_FIELDS(objects)
};
// Opens an object as a double-click on its icon would; the shell does it.
struct OpenObject {
  std::uint32_t handle = 0;
  VELMAR_FIELDS(handle)
};
// WinDestroyObject: the object goes, and a folder with everything in it.
struct DestroyObject {
  std::uint32_t handle = 0;
  VELMAR_FIELDS(handle)
};

// ---- The tables ---------------------------------------------------------------

// What the desktop must know of a request beside its records, one column
// of the table: its reply carries a descriptor alongside (kReplyFd); it
// only reads the desktop, so the screen stays as it was (kLooksOnly); it
// can move, show, hide or restack windows, so the windows it uncovered are
// asked to paint after it (kRepaints); it carries a secret, which the
// desktop wipes from its memory once the request is handled (kSecret).
inline constexpr std::uint32_t kReplyFd = 1;
inline constexpr std::uint32_t kLooksOnly = 2;
inline constexpr std::uint32_t kRepaints = 4;
inline constexpr std::uint32_t kSecret = 8;

// X(request, reply, traits, owner): every request, the record its reply
// carries, what the desktop must know of it, and the part of the desktop
// server that keeps what it asks about and handles it. NoReply marks a
// request that is not answered.
#define VELMAR_REQUESTS(X) \
  X(Hello,             HelloReply,         kLooksOnly,            session)      \
  X(CreateQueue,       HandleReply,        kLooksOnly,            queues)       \
  X(DestroyQueue,      Status,             0,                     queues)       \
  X(CancelShutdown,    Status,             0,                     queues)       \
  X(CreateWindow,      CreateWindowReply,  kRepaints,             windows)      \
  X(DestroyWindow,     Status,             kRepaints,             windows)      \
  X(SetWindowPos,      Status,             kRepaints,             windows)      \
  X(QueryWindowPos,    WindowPosReply,     kLooksOnly,            windows)      \
  X(SetActive,         Status,             kRepaints,             windows)      \
  X(SetFocus,          Status,             kRepaints,             windows)      \
  X(QueryActive,       ActiveReply,        kLooksOnly,            windows)      \
  X(QueryWindow,       HandleReply,        kLooksOnly,            windows)      \
  X(WindowFromId,      HandleReply,        kLooksOnly,            windows)      \
  X(SetWindowText,     Status,             0,                     windows)      \
  X(QueryWindowInfo,   WindowInfoReply,    kLooksOnly,            windows)      \
  X(SetRestore,        Status,             0,                     windows)      \
  X(QueryRestore,      CountReply,         kLooksOnly,            windows)      \
  X(ListWindows,       WindowListReply,    kLooksOnly,            windows)      \
  X(PostMsg,           Status,             0,                     queues)       \
  X(SendMsg,           SendReply,          0,                     sends)        \
  X(SendReturn,        NoReply,            0,                     sends)        \
  X(InjectInput,       Status,             kRepaints,             input)        \
  X(InputDone,         NoReply,            kRepaints,             input)        \
  X(SetHook,           Status,             0,                     hooks)        \
  X(ReleaseHook,       Status,             0,                     hooks)        \
  X(AddSwitchEntry,    HandleReply,        0,                     windows)      \
  X(ChangeSwitchEntry, Status,             0,                     windows)      \
  X(RemoveSwitchEntry, Status,             0,                     windows)      \
  X(QuerySwitchList,   SwitchListReply,    kLooksOnly,            windows)      \
  X(QuerySwitchHandle, HandleReply,        kLooksOnly,            windows)      \
  X(QuerySwitchEntry,  SwitchEntryReply,   kLooksOnly,            windows)      \
  X(SwitchToProgram,   Status,             kRepaints,             windows)      \
  X(Lockup,            Status,             0,                     lock)         \
  X(Unlock,            Status,             kSecret,               lock)         \
  X(Shutdown,          Status,             0,                     session)      \
  X(QueryStatus,       StatusReply,        kLooksOnly,            session)      \
  X(CreateEventSem,    HandleReply,        kLooksOnly,            semaphores)   \
  X(OpenEventSem,      HandleReply,        kLooksOnly,            semaphores)   \
  X(CloseEventSem,     Status,             kLooksOnly,            semaphores)   \
  X(AllocSharedMem,    SharedMemReply,     kReplyFd | kLooksOnly, sharedMemory) \
  X(GetSharedMem,      SharedMemReply,     kReplyFd | kLooksOnly, sharedMemory) \
  X(SetMenuState,      NoReply,            0,                     windows)      \
  X(QueryMenuState,    MenuStateReply,     kLooksOnly,            windows)      \
  X(Alarm,             Status,             0,                     alarms)       \
  X(QueryAlarms,       AlarmListReply,     kLooksOnly,            alarms)       \
  X(DrawBatch,         NoReply,            0,                     painting)     \
  X(BeginPaint,        PaintReply,         0,                     painting)     \
  X(InvalidateRect,    Status,             0,                     painting)     \
  X(QueryDraws,        DrawsReply,         kLooksOnly,            painting)     \
  X(Screenshot,        ScreenshotReply,    kReplyFd | kLooksOnly, display)      \
  X(QueryFrame,        FrameReply,         kReplyFd | kLooksOnly, display)      \
  X(SetPointer,        Status,             0,                     input)        \
  X(SetFrameIcon,      Status,             0,                     windows)      \
  X(SetWindowBits,     Status,             0,                     windows)      \
  X(SetCapture,        Status,             kLooksOnly,            input)        \
  X(QueryCapture,      HandleReply,        kLooksOnly,            input)        \
  X(SetParent,         Status,             kRepaints,             windows)      \
  X(MapWindowPoints,   OffsetReply,        kLooksOnly,            windows)      \
  X(QueryPointerPos,   PointerPosReply,    kLooksOnly,            input)        \
  X(DescribeControl,   ControlInfoReply,   kLooksOnly,            sends)        \
  X(CreateWindows,     CreateWindowsReply, kRepaints,             windows)      \
  X(ControlDescribed,  NoReply,            kLooksOnly,            sends)        \
  X(CreateObject,      HandleReply,        0,                     shell)        \
  X(QueryObjects,      ObjectListReply,    kLooksOnly,            shell)        \
  X(OpenObject,        Status,             0,                     shell)        \
  X(OpenChannel,       ChannelReply,       kLooksOnly,            channels)     \
  X(DestroyObject,     Status,             0,                     shell)

// X(event): every record the server sends without being asked.
#define VELMAR_EVENTS(X) \
  X(PostedEvent)         \
  X(InputEvent)          \
  X(SentEvent)           \
  X(HooksEvent)          \
  X(WindowsGoneEvent)    \
  X(PaintEvent)          \
  X(ChannelEvent)        \
  X(ChannelDrainEvent)   \
  X(ChannelClosedEvent)

enum class Kind : std::uint16_t {
  None = 0,
#define VELMAR_KIND(req, rep, traits, owner) req,
  VELMAR_REQUESTS(VELMAR_KIND)
#undef VELMAR_KIND
  FirstEvent = 0x4000,
#define VELMAR_KIND(ev) ev,
  VELMAR_EVENTS(VELMAR_KIND)
#undef VELMAR_KIND
};

// The traits column of a request's row; 0 for a kind that is none.
constexpr std::uint32_t traitsOf(Kind kind) {
  switch (kind) {
#define VELMAR_TRAITS(req, rep, tr, owner) \
  case Kind::req:                   \
    return (tr);
    VELMAR_REQUESTS(VELMAR_TRAITS)
#undef VELMAR_TRAITS
    default: return 0;
  }
}

// Replies have the request's kind with this bit set.
inline constexpr std::uint16_t kReplyBit = 0x8000;

// Frame header flags. A request marked one-way is handled as any other, but
// its sender does not wait and gets no reply. A frame marked with a
// descriptor carries one alongside its bytes.
inline constexpr std::uint16_t kFlagOneWay = 0x0001;
inline constexpr std::uint16_t kFlagDescriptor = 0x0002;

template <class T>
struct KindOf;
#define VELMAR_KIND_OF(req, rep, tr, owner)            \
  template <>                                          \
  struct KindOf<req> {                                 \
    static constexpr Kind value = Kind::req;           \
    static constexpr std::uint32_t traits = (tr);      \
    using Reply = rep;                                 \
  };
VELMAR_REQUESTS(VELMAR_KIND_OF)
#undef VELMAR_KIND_OF
#define VELMAR_KIND_OF(ev)                  \
  template <>                               \
  struct KindOf<ev> {                       \
    static constexpr Kind value = Kind::ev; \
  };
VELMAR_EVENTS(VELMAR_KIND_OF)
#undef VELMAR_KIND_OF

struct FrameHeader {
  std::uint32_t size = 0;  // payload bytes after the header
  std::uint16_t kind = 0;
  std::uint16_t flags = 0;
  std::uint32_t serial = 0;
};
inline constexpr std::size_t kHeaderSize = 12;

// Builds a whole frame: header and payload.
template <class T>
Bytes encodeFrame(std::uint16_t kind, std::uint32_t serial, const T& record, std::uint16_t flags = 0) {
  Writer w;
  w.put(std::uint32_t{0});
  w.put(kind);
  w.put(flags);
  w.put(serial);
  w.put(record);
  Bytes& out = w.buffer();
  std::uint32_t size = static_cast<std::uint32_t>(out.size() - kHeaderSize);
  std::memcpy(out.data(), &size, sizeof size);
  return std::move(out);
}

inline FrameHeader decodeHeader(const std::uint8_t* p) {
  FrameHeader h;
  std::memcpy(&h.size, p, 4);
  std::memcpy(&h.kind, p + 4, 2);
  std::memcpy(&h.flags, p + 6, 2);
  std::memcpy(&h.serial, p + 8, 4);
  return h;
}

}  // namespace velmar::protocol
