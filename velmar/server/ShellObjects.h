// The desktop shell's objects: folders and program objects, each in a
// location (the desktop or a folder), made and changed by WinCreateObject and
// kept in a file of the prefix, so that they outlive the desktop. The
// desktop server owns them; the shell program only shows and opens them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/Protocol.h"

namespace velmar::server {

inline constexpr std::string_view kFolderClass = "DKFolder";
inline constexpr std::string_view kProgramClass = "DKProgram";
inline constexpr std::string_view kDesktopLocation = "<DK_DESKTOP>";

// Creation flags of WinCreateObject.
inline constexpr std::uint32_t kFailIfExists = 0;
inline constexpr std::uint32_t kReplaceIfExists = 1;
inline constexpr std::uint32_t kUpdateIfExists = 2;

// Bounds of what the shell takes: a setup string as long as a page, a value
// as long as a path, a title as long as a window text.
inline constexpr std::size_t kMaxSetupLength = 4096;
inline constexpr std::size_t kMaxValueLength = 259;
inline constexpr std::size_t kMaxTitleLength = 255;
inline constexpr std::size_t kMaxObjectIdLength = 64;
inline constexpr std::size_t kMaxObjects = 4096;

// Return codes of the shell (the base system's numbers).
inline constexpr std::uint32_t kObjectOk = 0;
inline constexpr std::uint32_t kObjectNotFound = 2;       // no such location
inline constexpr std::uint32_t kObjectRefused = 5;        // the shell is set to refuse the class
inline constexpr std::uint32_t kObjectTooMany = 8;
inline constexpr std::uint32_t kObjectWriteFault = 29;    // the objects could not be kept
inline constexpr std::uint32_t kObjectBadSetup = 87;      // class, title, flags or setup string not valid
inline constexpr std::uint32_t kObjectExists = 183;

using SetupFields = std::vector<std::pair<std::string, std::string>>;

// Takes "KEY=VALUE;KEY=VALUE;" apart (the last ";" may be left out). Keys
// are matched without regard to case and come back in upper case; only the
// keys the class knows are taken, each once; values are bounded and hold no
// control characters. Returns 0 or kObjectBadSetup.
std::uint32_t parseSetupString(std::string_view setup, std::string_view className, SetupFields& out);

class ShellObjects {
 public:
  // An empty file keeps the objects in memory only.
  explicit ShellObjects(std::filesystem::path file = {});

  // Reads the kept objects. A damaged file is kept beside as FILE.damaged
  // and the objects that could be read are used; the result says what was
  // wrong (empty when nothing was).
  std::string load();

  // WinCreateObject: creates, replaces or updates an object. On success
  // `handle` is the object's handle, and `changed` (when given) says whether
  // the objects are other than before.
  std::uint32_t create(const protocol::CreateObject& req, std::uint32_t& handle, bool* changed = nullptr);

  // WinDestroyObject: removes the object and, for a folder, everything that
  // lies in it, and keeps the rest. kObjectNotFound for no such object;
  // kObjectWriteFault (and nothing removed) when the rest cannot be kept.
  std::uint32_t destroy(std::uint32_t handle);

  // Classes the shell refuses to create (a test switch of the desktop).
  void refuse(std::string className) { refused_.insert(std::move(className)); }

  const std::vector<protocol::ObjectInfo>& all() const { return objects_; }
  const protocol::ObjectInfo* find(std::uint32_t handle) const;
  // By object id, else by title (the first in creation order); without
  // regard to case.
  const protocol::ObjectInfo* findByName(std::string_view titleOrId) const;

 private:
  protocol::ObjectInfo* existing(const protocol::CreateObject& req, const std::string& objectId);
  bool locationExists(const std::string& location) const;
  bool wouldLieInItself(const protocol::ObjectInfo& folder, const std::string& location) const;
  bool save() const;

  std::filesystem::path file_;
  std::vector<protocol::ObjectInfo> objects_;
  std::set<std::string> refused_;
  std::uint32_t nextHandle_ = 0x30001;
};

// The text the objects are kept in, and back (exposed for tests).
std::string formatObjects(const std::vector<protocol::ObjectInfo>& objects);
// Reads a kept text; `error` names the first bad line ("LINE: what").
std::vector<protocol::ObjectInfo> parseObjects(std::string_view text, std::string& error);

}  // namespace velmar::server
