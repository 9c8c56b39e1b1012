/*
 * Turns a list of files into folders DISK1, DISK2 and so on, one for each diskette. parseFileList
 * checks only the text of the list; buildDisketteSet packs the files into a staging folder, lays
 * them out and writes INSTALL.INI, repeating layout and script until the script fits the room kept
 * for it. Sizes are compared in whole sectors, since that is what a file takes on a diskette. An
 * earlier set is deleted only once the layout is settled, and the staged files are then renamed
 * into place.
 */
#include "unpack/DisketteSet.h"

#include <cstdio>
#include <map>
#include <memory>

#include "profile/ProfileFile.h"
#include "unpack/Arguments.h"
#include "unpack/PackedFile.h"

namespace fs = std::filesystem;

namespace velmar::unpack {

namespace {

constexpr std::uint64_t kSector = 512;
constexpr char kScript[] = "INSTALL.INI";

// unique_ptr skips the closer for a null pointer, so a failed fopen needs no extra care. The
// result of fclose is lost here, which is why the writers below close their output themselves.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// One file of the set as it will lie on a diskette.
struct Placed {
  // Points into the caller's vector, which must stay alive and unchanged while the set is built.
  const SetFile* file = nullptr;
  std::string name;       // on the diskette
  fs::path staged;        // packed copy, for packed files
  std::uint64_t size = 0; // on the diskette
  std::uint64_t installedSize = 0;
  int diskette = 1;
};

// Hands pack() the original file name, because the staged name has lost a letter: ZORVANK.EXE is
// staged as ZORVANK.EX_.
velmar::Result<void> packInto(const SetFile& file, const fs::path& staged) {
  File in(std::fopen(file.path.c_str(), "rb"));
  if (!in) return velmar::Error{"cannot read " + file.path.string()};
  File out(std::fopen(staged.c_str(), "wb"));
  if (!out) return velmar::Error{"cannot write " + staged.string()};
  auto packed = pack(in.get(), file.path.filename().string(), out.get());
  if (!packed) return velmar::Error{file.path.string() + ": " + packed.error().message};
  // Buffered bytes may reach the disk only at fclose, so a full disk can show up here first.
  // release() keeps the closer from closing the file a second time.
  if (std::fclose(out.release()) != 0) return velmar::Error{"cannot write " + staged.string()};
  return {};
}

// Places the packed files in list order, each on the current diskette while
// it fits, else on the next; diskette 1 starts with `firstUsed` bytes taken.
velmar::Result<int> layOut(std::vector<Placed>& packed, std::uint64_t firstUsed, std::uint64_t markerSize,
                           std::uint64_t capacity) {
  // Never goes back to an earlier diskette, even if a later file would fit there. With a capacity
  // of 40960, 3584 bytes taken and two files of 20480: the first brings diskette 1 to 24064, the
  // second would make 44544 and goes to diskette 2, which then holds 512 + 20480 = 20992.
  int diskette = 1;
  std::uint64_t used = firstUsed;
  for (Placed& p : packed) {
    const std::uint64_t need = sectorBytes(p.size);
    // Once this holds, a fresh diskette with only its marker has room for the file, so moving on
    // once is enough. firstUsed is not checked here; the caller compares it with the capacity.
    if (need + markerSize > capacity)
      return velmar::Error{p.name + " takes " + std::to_string(need) + " bytes packed, more than a diskette's " +
                           std::to_string(capacity)};
    if (used + need > capacity) {
      ++diskette;
      used = markerSize;
    }
    used += need;
    p.diskette = diskette;
  }
  return diskette;
}

velmar::Result<void> writeScript(const fs::path& path, const std::vector<Placed>& packed, int diskettes,
                                 const SetOptions& options) {
  std::error_code ec;
  // The script is written anew in each layout round, so entries of the round before must not stay
  // in it.
  fs::remove(path, ec);
  profile::ProfileFile ini(path);
  // Strings are kept with their NUL, as the profile calls write them.
  auto put = [&](const std::string& app, const std::string& key, const std::string& value) -> velmar::Result<void> {
    return ini.write(app, key, std::string_view(value.c_str(), value.size() + 1));
  };
  std::vector<std::pair<std::string, std::string>> product{{"DISK", std::to_string(diskettes)}};
  for (int i = 1; i <= diskettes; ++i) product.emplace_back("LABEL" + std::to_string(i), markerName(options.labelStem, i));
  product.emplace_back("NAME", options.product);
  for (const auto& [key, value] : product)
    if (auto r = put("PRODUCT", key, value); !r) return r;
  if (auto r = put(options.product, "FILES", std::to_string(packed.size())); !r) return r;
  for (std::size_t i = 0; i < packed.size(); ++i) {
    const Placed& p = packed[i];
    // Entries are numbered from 1 in list order, whatever diskette the file lies on. SZE is the
    // size before packing, not the one used for the layout.
    const std::string n = std::to_string(i + 1);
    const std::pair<std::string, std::string> entries[] = {
        {"SRC" + n, p.name},
        {"TRG" + n, p.file->target},
        {"DSK" + n, std::to_string(p.diskette)},
        {"SZE" + n, std::to_string(p.installedSize)},
        {"MAP" + n, p.file->map},
    };
    for (const auto& [key, value] : entries)
      if (auto r = put(options.product, key, value); !r) return r;
  }
  return {};
}

std::string markerText(int diskette, int diskettes) {
  return "Zorvank/2 distribution diskette " + std::to_string(diskette) + " of " + std::to_string(diskettes) + "\r\n";
}

velmar::Result<void> writeText(const fs::path& path, const std::string& text) {
  File out(std::fopen(path.c_str(), "wb"));
  // The order of the tests matters: fclose runs only after a complete write, and after a short one
  // the file is still owned by `out`, which closes it.
  if (!out || std::fwrite(text.data(), 1, text.size(), out.get()) != text.size() || std::fclose(out.release()) != 0)
    return velmar::Error{"cannot write " + path.string()};
  return {};
}

// Decides which folders a new build deletes: DISK2 and DISK12 match, DISK, DISK2.OLD and disk2 do
// not.
bool isSetFolder(const fs::path& p) {
  const std::string name = p.filename().string();
  if (name.size() < 5 || name.compare(0, 4, "DISK") != 0) return false;
  return name.find_first_not_of("0123456789", 4) == std::string::npos;
}

}  // namespace

// Rounds up: 0 stays 0, 1 gives 512, 513 gives 1024.
std::uint64_t sectorBytes(std::uint64_t size) { return (size + kSector - 1) / kSector * kSector; }

std::string markerName(std::string_view stem, int diskette) {
  return std::string(stem.substr(0, 8)) + ".DK" + std::to_string(diskette);
}

velmar::Result<std::vector<SetFile>> parseFileList(std::string_view text, const fs::path& base) {
  std::vector<SetFile> files;
  int line = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    // For a last line without a newline this lands one past the end of the text, which ends the
    // loop. Blank and comment lines still count in `line`.
    start = end + 1;
    ++line;
    auto fail = [&](const std::string& what) { return velmar::Error{"line " + std::to_string(line) + ": " + what}; };
    auto words = splitWords(raw);
    if (!words) return fail(words.error().message);
    std::vector<std::string>& w = *words;
    if (w.empty() || w[0].front() == '#') continue;
    SetFile file;
    std::size_t i = 0;
    // From here `i` is the index of the kind word, 0 or 1, and the word counts below are relative
    // to it.
    if (w[i] == "optional") {
      file.optional = true;
      ++i;
    }
    if (i >= w.size()) return fail("expected \"packed PATH [TARGET [MAP]]\" or \"setup PATH\"");
    if (w[i] == "packed") {
      file.kind = SetFile::Kind::Packed;
      if (w.size() < i + 2 || w.size() > i + 4) return fail("expected \"packed PATH [TARGET [MAP]]\"");
      if (w.size() > i + 2 && w[i + 2] != "-") file.target = w[i + 2];
      if (w.size() > i + 3) {
        char* endp = nullptr;
        // Only checks that the whole word is a number; the value is dropped and the text goes into
        // the script as written. Base 0 takes 0x4 as hexadecimal and 010 as octal 8.
        std::strtoul(w[i + 3].c_str(), &endp, 0);
        if (w[i + 3].empty() || *endp) return fail("MAP must be a number, as 0x4: " + w[i + 3]);
        file.map = w[i + 3];
      }
    } else if (w[i] == "setup") {
      file.kind = SetFile::Kind::Setup;
      if (w.size() != i + 2) return fail("expected \"setup PATH\"");
    } else {
      return fail("unknown kind \"" + w[i] + "\" (packed or setup)");
    }
    file.path = w[i + 1];
    if (file.path.is_relative()) file.path = base / file.path;
    if (!isPlainFileName(file.path.filename().string())) return fail("not a file name: " + file.path.string());
    files.push_back(std::move(file));
  }
  return files;
}

