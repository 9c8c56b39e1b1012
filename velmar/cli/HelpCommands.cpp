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
  bool all = !args.empty();
  client::Connection* c = cli::desktop();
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

const cli::Register registered{{
    .name = "help",
    .run = cmdHelp,
    .usage = "[--all] | COMMAND",
    .summary = "The open help windows with their panel ids and titles (--all: hidden ones too). "
               "With the name of a command: that command's usage and examples.",
    .examples = {"velmar help", "velmar help --all", "velmar help key"},
    .options = {{"--all", false}},
}};

}  // namespace
