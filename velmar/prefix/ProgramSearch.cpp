/*
 * Turns a program name into a host file or into the reason there is none. findProgram hands a name
 * with a drive or separator straight to at(), which resolves that one path; a bare name goes
 * through at() folder by folder and last to systemProgram, which reads the host folder without the
 * resolver. The first hit ends the search. All that is carried along is the first refusal for
 * leaving the drive, kept for the answer if everything else misses.
 */
#include "prefix/ProgramSearch.h"

namespace velmar::prefix {

namespace fs = std::filesystem;

namespace {

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

ProgramSearch missed(ProgramSearch::Miss miss) {
  ProgramSearch s;
  s.miss = miss;
  return s;
}

ProgramSearch refused(const Resolution& r) {
  ProgramSearch s = missed(ProgramSearch::Miss::Refused);
  s.fault = r.fault;
  s.message = r.message;
  return s;
}

ProgramSearch at(std::string_view velmarPath, const std::function<Resolution(std::string_view)>& resolve) {
  Resolution r = resolve(velmarPath);
  if (!r) return refused(r);
  // Tested before the file itself, so that C:\NOFOLDER\TOOL.EXE reports the folder and not just a
  // missing file.
  if (r.path.folderMissing) return missed(ProgramSearch::Miss::FolderMissing);
  if (!r.path.exists) return missed(ProgramSearch::Miss::NotFound);
  if (r.path.isDirectory) return missed(ProgramSearch::Miss::IsFolder);
  ProgramSearch s;
  s.program = FoundProgram{r.path.host(), r.path.velmar()};
  return s;
}

std::optional<FoundProgram> systemProgram(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  // They are named in capitals: a look at that name spares reading the
  // whole folder, which holds every program of the system.
  std::string capitals(name);
  for (char& ch : capitals) ch = upper(ch);
  if (fs::is_regular_file(folder / capitals, ec)) return FoundProgram{folder / capitals, capitals};
  // With the error code, a folder that cannot be opened gives an empty listing and so no program,
  // not an exception.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string file = entry.path().filename().string();
    if (sameName(file, name) && entry.is_regular_file(ec)) return FoundProgram{entry.path(), file};
  }
  return std::nullopt;
}

}  // namespace

ProgramSearch findProgram(std::string_view name, std::string_view currentFolder,
                          const std::vector<std::string>& searchPath, const fs::path& systemFolder,
                          const std::function<Resolution(std::string_view)>& resolve) {
  if (name.empty()) return missed(ProgramSearch::Miss::NotFound);
  if (name.find_first_of(":\\/") != std::string_view::npos) return at(name, resolve);
  std::vector<std::string> names{std::string(name)};
  // Both names are tried in one folder before the next: TOOL, then TOOL.EXE. A dot anywhere in the
  // name counts as an extension.
  if (name.find('.') == std::string_view::npos) names.push_back(std::string(name) + ".EXE");
  std::vector<std::string> folders;
  if (!currentFolder.empty()) folders.emplace_back(currentFolder);
  folders.insert(folders.end(), searchPath.begin(), searchPath.end());
  std::optional<ProgramSearch> firstRefusal;
  for (std::string folder : folders) {
    if (folder.empty()) continue;
    if (folder.back() != '\\') folder += '\\';
    for (const std::string& n : names) {
      ProgramSearch s = at(folder + n, resolve);
      if (s) return s;
      // A link out of the drive, met before the program is found elsewhere.
      if (s.miss == ProgramSearch::Miss::Refused && s.fault == PathFault::LeavesDrive && !firstRefusal)
        firstRefusal = s;
    }
  }
  for (const std::string& n : names)
    if (auto found = systemProgram(systemFolder, n)) {
      ProgramSearch s;
      s.program = *found;
      return s;
    }
  // Other misses along the way are dropped and come out as NotFound.
  return firstRefusal ? *firstRefusal : missed(ProgramSearch::Miss::NotFound);
}

}  // namespace velmar::prefix
