#include "server/ShellObjects.h"

#include "protocol/ObjectNames.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace velmar::server {

using protocol::CreateObject;
using protocol::ObjectInfo;

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  // toupper() is undefined for negative values, which a plain char above 0x7F can be, hence the
  // cast.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool sameName(std::string_view a, std::string_view b) { return upper(a) == upper(b); }

// Bytes from 0x80 up pass, so titles and paths may hold non-ASCII text. A line feed must not: it
// would split a field of the kept file in two.
bool hasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// An object id: "<NAME>" with no brackets, ";" or "=" inside.
bool validObjectId(std::string_view id) {
  // Three is the shortest, as in "<A>"; the length limit counts the brackets too.
  if (id.size() < 3 || id.size() > kMaxObjectIdLength || id.front() != '<' || id.back() != '>') return false;
  std::string_view inner = id.substr(1, id.size() - 2);
  return inner.find_first_of("<>;=") == std::string_view::npos && !hasControl(inner);
}

// The keys are in upper case because parseSetupString() raises a key before it looks here. A class
// that is neither folder nor program gets an empty list, so any field is refused for it.
const std::vector<std::string_view>& keysOf(std::string_view className) {
  static const std::vector<std::string_view> folder{"OBJECTID", "ICONFILE", "ICONNFILE"};
  static const std::vector<std::string_view> program{"OBJECTID", "ICONFILE", "EXENAME", "PARAMETERS", "STARTUPDIR"};
  static const std::vector<std::string_view> none;
  if (className == kFolderClass) return folder;
  if (className == kProgramClass) return program;
  return none;
}

// Expects the key in upper case. Apart from OBJECTID and ICONNFILE a value may be empty, which
// lets an update clear a field with "PARAMETERS=".
bool validValue(const std::string& key, std::string_view value) {
  if (hasControl(value)) return false;
  if (key == "OBJECTID") return validObjectId(value);
  if (key == "ICONNFILE") {
    // The open folder's icon: its index (always 1) and the file.
    return value.size() >= 2 && value.substr(0, 2) == "1," && value.size() - 2 <= kMaxValueLength;
  }
  return value.size() <= kMaxValueLength;
}

void setField(ObjectInfo& o, const std::string& key, const std::string& value) {
  if (key == "OBJECTID") o.objectId = value;
  else if (key == "ICONFILE") o.iconFile = value;
  else if (key == "ICONNFILE") o.iconNFile = value;
  else if (key == "EXENAME") o.exeName = value;
  else if (key == "PARAMETERS") o.parameters = value;
  else if (key == "STARTUPDIR") o.startupDir = value;
}

// ---- the kept text: one block per object, a field per line ------------------

// Values hold no control characters (the setup string's rules), so a
// field's value is the rest of its line as it stands.
struct FieldSlot {
  const char* name;
  std::string ObjectInfo::*member;
};
// A field left out here would be neither written nor compared, so an update touching nothing else
// would pass for no change and be lost. The handle is treated apart, as it opens the block.
constexpr FieldSlot kFields[] = {
    {"class", &ObjectInfo::className},    {"title", &ObjectInfo::title},
    {"location", &ObjectInfo::location},  {"OBJECTID", &ObjectInfo::objectId},
    {"ICONFILE", &ObjectInfo::iconFile},  {"ICONNFILE", &ObjectInfo::iconNFile},
    {"EXENAME", &ObjectInfo::exeName},    {"PARAMETERS", &ObjectInfo::parameters},
    {"STARTUPDIR", &ObjectInfo::startupDir},
};

bool sameObject(const ObjectInfo& a, const ObjectInfo& b) {
  return a.handle == b.handle &&
         std::all_of(std::begin(kFields), std::end(kFields), [&](const FieldSlot& f) { return a.*f.member == b.*f.member; });
}

}  // namespace

