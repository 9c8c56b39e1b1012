// Files and devices: DosOpen and its handles, copies, deletes, folders, path
// and drive information, and the current drive and folder of the program
// (kept in DosState.cpp).
// Every name goes through the resolver, so no call reaches a host file
// outside the machine's drives.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "client/DosChildren.h"
#include "client/DosState.h"
#include "prefix/Sharing.h"

// Serves a program's file calls with host descriptors. Path names are resolved to a parent folder
// descriptor and a leaf name, and the host file is then reached relative to that parent, so later
// steps don't walk the whole path again. DosOpen fills an OpenFile and enters it in a table; the
// calls that take a handle look it up there and work under that file's own mutex. Opening a file
// records its drive's size, unit and diskette serial, which later writes and medium checks depend
// on. DosCopy goes through the same opening and space accounting but keeps its files out of the
// handle table.
extern char** environ;

namespace fs = std::filesystem;
using velmar::prefix::Fd;
using velmar::prefix::PathFault;
using velmar::prefix::Resolution;
using velmar::prefix::openBeneath;

using namespace velmar::client;
using namespace velmar::client::dos;
namespace prefix = velmar::prefix;

namespace {

// ---- sharing ---------------------------------------------------------------------------

bool openAnywhere(int fd) { return prefix::openAnywhere(fd); }

// Takes the sharing of one new handle on `fd` (a descriptor of its own),
// or says why not.
APIRET takeShare(int fd, bool reads, bool writes, ULONG share) {
  // The four share modes become two independent refusals: DENYREADWRITE sets both, DENYREAD and
  // DENYWRITE one each, and DENYNONE leaves both false. The request also carries the handle's own
  // access, so a conflict can come from either side.
  prefix::ShareRequest r;
  r.reads = reads;
  r.writes = writes;
  r.denyRead = share == OPEN_SHARE_DENYREADWRITE || share == OPEN_SHARE_DENYREAD;
  r.denyWrite = share == OPEN_SHARE_DENYREADWRITE || share == OPEN_SHARE_DENYWRITE;
  return prefix::takeShare(fd, r) ? NO_ERROR : ERROR_SHARING_VIOLATION;
}

// ---- sizes of drives ---------------------------------------------------------------------

std::uint64_t allocationUnit(char drive, std::uint64_t capacity) { return prefix::allocationUnit(machine()->settings().drive(drive), capacity); }

// Integer division drops the remainder after the addition: with a unit of 4096, 1 byte gives 5 - 4
// = 4096/4096 = 1 unit, 4096 bytes also give 1 unit, and 0 stays 0. The unit must not be zero.
std::uint64_t roundUp(std::uint64_t bytes, std::uint64_t unit) { return (bytes + unit - 1) / unit * unit; }

// What the drive holds, in whole allocation units, summed in 64 bits.
std::uint64_t bytesUsed(char drive, std::uint64_t unit) {
  auto root = machine()->driveRoot(drive);
  return root ? prefix::bytesBelow(*root, unit) : 0;
}

// An empty result means that the drive holds no diskette. checkMedium turns that into
// ERROR_NOT_READY, while describeDrive and DosQueryFSInfo put 0 in its place.
std::optional<std::uint32_t> disketteSerial(char drive) {
  auto d = machine()->diskette(drive);
  if (!d) return std::nullopt;
  return d->serial;
}

// ---- handles ------------------------------------------------------------------------------

enum class Kind { File, Printer, Null, Host };

// What one open keeps until its close. Handles share it by shared_ptr, so a call still running
// keeps it alive after DosClose has taken it out of the table; DosCopy makes two of them on its
// stack. A capacity of 0 means that reserve sets no limit, and printer, null and host streams keep
// that default.
struct OpenFile {
  Kind kind = Kind::File;
  Fd fd;
  bool reads = false, writes = false;
  char drive = 0;
  bool removable = false;
  // The diskette's serial at the time of opening; checkMedium compares it with the diskette now in
  // the drive.
  std::uint32_t serial = 0;
  std::uint64_t capacity = 0, unit = 4096;
  std::optional<std::uint64_t> driveUsed;  // counted at the first write that grows a file
  // Process of the print command, or -1 when the job goes to the spool file. A value of 0 or more
  // also tells writeFrom that fd is a socket and closePrinter that there is a child to reap.
  pid_t printerCommand = -1;
  off_t jobStart = 0;  // where this print job begins in the spool
  std::mutex m;
};

// Guards gHandles and gNextHandle. It is released before an OpenFile's own mutex is taken, so a
// slow read or write on one handle doesn't hold up lookups of the others, and the two locks can't
// deadlock.
std::mutex gHandleMutex;
std::map<HFILE, std::shared_ptr<OpenFile>> gHandles;
// Numbers 0 to 2 belong to the standard handles, which handle() creates when they are first used.
HFILE gNextHandle = 3;

// Returns a counted reference rather than a plain pointer, because another thread may close the
// handle as soon as the table lock is released. Null means an unknown handle, or a standard stream
// that could not be duplicated.
std::shared_ptr<OpenFile> handle(HFILE hf) {
  std::lock_guard lock(gHandleMutex);
  auto it = gHandles.find(hf);
  if (it != gHandles.end()) return it->second;
  if (hf <= HFILE_STDERR) {
    // The standard handles are the program's own host streams.
    auto f = std::make_shared<OpenFile>();
    f->kind = Kind::Host;
    // A duplicate is stored so that closing this handle closes the duplicate and leaves the
    // process's own stream open.
    f->fd = Fd(::dup(static_cast<int>(hf)));
    if (!f->fd) return nullptr;
    f->reads = hf == HFILE_STDIN;
    f->writes = hf != HFILE_STDIN;
    gHandles[hf] = f;
    return f;
  }
  return nullptr;
}

HFILE addHandle(std::shared_ptr<OpenFile> f) {
  std::lock_guard lock(gHandleMutex);
  while (gHandles.count(gNextHandle)) ++gNextHandle;
  // The counter moves on past closed handles: after 3 is opened and closed, the next open gets 4.
  // A stale number therefore doesn't soon come to mean another file.
  const HFILE hf = gNextHandle++;
  gHandles[hf] = std::move(f);
  return hf;
}

// A diskette taken out (or changed) under an open handle.
APIRET checkMedium(const OpenFile& f) {
  // Devices and files on fixed drives leave removable false and pass at once. For a diskette, an
  // empty drive gives ERROR_NOT_READY and a different serial gives ERROR_WRONG_DISK; putting the
  // first diskette back makes the handle usable again.
  if (!f.removable) return NO_ERROR;
  auto serial = disketteSerial(f.drive);
  if (!serial) return ERROR_NOT_READY;
  return *serial == f.serial ? NO_ERROR : ERROR_WRONG_DISK;
}

// Room on the drive for a file growing from oldSize to newSize bytes.
APIRET reserve(OpenFile& f, std::uint64_t oldSize, std::uint64_t newSize) {
  // Shrinking a file or keeping its size books nothing and gives nothing back to the count.
  if (newSize <= oldSize || f.capacity == 0) return NO_ERROR;
  // Summing the drive is put off until a file first grows, and the total is then kept with the
  // handle, so later writes add to it without another count.
  if (!f.driveUsed) f.driveUsed = bytesUsed(f.drive, f.unit);
  // Growth is measured in whole units. With a unit of 4096, going from 100 to 5000 bytes costs
  // 8192 - 4096 = 4096, while going from 100 to 4000 costs nothing because the first unit already
  // covers it.
  const std::uint64_t grow = roundUp(newSize, f.unit) - roundUp(oldSize, f.unit);
  if (*f.driveUsed + grow > f.capacity) return ERROR_DISK_FULL;
  *f.driveUsed += grow;
  return NO_ERROR;
}

// Goes on after partial writes and interrupted calls until all bytes are out. False can still mean
// that some of them were written, which is why DosCopy has an undo step. MSG_NOSIGNAL makes a
// print command that has gone away an ordinary error here instead of a SIGPIPE that would end the
// program.
bool writeAll(int fd, const char* p, std::size_t n, bool socket) {
  while (n > 0) {
    const ssize_t w = socket ? ::send(fd, p, n, MSG_NOSIGNAL) : ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure too, since retrying it could loop without end.
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// ---- devices --------------------------------------------------------------------------------

enum class Device { None, Printer, Null, Console, Other };

Device deviceNamed(std::string_view name) {
  std::string u;
  for (char c : name) u += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (u.rfind("\\DEV\\", 0) == 0) u.erase(0, 5);
  if (!u.empty() && u.back() == ':') u.pop_back();
  if (u.find_first_of("\\/:") != std::string::npos) return Device::None;
  if (u == "LPT1" || u == "PRN") return Device::Printer;
  if (u == "NUL") return Device::Null;
  if (u == "CON") return Device::Console;
  return prefix::isDeviceName(u) ? Device::Other : Device::None;
}

// LPT1: one print job per open. The job goes to the spool file, held for
// the job alone so that two jobs never interleave, or to the host command
// of the settings through its standard input.
APIRET openPrinter(OpenFile& f) {
  const prefix::Prefix* m = machine();
  if (!m->printerOnline()) return ERROR_NOT_READY;
  f.kind = Kind::Printer;
  const std::string& command = m->settings().lpt1Command;
  if (command.empty()) {
    const fs::path spool = m->lpt1SpoolFile();
    // A failure to make the folder is not reported from here; the open that follows then fails and
    // gives ERROR_NOT_READY.
    std::error_code ec;
    fs::create_directories(spool.parent_path(), ec);
    f.fd = Fd(::open(spool.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!f.fd) return ERROR_NOT_READY;
    // Blocks until the job that holds the spool is closed, and starts again when a signal
    // interrupts the wait. The lock belongs to this open descriptor, so it lasts until
    // closePrinter resets it.
    while (::flock(f.fd.get(), LOCK_EX) != 0)
      if (errno != EINTR) return ERROR_NOT_READY;
    // Must come after the lock: before it, another job could still be adding to the file and the
    // offset would fall inside that job's output.
    f.jobStart = ::lseek(f.fd.get(), 0, SEEK_END);
    return NO_ERROR;
  }
  int pair[2];
  // Close-on-exec on both ends keeps our end out of the child. If the command inherited it, the
  // command would hold its own input open and could miss the end of the job. The copy that dup2
  // puts on descriptor 0 doesn't carry the flag, so it survives the exec.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return ERROR_NOT_READY;
  Fd ours(pair[0]), theirs(pair[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), 0);
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return ERROR_NOT_READY;
  f.printerCommand = pid;
  // Our end moves into the handle; the other end closes when this function returns, leaving the
  // command as its holder.
  f.fd = std::move(ours);
  return NO_ERROR;
}

// Notes the finished job beside the spool, while the spool is still held,
// so that whoever reads the spool can tell this job from the ones before.
void recordPrintJob(const OpenFile& f) {
  // With the lock still held, the end of the file is the end of this job. A job that began at 1200
  // and ends at 1500 is noted as the time in milliseconds, then 1200, then its length 300. A
  // failure here is ignored, since the job itself is already in the spool.
  const off_t end = ::lseek(f.fd.get(), 0, SEEK_END);
  if (end < 0 || f.jobStart < 0) return;
  Fd jobs(::open(machine()->lpt1JobsFile().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!jobs) return;
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const std::string line = std::to_string(now.count()) + " " + std::to_string(f.jobStart) + " " +
                           std::to_string(end - f.jobStart) + "\n";
  [[maybe_unused]] const ssize_t n = ::write(jobs.get(), line.data(), line.size());
}

APIRET closePrinter(OpenFile& f) {
  // The job is noted before the descriptor goes: once the lock is free, the next job may append
  // and move the end of the file.
  if (f.printerCommand < 0) {
    recordPrintJob(f);
    f.fd.reset();  // the spool's lock goes with the descriptor
    return NO_ERROR;
  }
  ::shutdown(f.fd.get(), SHUT_WR);
  f.fd.reset();
  // The command's input has to be ended first, or a command that reads to the end of its input
  // would not exit. Its exit status is the result of the job, so a print failure can show up in
  // DosClose although the writes before it succeeded.
  const int status = children::reapHostChild(f.printerCommand);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? NO_ERROR : ERROR_WRITE_FAULT;
}

// ---- opening files -----------------------------------------------------------------------

bool readOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

// The defaults describe a plain open of an existing file that creates nothing and denies nothing
// to others. DosCopy relies on them and sets just the access and the share mode.
struct OpenRequest {
  bool reads = false, writes = false;
  ULONG share = OPEN_SHARE_DENYNONE;
  ULONG ifExists = OPEN_ACTION_OPEN_IF_EXISTS;
  ULONG ifNew = OPEN_ACTION_FAIL_IF_NEW;
  ULONG size = 0;
  ULONG attributes = FILE_NORMAL;
};

// Records what reserve and checkMedium need later, so it has to run before either of them. The
// drive must be one of the configured ones, because its settings are used without a null check.
void describeDrive(OpenFile& f, char drive) {
  const prefix::Prefix* m = machine();
  f.drive = drive;
  f.removable = m->settings().drive(drive)->removable;
  if (f.removable) f.serial = disketteSerial(drive).value_or(0);
  f.capacity = m->driveCapacity(drive);
  f.unit = allocationUnit(drive, f.capacity);
}

APIRET openFile(std::string_view name, const OpenRequest& req, OpenFile& f, ULONG& action) {
  Resolution r = resolve(name);
  if (!r) return faultCode(r.fault);
  if (r.path.folderMissing) return ERROR_PATH_NOT_FOUND;
  // An empty leaf stands for the root of the drive itself, which like a folder can't be opened as
  // a file.
  if (r.path.leaf.empty() || (r.path.exists && r.path.isDirectory)) return ERROR_ACCESS_DENIED;
  describeDrive(f, r.path.drive);
  f.reads = req.reads;
  f.writes = req.writes;
  // A write-only open still gets a host descriptor that can read; the refusal to read comes from
  // the reads flag that DosRead tests.
  const int hostAccess = req.writes ? O_RDWR : O_RDONLY;

  if (r.path.exists) {
    if (req.ifExists == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
    struct stat st {};
    if (::fstatat(r.path.parent.get(), r.path.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errnoCode();
    const bool replace = req.ifExists == OPEN_ACTION_REPLACE_IF_EXISTS;
    // Tested here because replacing changes the file even when the caller asked for read access,
    // and because a privileged host user would get past the permission bits.
    if ((req.writes || replace) && readOnlyMode(st.st_mode)) return ERROR_ACCESS_DENIED;
    // O_RDONLY is zero on this platform, so adding O_RDWR turns a read-only request into one that
    // can also truncate, as replacing needs.
    f.fd = Fd(openBeneath(r.path.parent.get(), r.path.leaf, hostAccess | (replace ? O_RDWR : 0)));
    if (!f.fd) return errno == ELOOP || errno == EXDEV ? ERROR_ACCESS_DENIED : errnoCode();
    // Sharing is settled before the file is touched, so a file that another handle protects is not
    // emptied by a refused open.
    if (APIRET rc = takeShare(f.fd.get(), req.reads, req.writes, req.share)) return rc;
    action = FILE_EXISTED;
    if (!replace) return NO_ERROR;
    if (APIRET rc = reserve(f, static_cast<std::uint64_t>(st.st_size), req.size)) return rc;
    // Cutting to zero first discards the old contents, and growing again fills the file with
    // zeros. A single cut from 5000 to 100 bytes would leave the first 100 old bytes in place.
    if (::ftruncate(f.fd.get(), 0) != 0 || ::ftruncate(f.fd.get(), req.size) != 0) return errnoCode();
    action = FILE_TRUNCATED;
    return NO_ERROR;
  }

  if (req.ifNew != OPEN_ACTION_CREATE_IF_NEW) return ERROR_OPEN_FAILED;
  if (APIRET rc = reserve(f, 0, req.size)) return rc;
  // The mode governs later opens; the descriptor that creates the file can write even with 0444,
  // so a new read-only file can still be filled through this handle.
  const mode_t mode = (req.attributes & FILE_READONLY) ? 0444 : 0644;
  // O_EXCL covers the time since the name was resolved: if someone else has created the file
  // meanwhile, the open fails and is reported as access denied.
  f.fd = Fd(openBeneath(r.path.parent.get(), r.path.leaf, O_RDWR | O_CREAT | O_EXCL, mode));
  if (!f.fd) return errno == ELOOP || errno == EXDEV || errno == EEXIST ? ERROR_ACCESS_DENIED : errnoCode();
  if (req.size && ::ftruncate(f.fd.get(), req.size) != 0) {
    // The code is taken before the unlink, which may overwrite errno.
    const APIRET rc = errnoCode();
    ::unlinkat(r.path.parent.get(), r.path.leaf.c_str(), 0);
    return rc;
  }
  if (APIRET rc = takeShare(f.fd.get(), req.reads, req.writes, req.share)) return rc;
  action = FILE_CREATED;
  return NO_ERROR;
}

// A file is read until the buffer is full or the file ends, so a short count with NO_ERROR means
// end of file. Other kinds return after one successful read, because waiting to fill the buffer
// could block on a console. After an error, done still holds the bytes read before it.
APIRET readInto(OpenFile& f, void* buffer, ULONG cb, ULONG& done) {
  done = 0;
  while (done < cb) {
    const ssize_t n = ::read(f.fd.get(), static_cast<char*>(buffer) + done, cb - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EIO ? ERROR_READ_FAULT : errnoCode();
    if (n == 0) break;
    done += static_cast<ULONG>(n);
    if (f.kind != Kind::File) break;  // a stream gives what it has
  }
  return NO_ERROR;
}

APIRET writeFrom(OpenFile& f, const void* buffer, ULONG cb, ULONG& done) {
  done = 0;
  if (f.kind == Kind::File) {
    struct stat st {};
    if (::fstat(f.fd.get(), &st) != 0) return errnoCode();
    // The new end is worked out from the current position, not the file size. In a file of 1000
    // bytes, writing 300 at 200 ends at 500 and books nothing; after a seek to 9000 the same write
    // ends at 9300 and the gap is booked too.
    const off_t at = ::lseek(f.fd.get(), 0, SEEK_CUR);
    if (at < 0) return errnoCode();
    // All or nothing: a write that does not fit writes no byte.
    if (APIRET rc = reserve(f, static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(at) + cb)) return rc;
  }
  if (!writeAll(f.fd.get(), static_cast<const char*>(buffer), cb, f.printerCommand >= 0))
    return f.kind == Kind::Printer ? ERROR_WRITE_FAULT : errnoCode();
  done = cb;
  return NO_ERROR;
}

// ---- file information ----------------------------------------------------------------------

void toDosTime(std::time_t t, FDATE& date, FTIME& time) {
  std::tm tm {};
  ::localtime_r(&t, &tm);
  date = FDATE{};
  time = FTIME{};
  // The date format counts years from 1980 while tm_year counts from 1900, so 2024 is 124 - 80 =
  // 44. Earlier times keep the zeroed date and time, and the year is capped at 127, which is 2107.
  if (tm.tm_year < 80) return;
  date.day = static_cast<USHORT>(tm.tm_mday);
  date.month = static_cast<USHORT>(tm.tm_mon + 1);
  date.year = static_cast<USHORT>(std::min(tm.tm_year - 80, 127));
  // Seconds are stored in steps of two: 59 is kept as 29 and reads back as 58.
  time.twosecs = static_cast<USHORT>(tm.tm_sec / 2);
  time.minutes = static_cast<USHORT>(tm.tm_min);
  time.hours = static_cast<USHORT>(tm.tm_hour);
}

void fillStatus(const struct stat& st, std::uint64_t unit, FILESTATUS3& out) {
  out = FILESTATUS3{};
  // The host's stat record has no creation time, so the time of the last write stands in for it.
  toDosTime(st.st_mtime, out.fdateCreation, out.ftimeCreation);
  toDosTime(st.st_atime, out.fdateLastAccess, out.ftimeLastAccess);
  toDosTime(st.st_mtime, out.fdateLastWrite, out.ftimeLastWrite);
  const std::uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
  // Sizes are 32 bits wide here. They are capped rather than cut off, so a file of 5 GB shows the
  // largest value and not a small wrong one.
  out.cbFile = static_cast<ULONG>(std::min<std::uint64_t>(size, 0xFFFFFFFFull));
  out.cbFileAlloc = static_cast<ULONG>(std::min<std::uint64_t>(roundUp(size, unit), 0xFFFFFFFFull));
  out.attrFile = (S_ISDIR(st.st_mode) ? FILE_DIRECTORY : FILE_NORMAL) | (readOnlyMode(st.st_mode) ? FILE_READONLY : 0);
}

std::uint64_t unitOf(char drive) { return allocationUnit(drive, machine()->driveCapacity(drive)); }

// A file of the resolved path opened for reading its contents or mode.
Fd openResolved(const Resolution& r, int flags) {
  // With an empty leaf the parent descriptor is the folder itself, and "." opens it again with the
  // wanted flags.
  if (r.path.leaf.empty()) return Fd(openBeneath(r.path.parent.get(), ".", flags));
  return Fd(openBeneath(r.path.parent.get(), r.path.leaf, flags));
}

}  // namespace

extern "C" {

APIRET APIENTRY DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
                        ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2) {
  if (!pszFileName || !phf) return ERROR_INVALID_PARAMETER;
  OpenRequest req;
  // The mode word is split into fields: bits 0 to 2 hold the access and bits 4 to 6 the share
  // mode. Below, the open flags are split likewise, the low four bits for an existing file and the
  // next four for a missing one.
  const ULONG access = fsOpenMode & 0x7;
  if (access > OPEN_ACCESS_READWRITE) return ERROR_INVALID_ACCESS;
  req.reads = access != OPEN_ACCESS_WRITEONLY;
  req.writes = access != OPEN_ACCESS_READONLY;
  req.share = fsOpenMode & 0x70;
  if (req.share < OPEN_SHARE_DENYREADWRITE || req.share > OPEN_SHARE_DENYNONE) return ERROR_INVALID_PARAMETER;
  if (fsOpenMode & OPEN_FLAGS_DASD) return ERROR_ACCESS_DENIED;  // no program writes a whole drive here
  req.ifExists = fsOpenFlags & 0x0F;
  req.ifNew = fsOpenFlags & 0xF0;
  if (req.ifExists > OPEN_ACTION_REPLACE_IF_EXISTS || (req.ifNew != 0 && req.ifNew != OPEN_ACTION_CREATE_IF_NEW))
    return ERROR_INVALID_PARAMETER;
  req.size = cbFile;
  req.attributes = ulAttribute;
  if (!machine()) return ERROR_PATH_NOT_FOUND;

  auto f = std::make_shared<OpenFile>();
  ULONG action = FILE_EXISTED;
  APIRET rc = NO_ERROR;
  // Device names are tried before paths, so opening "NUL" doesn't create a file of that name in
  // the current folder.
  switch (deviceNamed(pszFileName)) {
    case Device::Printer: rc = openPrinter(*f); break;
    case Device::Null:
      f->kind = Kind::Null;
      f->fd = Fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
      break;
    case Device::Console:
      f->kind = Kind::Host;
      f->fd = Fd(::dup(req.writes ? STDOUT_FILENO : STDIN_FILENO));
      break;
    case Device::Other: rc = ERROR_PATH_NOT_FOUND; break;  // no such device on this machine
    case Device::None: rc = openFile(pszFileName, req, *f, action); break;
  }
  // The handle enters the table after everything has succeeded. On a failure the OpenFile is
  // dropped here and its descriptor with it, and the caller's handle and action are left unset.
  if (rc != NO_ERROR) return rc;
  f->reads = req.reads;
  f->writes = req.writes;
  *phf = addHandle(std::move(f));
  if (pulAction) *pulAction = action;
  return NO_ERROR;
}

APIRET APIENTRY DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual) {
  if (pcbActual) *pcbActual = 0;
  auto f = handle(hFile);
  if (!f) return ERROR_INVALID_HANDLE;
  if (!pBuffer && cbRead) return ERROR_INVALID_PARAMETER;
  // Held for the whole transfer, so that two threads on one handle don't interleave their use of
  // the file position.
  std::lock_guard lock(f->m);
  if (!f->reads) return ERROR_ACCESS_DENIED;
  if (f->kind == Kind::Printer) return NO_ERROR;
  if (APIRET rc = checkMedium(*f)) return rc;
  ULONG done = 0;
  const APIRET rc = readInto(*f, pBuffer, cbRead, done);
  // Set after a failure as well, so the caller learns how much arrived before the error.
  if (pcbActual) *pcbActual = done;
  return rc;
}

APIRET APIENTRY DosWrite(HFILE hFile, const void* pBuffer, ULONG cbWrite, PULONG pcbActual) {
  if (pcbActual) *pcbActual = 0;
  auto f = handle(hFile);
  if (!f) return ERROR_INVALID_HANDLE;
  if (!pBuffer && cbWrite) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(f->m);
  if (!f->writes) return ERROR_ACCESS_DENIED;
  // Checked again at each write, since the printer may have gone offline after the open.
  if (f->kind == Kind::Printer && !machine()->printerOnline()) return ERROR_NOT_READY;
  if (APIRET rc = checkMedium(*f)) return rc;
  ULONG done = 0;
  const APIRET rc = writeFrom(*f, pBuffer, cbWrite, done);
  if (pcbActual) *pcbActual = done;
  return rc;
}

APIRET APIENTRY DosClose(HFILE hFile) {
  std::shared_ptr<OpenFile> f;
  {
    std::lock_guard lock(gHandleMutex);
    auto it = gHandles.find(hFile);
    if (it == gHandles.end()) return ERROR_INVALID_HANDLE;
    // The entry goes first, so new calls find the handle invalid. Taking the file's mutex
    // afterwards waits for a read or write that is still running, and by then the table is
    // unlocked for other handles.
    f = std::move(it->second);
    gHandles.erase(it);
  }
  std::lock_guard lock(f->m);
  if (f->kind == Kind::Printer) return closePrinter(*f);
  f->fd.reset();
  return NO_ERROR;
}

APIRET APIENTRY DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG ibActual) {
  auto f = handle(hFile);
  if (!f) return ERROR_INVALID_HANDLE;
  if (method > FILE_END) return ERROR_INVALID_FUNCTION;
  if (f->kind != Kind::File) return ERROR_INVALID_FUNCTION;
  std::lock_guard lock(f->m);
  const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  const off_t at = ::lseek(f->fd.get(), ib, whence);
  // The host refuses a position before the start and leaves the old one in place: in a file of 100
  // bytes, -200 from the end would be -100. Positions past the end are accepted and take no space
  // until something is written there.
  if (at < 0) return 131;  // ERROR_NEGATIVE_SEEK
  if (ibActual) *ibActual = static_cast<ULONG>(at);
  return NO_ERROR;
}

APIRET APIENTRY DosQueryFileInfo(HFILE hf, ULONG ulInfoLevel, PVOID pInfo, ULONG cbInfoBuf) {
  auto f = handle(hf);
  if (!f) return ERROR_INVALID_HANDLE;
  if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;
  if (!pInfo || cbInfoBuf < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
  std::lock_guard lock(f->m);
  auto* out = static_cast<FILESTATUS3*>(pInfo);
  // Devices have no size or dates, so they report a zeroed record and success.
  if (f->kind != Kind::File) {
    *out = FILESTATUS3{};
    return NO_ERROR;
  }
  if (APIRET rc = checkMedium(*f)) return rc;
  struct stat st {};
  if (::fstat(f->fd.get(), &st) != 0) return errnoCode();
  fillStatus(st, f->unit, *out);
  return NO_ERROR;
}

APIRET APIENTRY DosCopy(PCSZ pszSource, PCSZ pszTarget, ULONG option) {
  if (!pszSource || !pszTarget) return ERROR_INVALID_PARAMETER;
  if (!machine()) return ERROR_PATH_NOT_FOUND;
  OpenRequest readReq;
  readReq.reads = true;
  // Refuses other writers while the copy runs, so the size taken below for the space check stays
  // true.
  readReq.share = OPEN_SHARE_DENYWRITE;
  OpenFile source;
  ULONG action = 0;
  // A missing source comes back as ERROR_OPEN_FAILED, because the default request creates nothing;
  // for a copy that means the file was not found.
  if (APIRET rc = openFile(pszSource, readReq, source, action)) return rc == ERROR_OPEN_FAILED ? ERROR_FILE_NOT_FOUND : rc;
  struct stat sst {};
  if (::fstat(source.fd.get(), &sst) != 0) return errnoCode();

  Resolution target = resolve(pszTarget);
  if (!target) return faultCode(target.fault);
  if (target.path.folderMissing) return ERROR_PATH_NOT_FOUND;
  if (target.path.leaf.empty() || (target.path.exists && target.path.isDirectory)) return ERROR_ACCESS_DENIED;
  const int dir = target.path.parent.get();
  const std::string& leaf = target.path.leaf;
  const bool append = (option & DCPY_APPEND) != 0;
  OpenFile out;
  describeDrive(out, target.path.drive);
  std::uint64_t oldSize = 0;
  if (target.path.exists) {
    if (!(option & (DCPY_EXISTING | DCPY_APPEND))) return ERROR_ACCESS_DENIED;
    struct stat tst {};
    if (::fstatat(dir, leaf.c_str(), &tst, AT_SYMLINK_NOFOLLOW) != 0) return errnoCode();
    // Compares the files themselves and not their names, so another spelling or a hard link is
    // caught too. An append of a file to itself would keep reading what it had just written.
    if (tst.st_dev == sst.st_dev && tst.st_ino == sst.st_ino) return ERROR_ACCESS_DENIED;
    if (readOnlyMode(tst.st_mode)) return ERROR_ACCESS_DENIED;
    // The file in the way must be free for writing.
    Fd existing(openBeneath(dir, leaf, O_RDWR));
    if (!existing) return errnoCode();
    // For a replacement this is just a test, and the descriptor closes at the end of the block;
    // for an append it becomes the output and keeps its share during the copy.
    if (APIRET rc = takeShare(existing.get(), false, true, OPEN_SHARE_DENYNONE)) return rc;
    oldSize = static_cast<std::uint64_t>(tst.st_size);
    if (append) out.fd = std::move(existing);
  }
  const std::uint64_t newSize = append ? oldSize + static_cast<std::uint64_t>(sst.st_size)
                                       : static_cast<std::uint64_t>(sst.st_size);
  // A replacement is booked in full from 0, since the old file stays on the drive until the
  // rename. An append books its growth: 2000 bytes added to 3000 make 5000, which with a unit of
  // 4096 costs one more unit.
  if (APIRET rc = reserve(out, append ? oldSize : 0, newSize)) return rc;

  // A copy is written under a passing name and takes the target's name only
  // when it is whole, so a failed copy never leaves a short file behind.
  std::string temp;
  // The output is already open just for an append to an existing file. An append to a missing
  // target takes this branch, like any new copy.
  if (!out.fd) {
    static std::atomic<unsigned> copies{0};
    // The process number keeps processes apart and the counter keeps threads apart. The file lies
    // in the target's own folder, so the final rename stays within one host file system.
    temp = ".copy-" + std::to_string(::getpid()) + "-" + std::to_string(copies++);
    const mode_t mode = readOnlyMode(sst.st_mode) ? 0444 : 0644;
    out.fd = Fd(openBeneath(dir, temp, O_RDWR | O_CREAT | O_EXCL, mode));
    if (!out.fd) return errnoCode();
  } else {
    ::lseek(out.fd.get(), 0, SEEK_END);
  }
  // A failed copy takes back what it wrote: the passing file, or what an
  // append added to the target.
  const auto undo = [&] {
    if (!temp.empty()) {
      ::unlinkat(dir, temp.c_str(), 0);
      return;
    }
    [[maybe_unused]] const int truncated = ::ftruncate(out.fd.get(), static_cast<off_t>(oldSize));
  };
  char buf[65536];
  for (;;) {
    ULONG got = 0;
    if (APIRET rc = readInto(source, buf, sizeof buf, got)) {
      undo();
      return rc;
    }
    if (got == 0) break;
    // Checked after the read and before the write, so data from a diskette swapped during the copy
    // doesn't reach the target.
    if (APIRET rc = checkMedium(source); rc != NO_ERROR) {
      undo();
      return rc;
    }
    if (!writeAll(out.fd.get(), buf, got, false)) {
      // Saved before undo, whose own host calls may change errno.
      const APIRET rc = errnoCode();
      undo();
      return rc;
    }
  }
  // fsync brings out write errors that the host had put off, while the old target can still be
  // kept.
  if (APIRET rc = checkMedium(out); rc != NO_ERROR || ::fsync(out.fd.get()) != 0) {
    undo();
    return rc ? rc : ERROR_WRITE_FAULT;
  }
  // The rename replaces an existing target in one step, so others see either the old file or the
  // whole new one. An append has no temporary name and was complete once synced.
  if (!temp.empty() && ::renameat(dir, temp.c_str(), dir, leaf.c_str()) != 0) {
    const APIRET rc = errnoCode();
    undo();
    return rc;
  }
  return NO_ERROR;
}

APIRET APIENTRY DosDelete(PCSZ pszFile) {
  if (!pszFile) return ERROR_INVALID_PARAMETER;
  Resolution r = resolve(pszFile);
  if (!r) return faultCode(r.fault);
  if (r.path.folderMissing) return ERROR_PATH_NOT_FOUND;
  if (!r.path.exists) return ERROR_FILE_NOT_FOUND;
  if (r.path.leaf.empty() || r.path.isDirectory) return ERROR_ACCESS_DENIED;
  struct stat st {};
  if (::fstatat(r.path.parent.get(), r.path.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errnoCode();
  // The host decides a delete by the folder's permissions and not by the file's, so a read-only
  // file has to be refused here.
  if (readOnlyMode(st.st_mode)) return ERROR_ACCESS_DENIED;
  Fd probe(openBeneath(r.path.parent.get(), r.path.leaf, O_RDONLY));
  // The host would let an open file be unlinked; here that is refused as a sharing violation.
  if (probe && openAnywhere(probe.get())) return ERROR_SHARING_VIOLATION;
  if (::unlinkat(r.path.parent.get(), r.path.leaf.c_str(), 0) != 0) return errnoCode();
  return NO_ERROR;
}

APIRET APIENTRY DosMove(PCSZ pszOld, PCSZ pszNew) {
  if (!pszOld || !pszNew) return ERROR_INVALID_PARAMETER;
  Resolution from = resolve(pszOld);
  if (!from) return faultCode(from.fault);
  Resolution to = resolve(pszNew);
  if (!to) return faultCode(to.fault);
  if (from.path.folderMissing || to.path.folderMissing) return ERROR_PATH_NOT_FOUND;
  if (!from.path.exists) return ERROR_FILE_NOT_FOUND;
  if (from.path.drive != to.path.drive) return ERROR_NOT_SAME_DEVICE;
  if (from.path.leaf.empty() || to.path.leaf.empty() || to.path.exists) return ERROR_ACCESS_DENIED;
  if (!from.path.isDirectory) {
    Fd probe(openBeneath(from.path.parent.get(), from.path.leaf, O_RDONLY));
    if (probe && openAnywhere(probe.get())) return ERROR_SHARING_VIOLATION;
  }
  // The target was missing when it was resolved, but it may have appeared since. RENAME_NOREPLACE
  // makes the host check and rename in one step, so such a file is not overwritten.
  if (::renameat2(from.path.parent.get(), from.path.leaf.c_str(), to.path.parent.get(), to.path.leaf.c_str(),
                  RENAME_NOREPLACE) != 0)
    return errno == EEXIST ? ERROR_ACCESS_DENIED : errnoCode();
  return NO_ERROR;
}

APIRET APIENTRY DosCreateDir(PCSZ pszDirName, PEAOP2) {
  if (!pszDirName) return ERROR_INVALID_PARAMETER;
  Resolution r = resolve(pszDirName);
  if (!r) return faultCode(r.fault);
  // One level is made at a time: creating "A\B" while A is missing fails here and does not create
  // A.
  if (r.path.folderMissing) return ERROR_PATH_NOT_FOUND;
  if (r.path.exists || r.path.leaf.empty()) return ERROR_ACCESS_DENIED;
  if (::mkdirat(r.path.parent.get(), r.path.leaf.c_str(), 0755) != 0) return errnoCode();
  return NO_ERROR;
}

APIRET APIENTRY DosDeleteDir(PCSZ pszDir) {
  if (!pszDir) return ERROR_INVALID_PARAMETER;
  Resolution r = resolve(pszDir);
  if (!r) return faultCode(r.fault);
  if (r.path.folderMissing || !r.path.exists || !r.path.isDirectory) return ERROR_PATH_NOT_FOUND;
  if (r.path.leaf.empty()) return ERROR_ACCESS_DENIED;
  // Compares full names as the resolver gives them, which is also the form DosSetCurrentDir
  // stores. Each drive has its own current folder, so the one for the drive in the path is asked
  // for.
  if (currentFolder(r.path.drive) == r.path.velmar()) return ERROR_CURRENT_DIRECTORY;
  // AT_REMOVEDIR removes a folder only when it is empty; otherwise the host's error is translated.
  if (::unlinkat(r.path.parent.get(), r.path.leaf.c_str(), AT_REMOVEDIR) != 0) return errnoCode();
  return NO_ERROR;
}

APIRET APIENTRY DosSetCurrentDir(PCSZ pszDir) {
  if (!pszDir) return ERROR_INVALID_PARAMETER;
  Resolution r = resolve(pszDir);
  if (!r) return faultCode(r.fault);
  if (r.path.folderMissing || !r.path.exists || !r.path.isDirectory) return ERROR_PATH_NOT_FOUND;
  // Changes the folder of the drive named in the path and leaves the current drive as it is;
  // DosSetDefaultDisk changes that.
  setCurrentFolder(r.path.drive, r.path.velmar());
  return NO_ERROR;
}

APIRET APIENTRY DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf) {
  if (!pcbBuf) return ERROR_INVALID_PARAMETER;
  const prefix::Prefix* m = machine();
  if (!m) return ERROR_INVALID_DRIVE;
  // 0 stands for the current drive and 1 for A, so 3 is C.
  const char drive = disknum == 0 ? currentDrive() : static_cast<char>('A' + disknum - 1);
  if (disknum > 26 || !m->settings().drive(drive)) return ERROR_INVALID_DRIVE;
  // Drops the drive letter, colon and first backslash: "C:\DATA\X" becomes "DATA\X", and the root
  // becomes an empty string.
  const std::string folder = currentFolder(drive).substr(3);
  // The size told to the caller includes the terminating zero, so "DATA\X" asks for 7 bytes and a
  // second call with that much succeeds.
  if (!pBuf || *pcbBuf < folder.size() + 1) {
    *pcbBuf = static_cast<ULONG>(folder.size() + 1);
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memcpy(pBuf, folder.c_str(), folder.size() + 1);
  return NO_ERROR;
}

APIRET APIENTRY DosSetDefaultDisk(ULONG disknum) {
  const prefix::Prefix* m = machine();
  if (!m || disknum < 1 || disknum > 26) return ERROR_INVALID_DRIVE;
  const char drive = static_cast<char>('A' + disknum - 1);
  if (!m->settings().drive(drive)) return ERROR_INVALID_DRIVE;
  setCurrentDrive(drive);
  return NO_ERROR;
}

APIRET APIENTRY DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical) {
  const prefix::Prefix* m = machine();
  if (!m) return ERROR_INVALID_DRIVE;
  if (pdisknum) *pdisknum = static_cast<ULONG>(currentDrive() - 'A' + 1);
  if (plogical) {
    ULONG map = 0;
    // One bit for each configured drive, with A in bit 0: drives A and C give 1 + 4 = 5.
    for (const prefix::Drive& d : m->settings().drives) map |= 1u << (d.letter - 'A');
    *plogical = map;
  }
  return NO_ERROR;
}

APIRET APIENTRY DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf) {
  if (!pszPathName || !pInfoBuf) return ERROR_INVALID_PARAMETER;
  if (ulInfoLevel != FIL_STANDARD && ulInfoLevel != FIL_QUERYFULLNAME) return ERROR_INVALID_LEVEL;
  Resolution r = resolve(pszPathName);
  if (!r) return faultCode(r.fault);
  // Answered before the checks for existence, so a program can get the full name of a file that
  // isn't there yet.
  if (ulInfoLevel == FIL_QUERYFULLNAME) {
    const std::string full = r.path.velmar();
    if (cbInfoBuf < full.size() + 1) return ERROR_BUFFER_OVERFLOW;
    std::memcpy(pInfoBuf, full.c_str(), full.size() + 1);
    return NO_ERROR;
  }
  if (cbInfoBuf < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
  if (r.path.folderMissing) return ERROR_PATH_NOT_FOUND;
  if (!r.path.exists) return ERROR_FILE_NOT_FOUND;
  struct stat st {};
  // For the root of a drive the leaf is empty, and the parent descriptor is the folder asked
  // about.
  const int rc = r.path.leaf.empty() ? ::fstat(r.path.parent.get(), &st)
                                     : ::fstatat(r.path.parent.get(), r.path.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW);
  if (rc != 0) return errnoCode();
  fillStatus(st, unitOf(r.path.drive), *static_cast<FILESTATUS3*>(pInfoBuf));
  return NO_ERROR;
}

APIRET APIENTRY DosSetPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf, ULONG) {
  if (!pszPathName || !pInfoBuf) return ERROR_INVALID_PARAMETER;
  if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;
  if (cbInfoBuf < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
  Resolution r = resolve(pszPathName);
  if (!r) return faultCode(r.fault);
  if (r.path.folderMissing) return ERROR_PATH_NOT_FOUND;
  if (!r.path.exists) return ERROR_FILE_NOT_FOUND;
  // Read access is enough, since changing the mode depends on owning the file and not on being
  // able to write it. A read-only file can therefore be made writable again.
  Fd fd = openResolved(r, O_RDONLY);
  if (!fd) return errnoCode();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errnoCode();
  // Of the attributes only read-only means something here; it is the
  // owner's write permission of the host file.
  const auto* in = static_cast<const FILESTATUS3*>(pInfoBuf);
  // Setting read-only clears the write bits of owner, group and others: 0664 becomes 0444.
  // Clearing it gives back the owner's bit alone, so 0444 becomes 0644. The dates in the caller's
  // record are not used.
  const mode_t mode = (in->attrFile & FILE_READONLY) ? (st.st_mode & 07555) : (st.st_mode | S_IWUSR);
  if (::fchmod(fd.get(), mode & 07777) != 0) return errnoCode();
  return NO_ERROR;
}

APIRET APIENTRY DosQueryFSInfo(ULONG disknum, ULONG infolevel, PVOID pBuf, ULONG cbBuf) {
  const prefix::Prefix* m = machine();
  if (!m || disknum > 26) return ERROR_INVALID_DRIVE;
  const char drive = disknum == 0 ? currentDrive() : static_cast<char>('A' + disknum - 1);
  if (!m->settings().drive(drive)) return ERROR_INVALID_DRIVE;
  if (!pBuf) return ERROR_INVALID_PARAMETER;
  if (!m->hasDiskette(drive)) return ERROR_NOT_READY;
  const std::uint64_t capacity = m->driveCapacity(drive);
  const std::uint64_t unit = allocationUnit(drive, capacity);
  if (infolevel == FSIL_ALLOC) {
    if (cbBuf < sizeof(FSALLOCATE)) return ERROR_BUFFER_OVERFLOW;
    // Host files may take more than the drive's stated capacity. The cap keeps the unsigned
    // subtraction below from wrapping into a huge free space.
    const std::uint64_t used = std::min(bytesUsed(drive, unit), capacity);
    auto* out = static_cast<FSALLOCATE*>(pBuf);
    *out = FSALLOCATE{};
    out->idFileSystem = disketteSerial(drive).value_or(0);
    out->cbSector = 512;
    // With a unit of 4096 this is 8 sectors. A capacity of 40960 then has 10 units, and with 8192
    // bytes used 8 of them are free.
    out->cSectorUnit = static_cast<ULONG>(unit / 512);
    out->cUnit = static_cast<ULONG>(capacity / unit);
    out->cUnitAvail = static_cast<ULONG>((capacity - used) / unit);
    return NO_ERROR;
  }
  if (infolevel == FSIL_VOLSER) {
    if (cbBuf < sizeof(FSINFO)) return ERROR_BUFFER_OVERFLOW;
    auto* out = static_cast<FSINFO*>(pBuf);
    *out = FSINFO{};
    const auto d = m->diskette(drive);
    const std::uint32_t serial = d ? d->serial : 0;
    // The volume's serial number is kept where its date and time are.
    std::memcpy(&out->fdateCreation, &serial, sizeof serial);
    // At most 11 characters are kept, so the copy below writes no more than 12 bytes with its
    // terminating zero.
    const std::string label = d ? d->label.substr(0, 11) : std::string();
    out->vol.cch = static_cast<BYTE>(label.size());
    std::memcpy(out->vol.szVolLabel, label.c_str(), label.size() + 1);
    return NO_ERROR;
  }
  return ERROR_INVALID_LEVEL;
}

}  // extern "C"
