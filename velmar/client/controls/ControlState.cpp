// The one record of a control's state: the library fills in what every
// window has, the control the rest, each time it is asked, in the control's
// own thread. The desktop's question arrives as a sent kDescribeControl.
#include <cstring>

#include "client/connection/Connection.h"
#include "client/connection/DesktopView.h"
#include "client/controls/Controls.h"
#include "client/windows/Messages.h"
#include "client/windows/Process.h"

using namespace velmar::protocol;

namespace velmar::client {

namespace {

// The names tools show for the standard classes.
std::string friendlyName(const std::string& cls) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"#1", "frame"},      {"#2", "combobox"},  {"#3", "button"}, {"#4", "menu"},      {"#5", "static"},
      {"#6", "entryfield"}, {"#7", "listbox"},   {"#8", "scrollbar"}, {"#9", "titlebar"}, {"#10", "mle"}};
  for (auto [atom, name] : kNames)
    if (cls == atom) return name;
  return cls;
}

ControlInfo infoOf(const controls::ControlState& s) {
  ControlInfo i;
  i.isControl = 1;
  i.cls = s.cls;
  i.kind = s.kind;
  i.id = s.id;
  i.style = s.style;
  i.text = s.text;
  i.enabled = s.enabled;
  i.visible = s.visible;
  i.focus = s.focus;
  i.isDefault = s.isDefault;
  i.checked = s.checked;
  i.hilited = s.hilited;
  i.x = s.rect.xLeft;
  i.y = s.rect.yBottom;
  i.cx = s.rect.xRight - s.rect.xLeft;
  i.cy = s.rect.yTop - s.rect.yBottom;
  i.items = s.items;
  i.selection = s.selection;
  i.topItem = s.topItem;
  i.textLimit = s.textLimit;
  i.firstChar = s.firstChar;
  i.selStart = s.selStart;
  i.selEnd = s.selEnd;
  i.scrollPos = s.scrollPos;
  i.scrollMin = s.scrollMin;
  i.scrollMax = s.scrollMax;
  i.owner = s.owner;
  i.modal = s.modal;
  return i;
}

}  // namespace

namespace controls {

bool describeControl(HWND hwnd, ControlState& out) {
  auto w = Process::get().window(hwnd);
  Connection* c = desktop();
  if (!w || !c) return false;
  auto known = DesktopView::get()->info(hwnd);
  if (!known) return false;
  const WindowInfo& info = *known;
  out = ControlState{};
  out.cls = friendlyName(w->className);
  out.id = w->id;
  out.style = info.style;
  out.enabled = !(info.style & WS_DISABLED);
  out.visible = (info.style & WS_VISIBLE) != 0;
  out.rect = {info.x, info.y, info.x + info.cx, info.y + info.cy};
  if (auto active = c->call(QueryActive{})) out.focus = active->focus == hwnd;
  char text[1024];
  WinQueryWindowText(hwnd, sizeof text, text);
  out.text = text;
  return callWindowProc(w, kDescribeControl, &out, nullptr) != nullptr;
}

}  // namespace controls

// The desktop's question, answered from the window's own thread.
void answerDescribe(HWND hwnd, std::uint64_t token) {
  controls::ControlState state;
  ControlInfo info;
  if (controls::describeControl(hwnd, state)) info = infoOf(state);
  if (Connection* c = Connection::existing()) c->post(ControlDescribed{token, info});
}

}  // namespace velmar::client