velmar::Result<SetReport> buildDisketteSet(const std::vector<SetFile>& files, const fs::path& outDir,
                                           const SetOptions& options) {
  if (options.capacity < 4 * kSector) return velmar::Error{"a diskette of under 2048 bytes holds nothing"};
  std::error_code ec;
  fs::create_directories(outDir, ec);
  // Staging lies inside outDir so that the renames at the end stay on one file system. Removing it
  // first clears what a build that ended in an Error left there.
  const fs::path staging = outDir / ".staging";
  fs::remove_all(staging, ec);
  if (!fs::create_directories(staging, ec)) return velmar::Error{"cannot make " + staging.string()};

  SetReport report;
  std::vector<Placed> packed, setup;
  std::map<std::string, std::string> taken;  // upper-case diskette name -> what it is
  auto claim = [&](const std::string& name, const std::string& what) -> velmar::Result<void> {
    // Names are compared in upper case and over the whole set, not per diskette: a.exe and A.EXE
    // clash even if they would land on different ones.
    auto [it, fresh] = taken.emplace(upper(name), what);
    if (!fresh) return velmar::Error{what + " and " + it->second + " would both be " + name + " on a diskette"};
    return {};
  };
  for (const SetFile& f : files) {
    // A folder at this path counts as missing too.
    if (!fs::is_regular_file(f.path, ec)) {
      if (f.optional) {
        report.leftOut.push_back(f.path.filename().string());
        continue;
      }
      return velmar::Error{"no such file: " + f.path.string()};
    }
    Placed p;
    p.file = &f;
    p.installedSize = fs::file_size(f.path, ec);
    // Setup files are copied as they are, take room on diskette 1 and get no entry in the script,
    // which is written from `packed` alone.
    if (f.kind == SetFile::Kind::Setup) {
      p.name = f.path.filename().string();
      p.size = p.installedSize;
      if (auto r = claim(p.name, f.path.string()); !r) return r.error();
      setup.push_back(p);
      continue;
    }
    p.name = packedName(f.path.filename().string());
    p.staged = staging / p.name;
    // The name must be claimed before packing: A.EXE and A.EXF both become A.EX_, and the second
    // would overwrite the staged copy of the first.
    if (auto r = claim(p.name, f.path.string()); !r) return r.error();
    if (auto r = packInto(f, p.staged); !r) return r.error();
    p.size = fs::file_size(p.staged, ec);
    packed.push_back(p);
  }
  if (packed.empty()) return velmar::Error{"the list names no file to install"};
  for (int i = 1; i <= 99; ++i)
    if (auto r = claim(markerName(options.labelStem, i), "a marker file"); !r) return r.error();
  if (auto r = claim(kScript, "the install script"); !r) return r.error();

  // Diskette 1 holds the installer's files and INSTALL.INI, whose size
  // depends on where the files went: lay out again until it fits its room.
  const std::uint64_t markerSize = sectorBytes(markerText(1, 1).size());
  std::uint64_t setupSize = markerSize;
  for (const Placed& p : setup) setupSize += sectorBytes(p.size);
  const fs::path scriptStaged = staging / kScript;
  std::uint64_t scriptRoom = 0;
  int diskettes = 0;
  for (int round = 0;; ++round) {
    auto laid = layOut(packed, setupSize + scriptRoom, markerSize, options.capacity);
    if (!laid) return laid.error();
    diskettes = *laid;
    if (auto r = writeScript(scriptStaged, packed, diskettes, options); !r) return r.error();
    const std::uint64_t scriptSize = sectorBytes(fs::file_size(scriptStaged, ec));
    // The room only grows, by at least a sector a round, so a script that gets shorter ends the
    // loop with room to spare. A script of 700 bytes fails round 0 against no room, then 1024
    // bytes are kept and it passes if it still needs no more.
    if (scriptSize <= scriptRoom) break;
    if (round == 8) return velmar::Error{"INSTALL.INI does not settle on diskette 1"};
    scriptRoom = scriptSize;
  }
  // layOut does not refuse an overfull diskette 1, it just sends the packed files on to diskette
  // 2, so the check is made here.
  if (setupSize + scriptRoom > options.capacity)
    return velmar::Error{"the installer's files and INSTALL.INI take " + std::to_string(setupSize + scriptRoom) +
                         " bytes, more than a diskette's " + std::to_string(options.capacity)};
  // The marker names were claimed up to 99 only. This is the last check before the earlier set is
  // deleted.
  if (diskettes > 99) return velmar::Error{"more than 99 diskettes"};

  // Replace an earlier set.
  for (const auto& entry : fs::directory_iterator(outDir, ec))
    if (entry.is_directory() && isSetFolder(entry.path())) fs::remove_all(entry.path(), ec);
  report.diskettes.resize(diskettes);
  for (int d = 1; d <= diskettes; ++d) {
    DisketteReport& r = report.diskettes[d - 1];
    r.folder = "DISK" + std::to_string(d);
    const fs::path dir = outDir / r.folder;
    // create_directories returns false for a folder that is already there, so an old DISK folder
    // that could not be removed ends the build instead of mixing with the new set.
    if (!fs::create_directories(dir, ec)) return velmar::Error{"cannot make " + dir.string()};
    const std::string marker = markerName(options.labelStem, d);
    if (auto w = writeText(dir / marker, markerText(d, diskettes)); !w) return w.error();
    r.files.push_back(marker);
    r.used += markerSize;
  }
  const fs::path first = outDir / "DISK1";
  for (const Placed& p : setup) {
    if (!fs::copy_file(p.file->path, first / p.name, ec)) return velmar::Error{"cannot copy " + p.file->path.string()};
    report.diskettes[0].files.push_back(p.name);
    report.diskettes[0].used += sectorBytes(p.size);
  }
  fs::rename(scriptStaged, first / kScript, ec);
  if (ec) return velmar::Error{"cannot place INSTALL.INI: " + ec.message()};
  report.diskettes[0].files.push_back(kScript);
  // Counts the script's real size, which may be less than the room kept for it in the layout.
  report.diskettes[0].used += sectorBytes(fs::file_size(first / kScript, ec));
  for (const Placed& p : packed) {
    DisketteReport& r = report.diskettes[p.diskette - 1];
    fs::rename(p.staged, outDir / r.folder / p.name, ec);
    if (ec) return velmar::Error{"cannot place " + p.name + ": " + ec.message()};
    r.files.push_back(p.name);
    r.used += sectorBytes(p.size);
  }
  fs::remove_all(staging, ec);
  return report;
}

}  // namespace velmar::unpack
