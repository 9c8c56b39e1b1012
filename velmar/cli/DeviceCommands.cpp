// The machine's removable and printing devices:
//   velmar diskette insert FOLDER|IMAGE [--label L] [--capacity BYTES] [--drive X]
//   velmar diskette eject [--drive X]
//   velmar diskette status [--drive X]
//   velmar spool [--clear]          what was printed on LPT1
//   velmar printer online|offline|status
// A diskette is a host folder: inserting it puts the folder in the drive,
// and what programs write to the diskette stays in the folder when it is
// taken out, as on a real one. An IMAGE is a plain tar file of the
// diskette's files and folders: it is unpacked into a folder of the
// prefix's own (diskettes/images), which then goes into the drive and is
// removed when the diskette is taken out; the image itself is never written.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "cli/Command.h"
#include "prefix/Fd.h"
#include "prefix/Prefix.h"
#include "unpack/DisketteImage.h"

namespace fs = std::filesystem;
using namespace velmar;

extern char** environ;

namespace {

// A diskette's capacity: bytes, or K or M, from 1 byte to 1 TiB.
std::optional<std::uint64_t> capacityBytes(std::string_view text) {
  const bool unitKnown = text.empty() || std::string_view("0123456789KkMm").find(text.back()) != std::string_view::npos;
  auto bytes = prefix::parseByteSize(text);
  if (!unitKnown || !bytes || *bytes == 0 || *bytes > (1ull << 40)) return std::nullopt;
  return bytes;
}

// The diskette as a script needs it: whether one is in, and its label,
// capacity and room.
void writeDiskette(JsonWriter& j, const prefix::Diskette& d) {
  const std::uint64_t used = prefix::bytesBelow(d.folder);
  j.member("label", std::string_view(d.label))
      .member("capacity", static_cast<std::int64_t>(d.capacity))
      .member("used", static_cast<std::int64_t>(used))
      .member("free", static_cast<std::int64_t>(used < d.capacity ? d.capacity - used : 0))
      .member("serial", static_cast<std::int64_t>(d.serial))
      .member("folder", std::string_view(d.folder.string()));
}

int printDiskette(char drive, const std::optional<prefix::Diskette>& d) {
  JsonWriter j;
  j.beginObject().member("drive", std::string_view(&drive, 1)).member("inserted", d.has_value());
  if (d) writeDiskette(j, *d);
  return cli::succeed(j.endObject());
}

// The label rules of the drive, checked before anything is touched so that
// a bad one is bad usage, not a failed insertion.
std::string labelProblem(std::string_view label) {
  if (label.size() > 11) return "a diskette label has at most 11 characters";
  for (char c : label)
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\\/:*?\"<>|=", c))
      return "a diskette label may not hold \"" + std::string(1, c) + "\"";
  return "";
}

std::optional<char> driveLetter(std::string_view d) {
  if (d.empty() || d.size() > 2 || !std::isalpha(static_cast<unsigned char>(d[0])) || (d.size() == 2 && d[1] != ':'))
    return std::nullopt;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(d[0])));
}

// A diskette image unpacked into a fresh folder of the prefix; a refused
// image leaves nothing there.
velmar::Result<fs::path> unpackImage(const prefix::Prefix& prefix, const fs::path& image, std::uint64_t capacity) {
  const fs::path images = prefix.imagesFolder();
  std::error_code ec;
  fs::create_directories(images, ec);
  std::string templ = (images / (image.stem().string() + "-XXXXXX")).string();
  if (!::mkdtemp(templ.data())) return velmar::Error{"cannot make a folder for the image in " + images.string()};
  const fs::path folder = templ;
  if (auto unpacked = unpack::unpackDisketteImage(image, folder, capacity); !unpacked) {
    fs::remove_all(folder, ec);
    return velmar::Error{image.string() + " is no diskette image (a plain tar file of the diskette's files and " +
                         "folders): " + unpacked.error().message};
  }
  return folder;
}