// Pieces are parted by ";" and split at their first "=", so a value may hold "=" but never ";". An
// empty string is valid and gives no fields; an empty piece, as in ";;", is refused. After a
// failure `out` may still hold the pieces read before it.
std::uint32_t parseSetupString(std::string_view setup, std::string_view className, SetupFields& out) {
  out.clear();
  if (setup.size() > kMaxSetupLength) return kObjectBadSetup;
  const auto& keys = keysOf(className);
  std::size_t at = 0;
  while (at < setup.size()) {
    std::size_t end = setup.find(';', at);
    if (end == std::string_view::npos) end = setup.size();
    std::string_view piece = setup.substr(at, end - at);
    // One closing ";" is accepted: in "EXENAME=A;" it stands at 9, `at` becomes 10, the length,
    // and the loop ends without an empty piece.
    at = end + 1;
    std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos || eq == 0) return kObjectBadSetup;
    std::string key = upper(piece.substr(0, eq));
    std::string value(piece.substr(eq + 1));
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) return kObjectBadSetup;
    // Compared after raising the case, so "iconfile=a;ICONFILE=b" counts as a repeat.
    bool again = std::any_of(out.begin(), out.end(), [&](const auto& kv) { return kv.first == key; });
    if (again || !validValue(key, value)) return kObjectBadSetup;
    out.emplace_back(std::move(key), std::move(value));
  }
  return kObjectOk;
}

std::string formatObjects(const std::vector<ObjectInfo>& objects) {
  std::ostringstream out;
  out << "# The desktop shell's objects, kept by the desktop: one block per object.\n";
  for (const ObjectInfo& o : objects) {
    out << "object " << o.handle << "\n";
    // Empty fields are written too, as the name and a blank; the parser reads an empty value back.
    for (const FieldSlot& f : kFields) out << f.name << " " << o.*f.member << "\n";
    out << "end\n";
  }
  return out.str();
}

// Reads on after a fault, so one bad block does not cost the others. `error` should come in empty,
// as just the first fault is kept, with its line number.
std::vector<ObjectInfo> parseObjects(std::string_view text, std::string& error) {
  std::vector<ObjectInfo> out;
  std::optional<ObjectInfo> current;
  int lineNo = 0;
  auto bad = [&](const std::string& what) {
    if (error.empty()) error = std::to_string(lineNo) + ": " + what;
  };
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++lineNo;
    if (line.empty() || line.front() == '#') continue;
    std::size_t sp = line.find(' ');
    std::string_view name = line.substr(0, sp);
    // Copied into a string because strtoul() needs a terminated text. A line without a blank, such
    // as "end", has an empty value.
    std::string value = sp == std::string_view::npos ? std::string() : std::string(line.substr(sp + 1));
    if (name == "object") {
      // The unfinished block is dropped, not merged with the new one.
      if (current) bad("an object without its end");
      current = ObjectInfo{};
      char* stop = nullptr;
      unsigned long h = std::strtoul(value.c_str(), &stop, 10);
      // Refuses trailing text ("12x"), zero, which create() hands back for failure, and numbers
      // that do not fit 32 bits where long is wider.
      if (value.empty() || *stop || h == 0 || h > 0xFFFFFFFFul) {
        bad("not an object handle: " + value);
        current.reset();
        continue;
      }
      current->handle = static_cast<std::uint32_t>(h);
      continue;
    }
    if (!current) {
      bad("a field outside an object");
      continue;
    }
    if (name == "end") {
      bool known = current->className == kFolderClass || current->className == kProgramClass;
      // Of two blocks with one handle the first stays.
      bool unique = std::none_of(out.begin(), out.end(), [&](const ObjectInfo& o) { return o.handle == current->handle; });
      if (known && unique && !current->location.empty()) out.push_back(*current);
      else bad("an object that is not whole");
      current.reset();
      continue;
    }
    auto slot = std::find_if(std::begin(kFields), std::end(kFields), [&](const FieldSlot& f) { return name == f.name; });
    if (slot == std::end(kFields)) {
      // Only the line is skipped; the object is still kept if the rest of it is whole.
      bad("unknown field " + std::string(name));
      continue;
    }
    (*current).*(slot->member) = value;
  }
  if (current) bad("the last object has no end");
  return out;
}

