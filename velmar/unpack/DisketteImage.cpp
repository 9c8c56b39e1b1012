#include "unpack/DisketteImage.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "prefix/Fd.h"
#include "prefix/Resolver.h"

namespace fs = std::filesystem;

namespace velmar::unpack {

namespace {

using prefix::Fd;

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveFree>;

// Only the tar formats, and no decompression: a compressed file is not
// recognised at all, so it is never expanded to see what it holds.
Archive tarReader() {
  Archive a(archive_read_new());
  if (a) archive_read_support_format_tar(a.get());
  return a;
}

constexpr std::size_t kMaxName = 255;

std::string errorOf(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unreadable";
}

bool forbidden(unsigned char c) { return c < 0x20 || std::strchr("\\:*?\"<>|", c) != nullptr; }

// A member's name taken apart into the names of its folders and its own:
// "./" and doubled slashes mean nothing; a name that climbs or starts at
// the host's root, or one no diskette can hold, is refused.
velmar::Result<std::vector<std::string>> memberPath(const char* spelled) {
  if (!spelled || !*spelled) return velmar::Error{"a member has no name"};
  const std::string name = spelled;
  if (name[0] == '/') return velmar::Error{"member " + name + " has an absolute name"};
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return velmar::Error{"member " + name + " climbs out of the diskette"};
    if (part.size() > kMaxName) return velmar::Error{"member " + name + " has a name longer than 255 characters"};
    for (unsigned char c : part)
      if (forbidden(c)) return velmar::Error{"member " + name + " has a name no diskette can hold"};
    if (prefix::isDeviceName(part)) return velmar::Error{"member " + name + " is named like a device"};
    parts.push_back(std::move(part));
  }
  return parts;
}

std::string systemMessage(const std::string& what) { return what + ": " + std::strerror(errno); }

// The folder below `dir` named `name`, made if it is not there yet.
velmar::Result<Fd> enterFolder(int dir, const std::string& name) {
  if (::mkdirat(dir, name.c_str(), 0755) != 0 && errno != EEXIST) return velmar::Error{systemMessage("cannot make " + name)};
  Fd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!sub) return velmar::Error{systemMessage("cannot open folder " + name)};
  return sub;
}

class Extraction {
 public:
  Extraction(archive* a, std::uint64_t capacity) : a_(a), capacity_(capacity) {}

  velmar::Result<void> into(const fs::path& folder) {
    root_ = Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root_) return velmar::Error{systemMessage("cannot open " + folder.string())};
    for (;;) {
      archive_entry* entry = nullptr;
      const int rc = archive_read_next_header(a_, &entry);
      if (rc == ARCHIVE_EOF) break;
      if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return velmar::Error{std::string("not a plain tar file: ") + errorOf(a_)};
      if (auto taken = member(entry); !taken) return taken;
    }
    if ((archive_format(a_) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_TAR)
      return velmar::Error{"not a plain tar file"};
    return {};
  }

 private:
  velmar::Result<void> member(archive_entry* entry) {
    // The kind first: nothing of a member that is no file or folder is made.
    const char* spelled = archive_entry_pathname(entry);
    const std::string name = spelled ? spelled : "";
    const bool link = archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr;
    const auto type = archive_entry_filetype(entry);
    if (link || (type != AE_IFREG && type != AE_IFDIR))
      return velmar::Error{"member " + name + " is " + kindOf(entry) + "; a diskette holds only files and folders"};
    auto parts = memberPath(spelled);
    if (!parts) return parts.error();
    if (parts->empty()) return {};  // "./", the diskette itself

    // The folders on the way, made beneath the diskette's folder; nothing
    // but folders and files is ever there, and no link is followed.
    Fd dir(::dup(root_.get()));
    const std::size_t folders = type == AE_IFDIR ? parts->size() : parts->size() - 1;
    for (std::size_t i = 0; i < folders; ++i) {
      auto sub = enterFolder(dir.get(), (*parts)[i]);
      if (!sub) return velmar::Error{"member " + name + ": " + sub.error().message};
      dir = std::move(*sub);
    }
    if (type == AE_IFDIR) return {};

    const la_int64_t declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    if (declared < 0 || static_cast<std::uint64_t>(declared) > capacity_ - used_) return tooMuch();
    const mode_t perm = archive_entry_perm(entry);
    const mode_t mode = 0400 | (perm & 0755);
    const std::string& leaf = parts->back();
    Fd file(::openat(dir.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode | 0200));
    if (!file) {
      if (errno == EEXIST) return velmar::Error{"the image holds " + name + " twice"};
      return velmar::Error{systemMessage("cannot make " + name)};
    }
    char buf[65536];
    for (;;) {
      const la_ssize_t got = archive_read_data(a_, buf, sizeof buf);
      if (got < 0) return velmar::Error{"member " + name + ": " + errorOf(a_)};
      if (got == 0) break;
      // Counted as it comes, whatever the header said: the first byte past
      // the capacity ends the insertion.
      if (static_cast<std::uint64_t>(got) > capacity_ - used_) return tooMuch();
      used_ += static_cast<std::uint64_t>(got);
      for (la_ssize_t done = 0; done < got;) {
        const ssize_t w = ::write(file.get(), buf + done, static_cast<std::size_t>(got - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return velmar::Error{systemMessage("cannot write " + name)};
        done += w;
      }
    }
    // The read-only attribute of the member stays; the date too.
    const timespec times[2] = {{archive_entry_mtime(entry), 0}, {archive_entry_mtime(entry), 0}};
    ::futimens(file.get(), times);
    if ((perm & 0200) == 0) ::fchmod(file.get(), mode & ~0222);
    return {};
  }

  velmar::Error tooMuch() const {
    return velmar::Error{"the image holds more than the diskette's " + std::to_string(capacity_) + " bytes"};
  }

  static std::string kindOf(archive_entry* entry) {
    if (archive_entry_hardlink(entry)) return "a hard link";
    switch (archive_entry_filetype(entry)) {
      case AE_IFLNK: return "a symbolic link";
      case AE_IFCHR: return "a character device";
      case AE_IFBLK: return "a block device";
      case AE_IFIFO: return "a FIFO";
      case AE_IFSOCK: return "a socket";
      default: return "of no kind a diskette holds";
    }
  }

  archive* a_;
  std::uint64_t capacity_;
  std::uint64_t used_ = 0;
  Fd root_;
};

}  // namespace

velmar::Result<void> unpackDisketteImage(const fs::path& image, const fs::path& folder, std::uint64_t capacity) {
  // Opened without waiting, so that a FIFO given as the image cannot hang
  // the insertion; only a regular file is read.
  Fd fd(::open(image.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return velmar::Error{systemMessage("cannot open " + image.string())};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return velmar::Error{image.string() + " is not a file"};
  ::fcntl(fd.get(), F_SETFL, 0);
  Archive a = tarReader();
  if (!a) return velmar::Error{"out of memory"};
  if (archive_read_open_fd(a.get(), fd.get(), 65536) != ARCHIVE_OK)
    return velmar::Error{"not a plain tar file: " + errorOf(a.get())};
  return Extraction(a.get(), capacity).into(folder);
}

velmar::Result<void> unpackDisketteImage(const void* data, std::size_t size, const fs::path& folder,
                                         std::uint64_t capacity) {
  Archive a = tarReader();
  if (!a) return velmar::Error{"out of memory"};
  if (archive_read_open_memory(a.get(), data, size) != ARCHIVE_OK)
    return velmar::Error{std::string("not a plain tar file: ") + errorOf(a.get())};
  return Extraction(a.get(), capacity).into(folder);
}

}  // namespace velmar::unpack