int cmdDiskette(const cli::Args& args) {
  // The argument count and the option names are checked already; every
  // option here takes a value.
  std::vector<std::string> words;
  std::optional<std::string> label;
  std::uint64_t capacity = 0;
  char drive = 'A';
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (a == "--label") {
      label = args[++i];
      if (std::string problem = labelProblem(*label); !problem.empty()) return cli::usage(problem);
    } else if (a == "--capacity") {
      auto bytes = capacityBytes(args[++i]);
      if (!bytes) return cli::usage("--capacity needs a number of bytes, optionally with K or M: " + args[i]);
      capacity = *bytes;
    } else if (a == "--drive") {
      auto letter = driveLetter(args[++i]);
      if (!letter) return cli::usage("--drive needs a drive letter: " + args[i]);
      drive = *letter;
    } else {
      words.push_back(a);
    }
  }
  const std::string& action = words[0];
  if (action != "insert" && action != "eject" && action != "status")
    return cli::usage("unknown action " + action + ": insert, eject or status");
  if (action == "insert" && words.size() < 2) return cli::usage("insert needs the diskette's FOLDER or IMAGE");
  if (action != "insert" && words.size() > 1) return cli::usage(action + " takes no FOLDER");
  if (action != "insert" && (label || capacity)) return cli::usage("--label and --capacity go with insert");

  auto prefix = prefix::Prefix::open();
  if (!prefix) return cli::fail(prefix.error().message);
  const prefix::Drive* known = prefix->settings().drive(drive);
  if (!known) return cli::fail(std::string("drive ") + drive + ": does not exist");
  if (!known->removable) return cli::fail(std::string("drive ") + drive + ": is not a diskette drive");

  if (action == "status") return printDiskette(drive, prefix->diskette(drive));
  if (action == "insert") {
    fs::path folder = words[1];
    std::error_code ec;
    bool image = false;
    if (!fs::is_directory(folder, ec) && fs::exists(folder, ec)) {
      // Nothing is unpacked for a drive that cannot take it.
      if (prefix->hasDiskette(drive))
        return cli::fail(std::string("drive ") + drive + ": holds a diskette; eject it first");
      const std::uint64_t room = capacity ? capacity : known->sizeBytes ? known->sizeBytes : prefix::kDisketteCapacity;
      auto unpacked = unpackImage(*prefix, folder, room);
      if (!unpacked) return cli::fail(unpacked.error().message);
      folder = *unpacked;
      image = true;
    }
    auto inserted = prefix->insertDiskette(drive, folder, label.value_or(""), capacity);
    if (!inserted) {
      if (image) fs::remove_all(folder, ec);
      return cli::fail(inserted.error().message);
    }
    return printDiskette(drive, *inserted);
  }
  auto in = prefix->diskette(drive);
  if (!in) return cli::fail(std::string("drive ") + drive + ": holds no diskette");
  if (auto ejected = prefix->ejectDiskette(drive); !ejected) return cli::fail(ejected.error().message);
  JsonWriter j;
  j.beginObject().member("drive", std::string_view(&drive, 1)).member("inserted", false);
  j.key("ejected").beginObject().member("label", std::string_view(in->label));
  // Files put into the drive by hand have no folder of their own to name,
  // and an image's copy is gone with the diskette.
  std::error_code ec;
  if (auto root = prefix->driveRoot(drive); root && in->folder != *root && fs::exists(in->folder, ec))
    j.member("folder", std::string_view(in->folder.string()));
  j.endObject();
  return cli::succeed(j.endObject());
}

struct PrintJob {
  std::int64_t endedMs = 0, start = 0, bytes = 0;
};

// The finished jobs noted beside the spool (lpt1JobsFile), oldest first.
std::vector<PrintJob> readPrintJobs(const fs::path& file) {
  std::vector<PrintJob> jobs;
  std::ifstream in(file);
  PrintJob job;
  while (in >> job.endedMs >> job.start >> job.bytes) jobs.push_back(job);
  return jobs;
}

