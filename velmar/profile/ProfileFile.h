// One profile file: records of bytes keyed by application and key name,
// kept in an SQLite database so that every write is atomic and several
// processes can read and write one file at the same time.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"

struct sqlite3;

namespace velmar::profile {

class ProfileFile {
 public:
  // Nothing is touched on disk until the first write creates the file.
  explicit ProfileFile(std::filesystem::path hostPath);
  ~ProfileFile();
  ProfileFile(const ProfileFile&) = delete;
  ProfileFile& operator=(const ProfileFile&) = delete;

  const std::filesystem::path& hostPath() const { return path_; }

  // A record's bytes; nullopt when it is not there (also when the file does
  // not exist yet). An Error when the file is damaged or not a profile.
  velmar::Result<std::optional<std::string>> read(std::string_view app, std::string_view key);
  // Application names, or the key names of one application, in the order
  // they were first written. Empty when there are none.
  velmar::Result<std::vector<std::string>> applications();
  velmar::Result<std::vector<std::string>> keys(std::string_view app);

  // Each write is one transaction. A file found damaged or foreign is first
  // set aside (renamed next to itself) and the write goes to a fresh file.
  velmar::Result<void> write(std::string_view app, std::string_view key, std::string_view data);
  velmar::Result<void> removeKey(std::string_view app, std::string_view key);
  velmar::Result<void> removeApplication(std::string_view app);

  // Several records of one application stored as one transaction: a reader,
  // or a program killed half-way, sees all of them or none.
  struct Record {
    std::string_view key;
    std::string_view data;
  };
  velmar::Result<void> writeSet(std::string_view app, std::span<const Record> records);

  // Where the last damaged file was set aside by this object, if ever.
  std::optional<std::filesystem::path> setAsidePath() const;

 private:
  struct Connection;
  enum class Shape { Missing, Empty, Profile, Foreign, Damaged, Newer };
  enum class WriteKind { Put, RemoveKey, RemoveApp };
  struct Edit {
    WriteKind kind;
    std::string_view app, key, data;
  };

  velmar::Result<void> refresh();
  Shape examine();
  velmar::Result<void> writeOnce(std::span<const Edit> edits, bool& damaged);
  velmar::Result<void> modify(std::span<const Edit> edits);
  velmar::Result<void> setAside();
  velmar::Error unreadable() const;

  std::filesystem::path path_;
  mutable std::mutex mutex_;
  std::unique_ptr<Connection> db_;
  Shape shape_ = Shape::Missing;
  std::optional<std::filesystem::path> setAside_;
};

// Magic number in the database header that marks a file as a profile.
inline constexpr int kProfileApplicationId = 0x56505246;  // "VPRF"
inline constexpr int kProfileFormatVersion = 1;

}  // namespace velmar::profile