ShellObjects::ShellObjects(std::filesystem::path file) : file_(std::move(file)) {}

// A file that cannot be opened means an empty list, not an error. The returned text is empty when
// all went well, else the first fault; the objects that could be read are in the list either way.
std::string ShellObjects::load() {
  objects_.clear();
  if (file_.empty()) return {};
  std::ifstream in(file_, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  std::string error;
  objects_ = parseObjects(text.str(), error);
  if (!error.empty()) {
    std::error_code ec;
    // The next save writes only the objects that were understood, so the damaged file is copied
    // aside first, replacing an earlier copy. A failed copy does not stop the load.
    std::filesystem::copy_file(file_, file_.string() + ".damaged", std::filesystem::copy_options::overwrite_existing,
                               ec);
  }
  // With handles 3 and 7 in the file the next one is at least 8, so a new object does not take a
  // handle already in the list.
  for (const ObjectInfo& o : objects_) nextHandle_ = std::max(nextHandle_, o.handle + 1);
  return error;
}

bool ShellObjects::save() const {
  if (file_.empty()) return true;
  std::error_code ec;
  // The result is not looked at: without the directory the open below fails.
  std::filesystem::create_directories(file_.parent_path(), ec);
  // Beside the real file, because rename() replaces a file in one step only within a file system.
  std::string tmp = file_.string() + ".new";
  std::string text = formatObjects(objects_);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // A short write counts as failure. The data is forced to disk before the rename, so the file's
  // name does not come to stand for contents not yet written.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  // close() stands first so that it runs even after a failed write; the other way round the
  // descriptor would leak.
  ok = ::close(fd) == 0 && ok;
  // Replaced whole, so that a desktop that dies while writing keeps the old objects.
  if (!ok || ::rename(tmp.c_str(), file_.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

// The pointer leads into the list and holds only until the next create() or load().
const ObjectInfo* ShellObjects::find(std::uint32_t handle) const {
  auto it = std::find_if(objects_.begin(), objects_.end(), [&](const ObjectInfo& o) { return o.handle == handle; });
  return it == objects_.end() ? nullptr : &*it;
}

const ObjectInfo* ShellObjects::findByName(std::string_view name) const {
  return protocol::findObjectByName(objects_, name);
}

// The object a create means: the one with the same object id; without an id,
// the one of the same class and title in the same place, so that creating
// the same program twice does not give the user two icons.
ObjectInfo* ShellObjects::existing(const CreateObject& req, const std::string& objectId) {
  for (ObjectInfo& o : objects_) {
    if (!objectId.empty()) {
      if (sameName(o.objectId, objectId)) return &o;
      // With an id given, class and title play no part: an object of the same title under another
      // id is a different one.
      continue;
    }
    if (o.objectId.empty() && o.className == req.className && o.title == req.title &&
        sameName(o.location, req.location))
      return &o;
  }
  return nullptr;
}

// A folder without an object id cannot hold anything, as a location is named by id.
bool ShellObjects::locationExists(const std::string& location) const {
  if (sameName(location, kDesktopLocation)) return true;
  return std::any_of(objects_.begin(), objects_.end(), [&](const ObjectInfo& o) {
    return o.className == kFolderClass && !o.objectId.empty() && sameName(o.objectId, location);
  });
}

// Whether putting `folder` at `location` would put it inside itself.
bool ShellObjects::wouldLieInItself(const ObjectInfo& folder, const std::string& location) const {
  if (folder.objectId.empty()) return false;
  std::string at = location;
  // A chain without a loop passes each object at most once, so a longer walk means the kept
  // locations already form a circle, and the move is refused. Example: B lies in A, and A is to go
  // into B; the walk starts at B, steps to B's location A and finds the folder itself.
  for (std::size_t steps = 0; steps <= objects_.size(); ++steps) {
    if (sameName(at, folder.objectId)) return true;
    if (sameName(at, kDesktopLocation)) return false;
    auto parent = std::find_if(objects_.begin(), objects_.end(),
                               [&](const ObjectInfo& o) { return !o.objectId.empty() && sameName(o.objectId, at); });
    if (parent == objects_.end()) return false;
    at = parent->location;
  }
  return true;
}

// On every failure `handle` stays 0 and the list is as before. `changed` may be null; it turns
// true only when something was saved.
std::uint32_t ShellObjects::create(const CreateObject& req, std::uint32_t& handle, bool* changed) {
  handle = 0;
  if (changed) *changed = false;
  if (req.className != kFolderClass && req.className != kProgramClass) return kObjectBadSetup;
  if (req.title.empty() || req.title.size() > kMaxTitleLength || hasControl(req.title)) return kObjectBadSetup;
  if (req.flags > kUpdateIfExists) return kObjectBadSetup;
  if (refused_.count(req.className)) return kObjectRefused;
  SetupFields fields;
  if (std::uint32_t rc = parseSetupString(req.setup, req.className, fields)) return rc;
  // The desktop is stored in one spelling; other locations keep the caller's, so they are compared
  // without regard to case.
  std::string location = sameName(req.location, kDesktopLocation) ? std::string(kDesktopLocation) : req.location;
  if (!locationExists(location)) return kObjectNotFound;
  std::string objectId;
  for (const auto& [k, v] : fields)
    if (k == "OBJECTID") objectId = v;

  std::vector<ObjectInfo> before = objects_;
  ObjectInfo* found = existing(req, objectId);
  if (found && req.flags == kFailIfExists) return kObjectExists;
  // An id can belong to an object of the other class, whose fields would not fit.
  if (found && found->className != req.className) return kObjectBadSetup;
  ObjectInfo candidate;
  // An update starts from the old object, so fields the setup string leaves out survive; otherwise
  // they end up empty. With ICONFILE "A.ICO" kept and a setup of "EXENAME=B.EXE", only an update
  // still has the icon.
  if (found && req.flags == kUpdateIfExists) candidate = *found;
  candidate.className = req.className;
  candidate.title = req.title;
  candidate.location = location;
  for (const auto& [k, v] : fields) setField(candidate, k, v);
  if (candidate.className == kFolderClass && wouldLieInItself(candidate, location)) return kObjectBadSetup;
  if (found) {
    // The handle outlives an update or a replacement, so a caller that holds it still reaches the
    // object.
    candidate.handle = found->handle;
    // An update that changes nothing leaves the kept file as it is: it holds
    // this object already, and a reinstallation remakes every object it has.
    if (sameObject(*found, candidate)) {
      handle = found->handle;
      return kObjectOk;
    }
    *found = candidate;
  } else {
    if (objects_.size() >= kMaxObjects) return kObjectTooMany;
    // Not taken back when the save fails; that number is then skipped.
    candidate.handle = nextHandle_++;
    objects_.push_back(candidate);
  }
  if (!save()) {
    // Memory must match the file, which still has the old objects. `found` is not to be used after
    // this.
    objects_ = std::move(before);
    return kObjectWriteFault;
  }
  handle = candidate.handle;
  if (changed) *changed = true;
  return kObjectOk;
}

std::uint32_t ShellObjects::destroy(std::uint32_t handle) {
  if (!find(handle)) return kObjectNotFound;
  // What goes: the object, then whatever lies in a folder that goes, found
  // again until nothing more is; a folder without an id holds nothing.
  std::set<std::uint32_t> going{handle};
  for (bool more = true; more;) {
    more = false;
    for (const ObjectInfo& o : objects_) {
      if (going.count(o.handle)) continue;
      bool inside = std::any_of(objects_.begin(), objects_.end(), [&](const ObjectInfo& folder) {
        return going.count(folder.handle) && folder.className == kFolderClass && !folder.objectId.empty() &&
               sameName(o.location, folder.objectId);
      });
      if (inside) more = going.insert(o.handle).second || more;
    }
  }
  std::vector<ObjectInfo> before = objects_;
  std::erase_if(objects_, [&](const ObjectInfo& o) { return going.count(o.handle) != 0; });
  if (!save()) {
    objects_ = std::move(before);
    return kObjectWriteFault;
  }
  return kObjectOk;
}

}  // namespace velmar::server
