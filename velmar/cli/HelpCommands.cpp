// velmar help [--all]: the help windows on the desktop, with the panel each
// shows. A help window is a frame owned by its help instance, with a client
// of class "#HelpPanel" whose id is the panel's and whose text its title.
// Hidden help windows are listed only with --all.
#include "cli/Command.h"
#include "velmar.h"

using namespace velmar;
using namespace velmar::protocol;

namespace {

int cmdHelp(const cli::Args& args) {
  bool all = false;
  for (const auto& a : args) {
    if (a != "--all") return cli::usage("usage: velmar help [--all]");
    all = true;
  }
  client::Connection* c = cli::desktopOrStart();
  if (!c) return cli::kNotFound;
  auto top = c->call(ListWindows{HWND_DESKTOP});
  if (!top) return cli::fail("the desktop did not answer");
  JsonWriter j;
  j.beginArray();
  for (const WindowInfo& frame : top->windows) {
    if (frame.className != "#1" || !frame.owner) continue;
    if (!all && !(frame.style & WS_VISIBLE)) continue;
    auto owner = c->call(QueryWindowInfo{frame.owner});
    if (!owner || owner->rc || owner->info.className != "#HelpInstance") continue;
    auto children = c->call(ListWindows{frame.hwnd});
    if (!children) continue;
    for (const WindowInfo& panel : children->windows) {
      if (panel.className != "#HelpPanel") continue;
      j.beginObject()
          .member("hwnd", frame.hwnd)
          .member("panel", panel.id)
          .member("title", std::string_view(panel.text))
          .member("instance", frame.owner)
          .member("windowTitle", std::string_view(frame.text))
          .member("pid", frame.pid)
          .member("visible", (frame.style & WS_VISIBLE) != 0)
          .member("active", frame.active != 0)
          .endObject();
    }
  }
  j.endArray();
  cli::print(j);
  return cli::kOk;
}

const cli::Register registered{"help", cmdHelp};

}  // namespace
