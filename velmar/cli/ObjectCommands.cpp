// velmar objects: the shell's objects as a tree, every setup field shown;
// velmar open TITLE|OBJECTID: opens one as a double-click on its icon would
// (a folder opens its window, a program starts).
#include <cctype>
#include <chrono>
#include <thread>

#include "cli/Command.h"
#include "protocol/ObjectNames.h"
#include "velmar.h"

using namespace velmar;
using namespace velmar::protocol;

namespace {

// Depth first from the desktop: each folder is followed by what lies in it.
void writeTree(JsonWriter& j, const std::vector<ObjectInfo>& all, const std::string& location, std::uint32_t folder,
               int depth) {
  if (depth > 64) return;
  for (const ObjectInfo& o : all) {
    if (!sameObjectName(o.location, location)) continue;
    j.beginObject()
        .member("handle", o.handle)
        .member("class", std::string_view(o.className))
        .member("title", std::string_view(o.title))
        .member("location", std::string_view(o.location))
        .member("folder", folder)
        .member("depth", depth)
        .member("OBJECTID", std::string_view(o.objectId))
        .member("ICONFILE", std::string_view(o.iconFile))
        .member("ICONNFILE", std::string_view(o.iconNFile))
        .member("EXENAME", std::string_view(o.exeName))
        .member("PARAMETERS", std::string_view(o.parameters))
        .member("STARTUPDIR", std::string_view(o.startupDir))
        .endObject();
    if (o.className == "DKFolder" && !o.objectId.empty()) writeTree(j, all, o.objectId, o.handle, depth + 1);
  }
}

std::optional<std::vector<ObjectInfo>> allObjects(client::Connection& c) {
  auto rep = c.call(QueryObjects{});
  if (!rep) return std::nullopt;
  return rep->objects;
}

// `velmar objects delete NAME`: as WinDestroyObject, a folder with what is in it.
int deleteObject(client::Connection& c, const std::vector<ObjectInfo>& all, const std::string& name) {
  const ObjectInfo* found = findObjectByName(all, name);
  if (!found) return cli::fail("no object " + name + " (neither a title nor an object id)");
  const ObjectInfo o = *found;
  std::size_t before = all.size();
  auto rep = c.call(DestroyObject{o.handle});
  if (!rep) return cli::fail("the desktop did not answer");
  if (rep->rc) return cli::fail("the shell could not delete " + name + " (" + std::to_string(rep->rc) + ")");
  auto after = allObjects(c);
  JsonWriter j;
  j.beginObject()
      .member("deleted", o.handle)
      .member("class", std::string_view(o.className))
      .member("title", std::string_view(o.title))
      .member("objects", static_cast<std::int64_t>(before - (after ? after->size() : before)))
      .endObject();
  return cli::succeed(j);
}

int cmdObjects(const cli::Args& args) {
  if (!args.empty() && (args[0] != "delete" || args.size() != 2))
    return cli::usage(args[0] == "delete" ? "delete takes one TITLE or OBJECTID" : "unknown action " + args[0]);
  client::Connection* c = cli::desktop();
  if (!c) return cli::kNotFound;
  auto all = allObjects(*c);
  if (!all) return cli::fail("the desktop did not answer");
  if (!args.empty()) return deleteObject(*c, *all, args[1]);
  JsonWriter j;
  j.beginArray();
  writeTree(j, *all, "<DK_DESKTOP>", 0, 0);
  return cli::succeed(j.endArray());
}

// The shell opens a folder's window in its own time; the command returns
// once it is the active window, as a person sees it after the double-click.
std::uint32_t waitForFolderWindow(client::Connection& c, const std::string& title) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    auto rep = c.call(ListWindows{HWND_DESKTOP});
    if (!rep) return 0;
    for (const WindowInfo& w : rep->windows)
      if (w.text == title && w.active && (w.style & WS_VISIBLE)) return w.hwnd;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}

int cmdOpen(const cli::Args& args) {
  client::Connection* c = cli::desktop();
  if (!c) return cli::kNotFound;
  auto all = allObjects(*c);
  if (!all) return cli::fail("the desktop did not answer");
  const ObjectInfo* found = findObjectByName(*all, args[0]);
  if (!found) return cli::fail("no object " + args[0] + " (neither a title nor an object id)");
  const ObjectInfo o = *found;
  auto rep = c->call(OpenObject{o.handle});
  if (!rep) return cli::fail("the desktop did not answer");
  if (rep->rc == ERROR_INVALID_HANDLE) return cli::fail("no object " + args[0] + " (it went away)");
  if (rep->rc) return cli::fail("the desktop's shell is not running");
  JsonWriter j;
  j.beginObject()
      .member("opened", o.handle)
      .member("class", std::string_view(o.className))
      .member("title", std::string_view(o.title))
      .member("OBJECTID", std::string_view(o.objectId));
  if (o.className == "DKFolder") {
    std::uint32_t window = waitForFolderWindow(*c, o.title);
    if (!window) return cli::fail("the shell did not open the window of " + o.title + " within 5 seconds");
    j.member("window", window);
  } else {
    // The shell starts the program; its window comes when the program
    // makes one (velmar wait window titled ... exists).
    j.member("EXENAME", std::string_view(o.exeName))
        .member("PARAMETERS", std::string_view(o.parameters))
        .member("STARTUPDIR", std::string_view(o.startupDir));
  }
  return cli::succeed(j.endObject());
}

const cli::Register registered[] = {
    {{.name = "objects",
      .run = cmdObjects,
      .usage = "[delete TITLE|OBJECTID]",
      .summary = "The shell's objects as a tree, each folder followed by what lies in it (with its depth and "
                 "folder): handle, class, title, location and every setup field (OBJECTID, ICONFILE, "
                 "ICONNFILE, EXENAME, PARAMETERS, STARTUPDIR). With delete, deletes one object, named by its "
                 "object id or title, as WinDestroyObject does: a folder goes with everything in it.",
      .examples = {"velmar objects", "velmar objects delete 'Zorvank/2 README'", "velmar objects delete '<zorvfolder>'"},
      .maxArgs = 2}},
    {{.name = "open",
      .run = cmdOpen,
      .usage = "TITLE|OBJECTID",
      .summary = "Opens an object as a double-click on its icon would: a folder opens its window (the command "
                 "returns once it is shown and active), a program is started by the shell with its "
                 "PARAMETERS in its STARTUPDIR. An object id names one object, a title the first that has it "
                 "(case does not matter). Prints what it opened.",
      .examples = {"velmar open '<zorvfolder>'", "velmar open 'Zorvank/2 README'"},
      .minArgs = 1,
      .maxArgs = 1,
      .actsAsPerson = true}},
};

}  // namespace
