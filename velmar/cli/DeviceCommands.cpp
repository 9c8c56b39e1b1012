// The machine's removable and printing devices:
//   velmar diskette insert FOLDER [--label L] [--capacity BYTES] [--drive A]
//   velmar diskette eject [--drive A]
//   velmar diskette status [--drive A]
//   velmar spool [--clear]          what was printed on LPT1
//   velmar printer online|offline|status
// A diskette is a host folder: inserting it puts the folder in the drive,
// and what programs write to the diskette stays in the folder when it is
// taken out, as on a real one. Any image a host tool can unpack into a
// folder (a tar, a zip, a FAT image through mtools) is inserted that way.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "cli/Command.h"
#include "prefix/Fd.h"
#include "prefix/Prefix.h"

namespace fs = std::filesystem;
using namespace velmar;

namespace {

std::optional<std::uint64_t> parseBytes(std::string_view s) {
  std::uint64_t unit = 1;
  if (!s.empty() && (s.back() == 'K' || s.back() == 'k')) unit = 1024;
  if (!s.empty() && (s.back() == 'M' || s.back() == 'm')) unit = 1024 * 1024;
  if (unit != 1) s.remove_suffix(1);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size() || n == 0 || n > (1ull << 40) / unit) return std::nullopt;
  return n * unit;
}

std::uint64_t bytesIn(const fs::path& dir) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code e;
    if (!it->is_symlink(e) && it->is_regular_file(e)) total += it->file_size(e);
  }
  return total;
}

void printDiskette(char drive, const std::optional<prefix::Diskette>& d) {
  JsonWriter j;
  j.beginObject().member("drive", std::string_view(std::string(1, drive))).member("inserted", d.has_value());
  if (d) {
    j.member("label", std::string_view(d->label))
        .member("capacity", static_cast<std::int64_t>(d->capacity))
        .member("used", static_cast<std::int64_t>(bytesIn(d->folder)))
        .member("serial", static_cast<std::int64_t>(d->serial))
        .member("folder", std::string_view(d->folder.string()));
  }
  j.endObject();
  cli::print(j);
}

int cmdDiskette(const cli::Args& args) {
  const char* use =
      "usage: velmar diskette insert FOLDER [--label L] [--capacity BYTES] [--drive A] | eject [--drive A] | "
      "status [--drive A]";
  if (args.empty()) return cli::usage(use);
  const std::string& action = args[0];
  std::string folder, label;
  std::uint64_t capacity = 0;
  char drive = 'A';
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--label" && hasValue) {
      label = args[++i];
    } else if (a == "--capacity" && hasValue) {
      auto bytes = parseBytes(args[++i]);
      if (!bytes) return cli::usage("--capacity needs a number of bytes, optionally with K or M");
      capacity = *bytes;
    } else if (a == "--drive" && hasValue) {
      const std::string& d = args[++i];
      if (d.empty() || d.size() > 2 || !std::isalpha(static_cast<unsigned char>(d[0])) || (d.size() == 2 && d[1] != ':'))
        return cli::usage("--drive needs a drive letter");
      drive = static_cast<char>(std::toupper(static_cast<unsigned char>(d[0])));
    } else if (action == "insert" && folder.empty() && a.rfind("--", 0) != 0) {
      folder = a;
    } else {
      return cli::usage(use);
    }
  }
  auto prefix = prefix::Prefix::open();
  if (!prefix) return cli::fail(prefix.error().message);
  if (action == "insert") {
    if (folder.empty()) return cli::usage(use);
    auto inserted = prefix->insertDiskette(drive, folder, label, capacity);
    if (!inserted) return cli::fail(inserted.error().message);
    printDiskette(drive, *inserted);
    return cli::kOk;
  }
  if (!label.empty() || capacity) return cli::usage(use);
  if (action == "eject") {
    if (auto ejected = prefix->ejectDiskette(drive); !ejected) return cli::fail(ejected.error().message);
    printDiskette(drive, std::nullopt);
    return cli::kOk;
  }
  if (action == "status") {
    if (!prefix->settings().drive(drive)) return cli::fail(std::string("drive ") + drive + ": does not exist");
    printDiskette(drive, prefix->diskette(drive));
    return cli::kOk;
  }
  return cli::usage(use);
}

int cmdSpool(const cli::Args& args) {
  bool clear = false;
  for (const auto& a : args) {
    if (a != "--clear") return cli::usage("usage: velmar spool [--clear]");
    clear = true;
  }
  auto prefix = prefix::Prefix::open();
  if (!prefix) return cli::fail(prefix.error().message);
  const fs::path spool = prefix->lpt1SpoolFile();
  std::string text;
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
    if (clear && ::ftruncate(fd.get(), 0) != 0) return cli::fail("cannot clear " + spool.string());
  }
  JsonWriter j;
  j.beginObject()
      .member("printer", std::string_view("LPT1"))
      .member("file", std::string_view(spool.string()))
      .member("online", prefix->printerOnline())
      .member("bytes", static_cast<std::int64_t>(text.size()))
      .member("text", std::string_view(text));
  if (!prefix->settings().lpt1Command.empty()) j.member("command", std::string_view(prefix->settings().lpt1Command));
  j.endObject();
  cli::print(j);
  return cli::kOk;
}

int cmdPrinter(const cli::Args& args) {
  if (args.size() != 1 || (args[0] != "online" && args[0] != "offline" && args[0] != "status"))
    return cli::usage("usage: velmar printer online|offline|status");
  auto prefix = prefix::Prefix::open();
  if (!prefix) return cli::fail(prefix.error().message);
  if (args[0] != "status") {
    if (auto set = prefix->setPrinterOnline(args[0] == "online"); !set) return cli::fail(set.error().message);
  }
  cli::print(JsonWriter().beginObject().member("printer", std::string_view("LPT1")).member("online", prefix->printerOnline()).endObject());
  return cli::kOk;
}

const cli::Register registered[] = {
    {"diskette", cmdDiskette},
    {"spool", cmdSpool},
    {"printer", cmdPrinter},
};

}  // namespace
