// Accelerator tables, and the translation of keys taken from the input queue
// into menu actions and commands before they are dispatched.
#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "client/FrameData.h"
#include "client/Internal.h"
#include "client/Resources.h"
#include "client/Ui.h"

namespace velmar::client::ui {

namespace {

std::mutex gMutex;
std::map<HACCEL, std::vector<ACCEL>> gTables;
std::map<HMQ, HACCEL> gQueueTables;
HACCEL gNextTable = 0xA0001u;
// Keys whose press a menu or an accelerator used: their release goes too.
std::set<std::uint8_t> gUsedKeys;

constexpr USHORT kModifierFlags = KC_SHIFT | KC_CTRL | KC_ALT;

bool isSystemCommand(USHORT cmd) { return cmd >= SC_SIZE && cmd <= SC_HIDE; }

bool matches(const ACCEL& a, USHORT flags, USHORT ch, USHORT vk, std::uint8_t scan) {
  USHORT wanted = a.fs & (AF_SHIFT | AF_CONTROL | AF_ALT);
  USHORT held = flags & kModifierFlags;
  if (a.fs & AF_VIRTUALKEY) return (flags & KC_VIRTUALKEY) && vk == a.key && held == wanted;
  if (a.fs & AF_SCANCODE) return scan == a.key && held == wanted;
  // A character carries Shift in itself; letters match in either case.
  if (!(flags & KC_CHAR) || (held & ~KC_SHIFT) != (wanted & ~AF_SHIFT)) return false;
  if ((wanted & AF_SHIFT) && !(held & KC_SHIFT)) return false;
  return std::toupper(ch & 0xFF) == std::toupper(a.key & 0xFF);
}

std::optional<ACCEL> lookUp(HACCEL haccel, const QMSG& qmsg) {
  auto it = gTables.find(haccel);
  if (it == gTables.end()) return std::nullopt;
  USHORT flags = SHORT1FROMMP(qmsg.mp1);
  if (flags & KC_KEYUP) return std::nullopt;
  USHORT ch = SHORT1FROMMP(qmsg.mp2), vk = SHORT2FROMMP(qmsg.mp2);
  std::uint8_t scan = CHAR4FROMMP(qmsg.mp1);
  for (const ACCEL& a : it->second)
    if (matches(a, flags, ch, vk, scan)) return a;
  return std::nullopt;
}

// The message an accelerator turns into, addressed to `frame`.
QMSG commandFor(const ACCEL& a, HWND frame, const QMSG& from) {
  QMSG out = from;
  out.hwnd = frame;
  out.msg = WM_COMMAND;
  if ((a.fs & AF_SYSCOMMAND) || isSystemCommand(a.cmd))
    out.msg = WM_SYSCOMMAND;
  else if (a.fs & AF_HELP)
    out.msg = WM_HELP;
  out.mp1 = MPFROMSHORT(a.cmd);
  out.mp2 = MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE);
  return out;
}

bool commandDisabled(HWND frame, USHORT cmd, ULONG idMenu = FID_MENU) {
  HWND menu = WinWindowFromID(frame, idMenu);
  if (!menu) return false;
  auto attr = LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(cmd, TRUE), MPFROMSHORT(MIA_DISABLED)));
  return (attr & MIA_DISABLED) != 0;
}

// Every frame with a system menu closes with Alt+F4, as its menu's Close.
std::optional<ACCEL> systemKey(HWND frame, const QMSG& qmsg) {
  static const ACCEL kClose{AF_VIRTUALKEY | AF_ALT | AF_SYSCOMMAND, VK_F4, SC_CLOSE};
  USHORT flags = SHORT1FROMMP(qmsg.mp1);
  if (flags & KC_KEYUP) return std::nullopt;
  if (!matches(kClose, flags, SHORT1FROMMP(qmsg.mp2), SHORT2FROMMP(qmsg.mp2), CHAR4FROMMP(qmsg.mp1))) return std::nullopt;
  if (!WinWindowFromID(frame, FID_SYSMENU)) return std::nullopt;
  return kClose;
}

bool isModifierKey(USHORT vk) { return vk == VK_SHIFT || vk == VK_CTRL || vk == VK_ALT || vk == VK_ALTGRAF; }

}  // namespace

bool accelKey(HWND frame, const QMSG& qmsg) {
  std::optional<ACCEL> hit;
  {
    std::lock_guard lock(gMutex);
    if (auto data = frameDataOf(frame)) hit = lookUp(data->accel, qmsg);
    if (!hit)
      if (auto w = Process::get().window(frame))
        if (auto it = gQueueTables.find(w->queue->hmq); it != gQueueTables.end()) hit = lookUp(it->second, qmsg);
  }
  if (!hit) hit = systemKey(frame, qmsg);
  if (!hit) return false;
  QMSG cmd = commandFor(*hit, frame, qmsg);
  // The command of a disabled menu item cannot be given by its key either;
  // the key is used up all the same.
  if (cmd.msg == WM_COMMAND && commandDisabled(frame, hit->cmd)) return true;
  if (cmd.msg == WM_SYSCOMMAND && commandDisabled(frame, hit->cmd, FID_SYSMENU)) return true;
  // System commands are the frame's; the program's own commands go to its client.
  HWND to = cmd.msg == WM_SYSCOMMAND ? frame : commandTarget(frame);
  return WinPostMsg(to, cmd.msg, cmd.mp1, cmd.mp2);
}