// "2027-01-04T19:50:01.123Z": when a job ended, in UTC.
std::string isoTime(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  ::gmtime_r(&seconds, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

int cmdSpool(const cli::Args& args) {
  const bool clear = std::find(args.begin(), args.end(), "--clear") != args.end();
  auto prefix = prefix::Prefix::open();
  if (!prefix) return cli::fail(prefix.error().message);
  const fs::path spool = prefix->lpt1SpoolFile();
  std::string text;
  std::vector<PrintJob> jobs;
  prefix::Fd fd(::open(spool.c_str(), (clear ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW));
  if (!fd && errno != ENOENT) return cli::fail("cannot read " + spool.string() + ": " + std::strerror(errno));
  if (fd) {
    // A job being printed holds the spool; wait a while for it to end, so
    // that no half job is shown or cleared.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) return cli::fail("cannot lock " + spool.string());
      if (std::chrono::steady_clock::now() > deadline)
        return cli::fail("a print job on LPT1 is still open; try again when it is closed");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    jobs = readPrintJobs(prefix->lpt1JobsFile());
    if (clear && ::ftruncate(fd.get(), 0) != 0) return cli::fail("cannot clear " + spool.string());
    if (clear) ::truncate(prefix->lpt1JobsFile().c_str(), 0);
  }
  JsonWriter j;
  j.beginObject()
      .member("printer", std::string_view("LPT1"))
      .member("file", std::string_view(spool.string()))
      .member("online", prefix->printerOnline())
      .member("bytes", static_cast<std::int64_t>(text.size()))
      .member("text", std::string_view(text));
  // Each job with the time it ended and its size, newest last, so that a
  // person can tell a new job from an old one.
  j.key("jobs").beginArray();
  for (const PrintJob& job : jobs)
    j.beginObject()
        .member("ended", std::string_view(isoTime(job.endedMs)))
        .member("bytes", job.bytes)
        .member("offset", job.start)
        .endObject();
  j.endArray();
  if (!jobs.empty())
    j.key("last").beginObject()
        .member("ended", std::string_view(isoTime(jobs.back().endedMs)))
        .member("bytes", jobs.back().bytes)
        .endObject();
  if (!prefix->settings().lpt1Command.empty()) j.member("command", std::string_view(prefix->settings().lpt1Command));
  return cli::succeed(j.endObject());
}

int cmdPrinter(const cli::Args& args) {
  const std::string& state = args[0];
  if (state != "online" && state != "offline" && state != "status")
    return cli::usage("unknown printer state " + state + ": online, offline or status");
  auto prefix = prefix::Prefix::open();
  if (!prefix) return cli::fail(prefix.error().message);
  if (state != "status")
    if (auto set = prefix->setPrinterOnline(state == "online"); !set) return cli::fail(set.error().message);
  JsonWriter j;
  j.beginObject().member("printer", std::string_view("LPT1")).member("online", prefix->printerOnline());
  if (!prefix->settings().lpt1Command.empty()) j.member("command", std::string_view(prefix->settings().lpt1Command));
  return cli::succeed(j.endObject());
}

const cli::Register registered[] = {
    {{.name = "diskette",
      .run = cmdDiskette,
      .usage = "(insert FOLDER|IMAGE [--label L] [--capacity BYTES] | eject | status) [--drive X]",
      .summary = "Puts a host folder in drive A: as a diskette, or an IMAGE (a plain tar file of the diskette's "
                 "files and folders, unpacked into a folder of the prefix first and removed again when the "
                 "diskette is taken out; refused while one is in, when the files do not fit, or when it holds "
                 "links, devices or anything else but files and folders), takes it out (what programs wrote stays in the folder), or shows the "
                 "drive: whether a diskette is in, its label (at most 11 characters), capacity (1.44 MB "
                 "unless --capacity says, in bytes or with K or M), bytes used and free, serial number and "
                 "folder. --drive names another diskette drive. Ejecting from an empty drive fails (exit 1).",
      .examples = {"velmar diskette insert build/diskettes/DISK1 --label 'ZORVANK 1'",
                   "velmar diskette insert build/diskettes/DISK2 --capacity 720K",
                   "velmar diskette insert disk1.tar --label 'ZORVANK 1'", "velmar diskette status",
                   "velmar diskette eject"},
      .minArgs = 1,
      .maxArgs = 2,
      .options = {{"--label", true}, {"--capacity", true}, {"--drive", true}}}},
    {{.name = "spool",
      .run = cmdSpool,
      .usage = "[--clear]",
      .summary = "What was printed on LPT1 since the spool was last cleared (text, bytes, and each job with "
                 "the time it ended and its size, the last one as last), once a job in "
                 "progress has ended (exit 1 if it is still open after 10 seconds); whether the printer is on "
                 "line, and the host command jobs go to if one is set. --clear empties the spool after showing "
                 "it.",
      .examples = {"velmar spool", "velmar spool --clear"},
      .options = {{"--clear", false}}}},
    {{.name = "printer",
      .run = cmdPrinter,
      .usage = "online|offline|status",
      .summary = "Switches LPT1 on or off line, or shows which it is. While it is off line, opening it fails "
                 "with ERROR_NOT_READY and a job being printed fails its next write.",
      .examples = {"velmar printer offline", "velmar printer online", "velmar printer status"},
      .minArgs = 1,
      .maxArgs = 1}},
};

}  // namespace
