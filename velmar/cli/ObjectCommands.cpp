// velmar objects: the shell's objects as a tree, every setup field shown;
// velmar open TITLE|OBJECTID: opens one as a double-click on its icon would
// (a folder opens its window, a program starts).
#include <cctype>
#include <functional>

#include "cli/Command.h"
#include "velmar.h"

using namespace velmar;
using namespace velmar::protocol;

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool sameName(std::string_view a, std::string_view b) { return upper(a) == upper(b); }

// Depth first from the desktop: each folder is followed by what lies in it.
void writeTree(JsonWriter& j, const std::vector<ObjectInfo>& all, const std::string& location, std::uint32_t folder,
               int depth) {
  if (depth > 64) return;
  for (const ObjectInfo& o : all) {
    if (!sameName(o.location, location)) continue;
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

int cmdObjects(const cli::Args& args) {
  if (!args.empty()) return cli::usage("usage: velmar objects");
  client::Connection* c = cli::desktopOrStart();
  if (!c) return cli::kNotFound;
  auto all = allObjects(*c);
  if (!all) return cli::fail("the desktop did not answer");
  JsonWriter j;
  j.beginArray();
  writeTree(j, *all, "<DK_DESKTOP>", 0, 0);
  j.endArray();
  cli::print(j);
  return cli::kOk;
}

int cmdOpen(const cli::Args& args) {
  if (args.size() != 1) return cli::usage("usage: velmar open TITLE|OBJECTID");
  client::Connection* c = cli::desktopOrStart();
  if (!c) return cli::kNotFound;
  auto all = allObjects(*c);
  if (!all) return cli::fail("the desktop did not answer");
  // An object id names one object; a title, the first object that has it.
  const ObjectInfo* found = nullptr;
  for (const ObjectInfo& o : *all)
    if (!found && !o.objectId.empty() && sameName(o.objectId, args[0])) found = &o;
  for (const ObjectInfo& o : *all)
    if (!found && sameName(o.title, args[0])) found = &o;
  if (!found) return cli::fail("no object titled or with the id " + args[0]);
  auto rep = c->call(OpenObject{found->handle});
  if (!rep) return cli::fail("the desktop did not answer");
  if (rep->rc) return cli::fail("the desktop's shell is not running");
  cli::print(JsonWriter()
                 .beginObject()
                 .member("opened", found->handle)
                 .member("class", std::string_view(found->className))
                 .member("title", std::string_view(found->title))
                 .endObject());
  return cli::kOk;
}

const cli::Register objectsCommand{"objects", cmdObjects};
const cli::Register openCommand{"open", cmdOpen};

}  // namespace