void swallowRelease(std::uint8_t scan) {
  std::lock_guard lock(gMutex);
  gUsedKeys.insert(scan);
}

bool translateFrameKeys(const QMSG& qmsg) {
  if (qmsg.msg != WM_CHAR) return false;
  USHORT flags = SHORT1FROMMP(qmsg.mp1);
  std::uint8_t scan = CHAR4FROMMP(qmsg.mp1);
  USHORT vk = (flags & KC_VIRTUALKEY) ? SHORT2FROMMP(qmsg.mp2) : 0;
  bool up = flags & KC_KEYUP;
  if (up && !isModifierKey(vk)) {
    std::lock_guard lock(gMutex);
    if (gUsedKeys.erase(scan)) return true;
  }
  HWND frame = frameOf(qmsg.hwnd);
  bool used = frame && (sizingKey(frame, qmsg) || (!up && !menuActive(frame) && accelKey(frame, qmsg)) ||
                        menuKey(frame, qmsg));
  if (!up && !isModifierKey(vk)) {
    // A press that passes through makes the key's next release its own, even
    // when an earlier release went to another program.
    std::lock_guard lock(gMutex);
    if (used) gUsedKeys.insert(scan);
    else gUsedKeys.erase(scan);
  }
  return used;
}

}  // namespace velmar::client::ui

using namespace velmar::client;
using namespace velmar::client::ui;

extern "C" {

HACCEL APIENTRY WinCreateAccelTable(HAB, PACCELTABLE pAccelTable) {
  if (!pAccelTable) return 0;
  std::lock_guard lock(gMutex);
  HACCEL h = gNextTable++;
  gTables[h].assign(pAccelTable->aaccel, pAccelTable->aaccel + pAccelTable->cAccel);
  return h;
}

HACCEL APIENTRY WinLoadAccelTable(HAB, HMODULE hmod, ULONG idAccelTable) {
  auto entries = res::loadAccelTable(hmod, idAccelTable);
  if (!entries) return 0;
  std::lock_guard lock(gMutex);
  HACCEL h = gNextTable++;
  auto& table = gTables[h];
  for (const auto& e : *entries) table.push_back(ACCEL{e.fs, e.key, e.cmd});
  return h;
}

BOOL APIENTRY WinDestroyAccelTable(HACCEL haccel) {
  std::lock_guard lock(gMutex);
  if (!gTables.erase(haccel)) return FALSE;
  std::erase_if(gQueueTables, [haccel](const auto& kv) { return kv.second == haccel; });
  return TRUE;
}

BOOL APIENTRY WinSetAccelTable(HAB, HACCEL haccel, HWND hwndFrame) {
  std::shared_ptr<MsgQueue> q;
  if (!hwndFrame) {
    q = currentQueue();
    if (!q) return FALSE;
  } else if (!Process::get().window(hwndFrame)) {
    return FALSE;  // a table works for this process's own frames only
  }
  std::lock_guard lock(gMutex);
  if (haccel && !gTables.count(haccel)) return FALSE;
  if (q) {
    if (haccel)
      gQueueTables[q->hmq] = haccel;
    else
      gQueueTables.erase(q->hmq);
    return TRUE;
  }
  auto data = frameDataOf(hwndFrame);
  if (!data) return FALSE;
  data->accel = haccel;
  return TRUE;
}

HACCEL APIENTRY WinQueryAccelTable(HAB, HWND hwndFrame) {
  std::lock_guard lock(gMutex);
  if (!hwndFrame) {
    auto q = currentQueue();
    if (!q) return 0;
    auto it = gQueueTables.find(q->hmq);
    return it == gQueueTables.end() ? 0 : it->second;
  }
  // A table destroyed since it was set is no frame's any more.
  auto data = frameDataOf(hwndFrame);
  return data && gTables.count(data->accel) ? data->accel : 0;
}

BOOL APIENTRY WinTranslateAccel(HAB, HWND hwnd, HACCEL haccel, PQMSG pqmsg) {
  if (!pqmsg || pqmsg->msg != WM_CHAR) return FALSE;
  std::lock_guard lock(gMutex);
  auto hit = lookUp(haccel, *pqmsg);
  if (!hit) return FALSE;
  *pqmsg = commandFor(*hit, hwnd, *pqmsg);
  return TRUE;
}

}  // extern "C"
