/*
 * Keeps a profile's records as rows of one SQLite table and follows the file while other processes
 * create, replace or damage it. Reads and changes take mutex_ and then run refresh, which reopens
 * the connection when the path leads to a different file and lets examine sort the contents into a
 * Shape. Reads treat a missing or empty file as having no records. Changes are turned into Edit
 * values for modify, which creates the file if needed, lets writeOnce apply them in one
 * transaction, and calls setAside for a foreign or damaged file before it tries again.
 */
#include "profile/ProfileFile.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace velmar::profile {

namespace {

// How long SQLite keeps retrying on a file locked by someone else before a call fails as busy.
// Writers that queue behind one another rely on it.
constexpr int kBusyTimeoutMs = 10000;

// The UNIQUE pair is what the upsert in writeOnce conflicts on. The table keeps its implicit
// rowid, which gives the name lists their order.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS profile_record ("
    " app TEXT NOT NULL,"
    " key TEXT NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE (app, key))";

bool isDamageCode(int rc) {
  // Extended codes keep the primary code in the low byte. SQLITE_CORRUPT_INDEX, for example, is
  // 779, and 779 & 0xff is 11, SQLITE_CORRUPT.
  const int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Owns one prepared statement and remembers the first error. After a failure the later binds and
// steps do nothing, so calls can be chained and rc() checked once at the end.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // rc_ also holds the result of the last step, so a row and the end of the rows count as success
  // too.
  bool ok() const { return rc_ == SQLITE_OK || rc_ == SQLITE_ROW || rc_ == SQLITE_DONE; }
  int rc() const { return rc_; }

  // An empty view may have a null pointer, which SQLite would bind as NULL, and app = NULL matches
  // no row. SQLITE_TRANSIENT makes SQLite copy the text, so it need not outlive the call.
  Statement& bindText(int index, std::string_view text) {
    if (ok()) rc_ = sqlite3_bind_text(stmt_, index, text.data() ? text.data() : "", static_cast<int>(text.size()),
                                      SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bindBlob(int index, std::string_view data) {
    // A null pointer would store SQL NULL; an empty record is a zero-length blob.
    if (ok()) rc_ = sqlite3_bind_blob(stmt_, index, data.data() ? data.data() : "", static_cast<int>(data.size()),
                                      SQLITE_TRANSIENT);
    return *this;
  }
  // True while a row is there; rc() tells an error from the end.
  bool step() {
    if (!ok()) return false;
    rc_ = sqlite3_step(stmt_);
    return rc_ == SQLITE_ROW;
  }
  // For statements whose rows do not matter; the first step does the work.
  bool run() {
    step();
    return rc_ == SQLITE_DONE || rc_ == SQLITE_ROW;
  }
  std::string column(int index) const {
    // Serves text and blobs alike. SQLite gives a null pointer for a zero-length blob, which
    // becomes an empty string, and the bytes are copied because the pointer is good only until the
    // next step.
    const void* bytes = sqlite3_column_blob(stmt_, index);
    const int size = sqlite3_column_bytes(stmt_, index);
    return bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size)) : std::string();
  }
  sqlite3_int64 integer(int index) const { return sqlite3_column_int64(stmt_, index); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

int exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// Lets one process at a time set files aside in a folder. The lock is on the folder because the
// profile itself is renamed and replaced meanwhile, and closing the descriptor releases it.
class DirectoryLock {
 public:
  explicit DirectoryLock(const fs::path& dir) : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_;
};

// On failure errno tells the caller why; EEXIST means the name is taken and another may be tried.
bool renameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: a check first, as good as it gets there.
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link also counts as a taken name.
  if (fs::exists(fs::symlink_status(to, ec))) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

struct ProfileFile::Connection {
  sqlite3* db = nullptr;
  // Device and inode identify the file that was opened. refresh compares them with the file now at
  // the path to notice a replacement.
  dev_t dev = 0;
  ino_t ino = 0;
  pid_t pid = 0;

  ~Connection() {
    // A connection inherited across fork() belongs to the parent's locks and
    // caches; the child must not close it, only forget it.
    if (db && pid == ::getpid()) sqlite3_close_v2(db);
  }

  // Returns null on failure. SQLite usually hands out a handle even when opening fails, and the
  // destructor closes it.
  static std::unique_ptr<Connection> open(const fs::path& path, bool create) {
    auto conn = std::make_unique<Connection>();
    conn->pid = ::getpid();
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(path.c_str(), &conn->db, flags, nullptr);
    if (rc != SQLITE_OK && !create) {
      // A profile one may only read (a write-protected diskette) is still readable.
      sqlite3_close_v2(conn->db);
      conn->db = nullptr;
      rc = sqlite3_open_v2(path.c_str(), &conn->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
    }
    if (rc != SQLITE_OK) return nullptr;
    sqlite3_busy_timeout(conn->db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(conn->db, 1);
    struct stat st {};
    // If this fails, both numbers stay 0 and do not match the file at the path, so the next
    // refresh opens it anew.
    if (::stat(path.c_str(), &st) == 0) {
      conn->dev = st.st_dev;
      conn->ino = st.st_ino;
    }
    return conn;
  }
};

ProfileFile::ProfileFile(fs::path hostPath) : path_(std::move(hostPath)) {}

ProfileFile::~ProfileFile() = default;

velmar::Error ProfileFile::unreadable() const {
  switch (shape_) {
    case Shape::Foreign: return velmar::Error{path_.string() + " is not a profile"};
    case Shape::Newer: return velmar::Error{path_.string() + " was written by a newer profile format"};
    // Stands for Damaged, since callers deal with Missing, Empty and Profile before they come
    // here.
    default: return velmar::Error{path_.string() + " is damaged"};
  }
}

// Follows the file at the path: opens it once it exists, and opens it anew
// when another process has replaced it (a damaged file set aside, a diskette
// swapped).
velmar::Result<void> ProfileFile::refresh() {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) {
    db_.reset();
    shape_ = Shape::Missing;
    if (errno == ENOENT) return {};
    return velmar::Error{"cannot examine " + path_.string() + ": " + std::strerror(errno)};
  }
  if (S_ISDIR(st.st_mode)) return velmar::Error{path_.string() + " is a folder, not a profile"};
  // The process id is part of the test so that a child after fork() opens a connection of its own
  // instead of using the parent's.
  const bool same = db_ && db_->pid == ::getpid() && db_->dev == st.st_dev && db_->ino == st.st_ino;
  if (!same) {
    // Opened without the create flag: looking at a profile must not make one.
    db_ = Connection::open(path_, false);
    if (!db_) {
      shape_ = Shape::Missing;
      return velmar::Error{"cannot open " + path_.string()};
    }
    // Forgets what was known about the previous file, so that the line below examines the new one.
    shape_ = Shape::Missing;
  }
  // Until it holds records of ours, another process may turn it into a
  // profile at any time; look again.
  if (shape_ != Shape::Profile) shape_ = examine();
  return {};
}

// Judges by the schema, the application id and the format version. It does not look at the
// records, so a file with damaged pages can still come out as Profile; the quick_check calls are
// there for that.
ProfileFile::Shape ProfileFile::examine() {
  sqlite3* db = db_->db;
  // Counts schema rows, indexes included. In a new file there are none, and the sum is then NULL,
  // which reads as 0.
  Statement tables(db, "SELECT count(*), sum(name = 'profile_record') FROM sqlite_schema");
  if (!tables.step()) {
    // Tested before isDamageCode, which accepts this code as well. Plain text is thus Foreign, and
    // only a broken database is Damaged.
    if ((tables.rc() & 0xff) == SQLITE_NOTADB) return Shape::Foreign;
    return isDamageCode(tables.rc()) ? Shape::Damaged : Shape::Missing;
  }
  const auto tableCount = tables.integer(0);
  const bool hasRecords = tables.integer(1) > 0;
  Statement id(db, "PRAGMA application_id");
  Statement version(db, "PRAGMA user_version");
  if (!id.step() || !version.step()) return isDamageCode(id.rc()) ? Shape::Damaged : Shape::Missing;
  const auto applicationId = id.integer(0);
  // A database nobody has filled yet has id 0 and no tables. With tables, id 0 belongs to some
  // other program's database and falls through to Foreign.
  if (applicationId == 0 && tableCount == 0) return Shape::Empty;
  if (applicationId != kProfileApplicationId) return Shape::Foreign;
  // Checked before hasRecords, so a newer format that arranges its tables differently is not taken
  // for damage.
  if (version.integer(0) > kProfileFormatVersion) return Shape::Newer;
  return hasRecords ? Shape::Profile : Shape::Damaged;
}

// Tells three outcomes apart: an error, no such record (an empty optional), and a record, which
// may itself be an empty string.
velmar::Result<std::optional<std::string>> ProfileFile::read(std::string_view app, std::string_view key) {
  std::lock_guard lock(mutex_);
  if (auto r = refresh(); !r) return r.error();
  if (shape_ == Shape::Missing || shape_ == Shape::Empty) return std::optional<std::string>();
  if (shape_ != Shape::Profile) return unreadable();
  Statement q(db_->db, "SELECT data FROM profile_record WHERE app = ?1 AND key = ?2");
  q.bindText(1, app).bindText(2, key);
  if (q.step()) return std::optional<std::string>(q.column(0));
  if (q.rc() == SQLITE_DONE) return std::optional<std::string>();
  // Any shape but Profile makes the next refresh examine the file again.
  if (isDamageCode(q.rc())) shape_ = Shape::Damaged;
  return velmar::Error{"cannot read " + path_.string() + ": " + sqlite3_errstr(q.rc())};
}

velmar::Result<std::vector<std::string>> ProfileFile::applications() {
  std::lock_guard lock(mutex_);
  if (auto r = refresh(); !r) return r.error();
  if (shape_ == Shape::Missing || shape_ == Shape::Empty) return std::vector<std::string>();
  if (shape_ != Shape::Profile) return unreadable();
  // Orders applications by their oldest remaining row: rows A, B, A list as A, B.
  Statement q(db_->db, "SELECT app FROM profile_record GROUP BY app ORDER BY min(rowid)");
  std::vector<std::string> names;
  while (q.step()) names.push_back(q.column(0));
  if (q.rc() == SQLITE_DONE) return names;
  if (isDamageCode(q.rc())) shape_ = Shape::Damaged;
  return velmar::Error{"cannot read " + path_.string() + ": " + sqlite3_errstr(q.rc())};
}

velmar::Result<std::vector<std::string>> ProfileFile::keys(std::string_view app) {
  std::lock_guard lock(mutex_);
  if (auto r = refresh(); !r) return r.error();
  if (shape_ == Shape::Missing || shape_ == Shape::Empty) return std::vector<std::string>();
  if (shape_ != Shape::Profile) return unreadable();
  // Rowid order is the order in which the keys were first written. Overwriting a value keeps its
  // row and so its place.
  Statement q(db_->db, "SELECT key FROM profile_record WHERE app = ?1 ORDER BY rowid");
  q.bindText(1, app);
  std::vector<std::string> names;
  while (q.step()) names.push_back(q.column(0));
  if (q.rc() == SQLITE_DONE) return names;
  if (isDamageCode(q.rc())) shape_ = Shape::Damaged;
  return velmar::Error{"cannot read " + path_.string() + ": " + sqlite3_errstr(q.rc())};
}

velmar::Result<void> ProfileFile::write(std::string_view app, std::string_view key, std::string_view data) {
  const Edit edit{WriteKind::Put, app, key, data};
  // The edit holds views of the caller's text, which is enough because modify is done with them
  // when it returns.
  return modify({&edit, 1});
}

velmar::Result<void> ProfileFile::removeKey(std::string_view app, std::string_view key) {
  const Edit edit{WriteKind::RemoveKey, app, key, {}};
  return modify({&edit, 1});
}

velmar::Result<void> ProfileFile::removeApplication(std::string_view app) {
  const Edit edit{WriteKind::RemoveApp, app, {}, {}};
  return modify({&edit, 1});
}

velmar::Result<void> ProfileFile::writeSet(std::string_view app, std::span<const Record> records) {
  std::vector<Edit> edits;
  edits.reserve(records.size());
  for (const Record& r : records) edits.push_back({WriteKind::Put, app, r.key, r.data});
  // An empty set succeeds without creating or even examining the file.
  if (edits.empty()) return {};
  return modify(edits);
}

std::optional<fs::path> ProfileFile::setAsidePath() const {
  // Empty until this object has itself moved a file away; later moves replace it.
  std::lock_guard lock(mutex_);
  return setAside_;
}

velmar::Result<void> ProfileFile::modify(std::span<const Edit> edits) {
  std::lock_guard lock(mutex_);
  // The read-only attribute is the owner's write permission, as for every
  // file of the machine; the host would let root write all the same.
  struct stat st {};
  // Comes before the loop, so a read-only file is neither written nor set aside, even when it is
  // damaged.
  if (::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
    return velmar::Error{"cannot write " + path_.string() + ": it is read-only"};
  // A few rounds: another process may set the same damaged file aside, or
  // replace the file, between our look and our write.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (auto r = refresh(); !r) return r;
    if (shape_ == Shape::Missing) {
      // Only a put may create the file. Removing from a profile that does not exist succeeds and
      // leaves no file behind.
      const bool puts = std::any_of(edits.begin(), edits.end(), [](const Edit& e) { return e.kind == WriteKind::Put; });
      if (!puts) return {};  // nothing there to remove
      db_ = Connection::open(path_, true);
      if (!db_) return velmar::Error{"cannot create " + path_.string()};
      shape_ = Shape::Empty;
    }
    // A newer format is an intact profile, so it is refused and left in place instead of being set
    // aside.
    if (shape_ == Shape::Newer) return unreadable();
    if (shape_ == Shape::Foreign || shape_ == Shape::Damaged) {
      if (auto r = setAside(); !r) return r;
      continue;
    }
    // Kept apart from the result so that a busy or full disk goes straight back to the caller,
    // while damage leads to setting aside and another attempt.
    bool damaged = false;
    auto result = writeOnce(edits, damaged);
    if (!damaged) return result;
    if (auto r = setAside(); !r) return r;
  }
  return velmar::Error{"cannot write " + path_.string() + ": it is damaged again at every attempt"};
}

velmar::Result<void> ProfileFile::writeOnce(std::span<const Edit> edits, bool& damaged) {
  sqlite3* db = db_->db;
  auto fail = [&](int rc) -> velmar::Result<void> {
    // The result is ignored because no transaction is open when BEGIN itself failed.
    exec(db, "ROLLBACK");
    damaged = isDamageCode(rc);
    return velmar::Error{"cannot write " + path_.string() + ": " + sqlite3_errstr(rc)};
  };
  // IMMEDIATE takes the write lock at once, so two writers queue on the busy
  // timeout instead of deadlocking on a lock upgrade.
  if (int rc = exec(db, "BEGIN IMMEDIATE"); rc != SQLITE_OK) return fail(rc);

  // Looked at again under the write lock: what we saw before may be stale,
  // and a write must never go into a file that is already damaged.
  {
    // quick_check gives a single row "ok" for a sound file and describes the problem otherwise.
    // The block finalizes the statement before the changes start.
    Statement check(db, "PRAGMA quick_check");
    if (!check.step()) return fail(check.rc());
    if (check.column(0) != "ok") return fail(SQLITE_CORRUPT);
  }
  shape_ = examine();
  if (shape_ == Shape::Empty) {
    // Table, id and version are set inside the same transaction as the records, so a crash cannot
    // leave a profile with only some of them.
    if (int rc = exec(db, kSchema); rc != SQLITE_OK) return fail(rc);
    const std::string header = "PRAGMA application_id = " + std::to_string(kProfileApplicationId) +
                               "; PRAGMA user_version = " + std::to_string(kProfileFormatVersion);
    if (int rc = exec(db, header.c_str()); rc != SQLITE_OK) return fail(rc);
  } else if (shape_ == Shape::Newer) {
    exec(db, "ROLLBACK");
    return unreadable();
  } else if (shape_ != Shape::Profile) {
    // This code makes fail report damage, and modify then sets the file aside.
    return fail(SQLITE_NOTADB);
  }

  // Indexed by WriteKind, so the order must follow its values. The upsert updates the row in
  // place, where a delete and insert would move the key to the end of the lists.
  static const char* const kSql[] = {
      "INSERT INTO profile_record (app, key, data) VALUES (?1, ?2, ?3) ON CONFLICT (app, key) DO UPDATE SET data = excluded.data",
      "DELETE FROM profile_record WHERE app = ?1 AND key = ?2",
      "DELETE FROM profile_record WHERE app = ?1",
  };
  for (const Edit& e : edits) {
    Statement change(db, kSql[static_cast<int>(e.kind)]);
    change.bindText(1, e.app);
    // Parameters a statement lacks must not be bound: binding ?2 for RemoveApp would fail with
    // SQLITE_RANGE.
    if (e.kind != WriteKind::RemoveApp) change.bindText(2, e.key);
    if (e.kind == WriteKind::Put) change.bindBlob(3, e.data);
    // Deleting a record that is not there also ends in SQLITE_DONE and counts as success.
    if (!change.run()) return fail(change.rc());
  }
  if (int rc = exec(db, "COMMIT"); rc != SQLITE_OK) return fail(rc);
  shape_ = Shape::Profile;
  return {};
}

// Keeps a damaged or foreign file as evidence under a new name next to it,
// with its journal, so that the next write starts a fresh profile.
velmar::Result<void> ProfileFile::setAside() {
  db_.reset();
  DirectoryLock lock(path_.parent_path().empty() ? fs::path(".") : path_.parent_path());

  // Another process may have set it aside already and written a fresh file.
  if (auto r = refresh(); !r) return r;
  // Nothing here needs to be kept out of the way; modify looks again and decides.
  if (shape_ == Shape::Missing || shape_ == Shape::Empty || shape_ == Shape::Newer) return {};
  // The shape alone cannot rule out damaged records, so only a passed quick_check lets the file
  // stay.
  if (shape_ == Shape::Profile) {
    Statement check(db_->db, "PRAGMA quick_check");
    if (check.step() && check.column(0) == "ok") return {};
  }
  // The connection has to be gone before the file is renamed under it.
  db_.reset();

  for (int n = 1; n < 1000; ++n) {
    fs::path target = path_;
    // The first name is ".damaged", then ".damaged.2" and so on up to ".damaged.999", so earlier
    // evidence is kept.
    target += n == 1 ? std::string(".damaged") : ".damaged." + std::to_string(n);
    if (renameNoReplace(path_, target)) {
      // A journal left under the old name would be taken for that of the fresh profile, and SQLite
      // could roll its old pages into it.
      for (const char* sibling : {"-journal", "-wal", "-shm"}) {
        fs::path from = path_, to = target;
        from += sibling;
        to += sibling;
        std::error_code ec;
        if (fs::exists(fs::symlink_status(from, ec))) renameNoReplace(from, to);
      }
      setAside_ = target;
      shape_ = Shape::Missing;
      return {};
    }
    // Only a taken name is worth another number; any other error would come back for the next name
    // too.
    if (errno != EEXIST) break;
  }
  return velmar::Error{"cannot set the damaged profile " + path_.string() + " aside: " + std::strerror(errno)};
}

}  // namespace velmar::profile
