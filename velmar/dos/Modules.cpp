#include "dos/Modules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <filesystem>
#include <link.h>
#include <map>
#include <mutex>
#include <optional>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <vector>

#include "client/connection/Connection.h"
#include "dos/Machine.h"
#include "prefix/Prefix.h"

namespace fs = std::filesystem;

namespace velmar::dos {

namespace {

struct Module {
  std::string path;
  void* handle = nullptr;
  int loads = 0;  // DosLoadModule calls not yet freed
};

std::mutex gMutex;
std::map<HMODULE, Module> gModules;
HMODULE gNextModule = 0x2001;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// "ZORVHOOK", "zorvhook.dll" and "C:\X\ZORVHOOK.DLL" all name ZORVHOOK.DLL.
bool sameModuleName(const std::string& wanted, const std::string& file) {
  std::string w = upper(wanted);
  auto slash = w.find_last_of("\\/:");
  if (slash != std::string::npos) w = w.substr(slash + 1);
  std::string f = upper(fs::path(file).filename().string());
  if (w == f) return true;
  auto dot = f.rfind('.');
  return w.find('.') == std::string::npos && dot != std::string::npos && f.substr(0, dot) == w;
}

HMODULE remember(const std::string& path, void* handle) {
  for (auto& [h, m] : gModules)
    if (m.path == path) return h;
  HMODULE h = gNextModule++;
  gModules[h] = Module{path, handle, 0};
  return h;
}

std::string findLoaded(const std::string& name) {
  std::string found;
  auto visit = [&](const std::string& file) {
    if (found.empty() && !file.empty() && sameModuleName(name, file)) found = file;
  };
  std::error_code ec;
  visit(fs::read_symlink("/proc/self/exe", ec).string());
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        (*static_cast<decltype(visit)*>(data))(info->dlpi_name ? info->dlpi_name : "");
        return 0;
      },
      &visit);
  return found;
}

// A folder is taken to be as it was when its modification time is the same
// and it was last changed well before it was read: the time moves in coarse
// steps, and a change right after the reading could leave it as it was.
struct Unchanged {
  bool kept = false;
  timespec mtime{};
  off_t size = 0;
  ino_t inode = 0;

  static constexpr int kQuietSeconds = 2;
  bool holds(const struct stat& st) const {
    return kept && mtime.tv_sec == st.st_mtim.tv_sec && mtime.tv_nsec == st.st_mtim.tv_nsec && size == st.st_size &&
           inode == st.st_ino;
  }
  void note(const struct stat& st) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    mtime = st.st_mtim;
    size = st.st_size;
    inode = st.st_ino;
    kept = st.st_mtim.tv_sec + kQuietSeconds < now.tv_sec;
  }
};

// The whole of a small file; nothing when it cannot be read.
std::optional<std::string> contentsOf(const fs::path& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  return text;
}

// The machine as its settings say, opened again only when they read
// differently from the last time.
std::optional<velmar::prefix::Prefix> machineNow() {
  static std::mutex m;
  struct Kept {
    std::optional<velmar::prefix::Prefix> machine;
    std::optional<std::string> settings;
  };
  static Kept* kept = new Kept();  // used until the process ends
  auto settings = contentsOf(velmar::prefix::Prefix::defaultRoot() / "settings.ini");
  std::lock_guard lock(m);
  if (settings && kept->machine && kept->settings == settings) return kept->machine;
  auto machine = velmar::prefix::Prefix::open();
  if (!machine) {
    kept->machine.reset();
    return std::nullopt;
  }
  kept->machine = std::move(*machine);
  // Read again: opening a new machine writes its settings first.
  kept->settings = contentsOf(kept->machine->settingsFile());
  return kept->machine;
}

// The folders a module given by name is looked for in: the program's own,
// the client library's, then the machine's module path; each once.
std::vector<fs::path> moduleFolders() {
  std::error_code ec;
  std::vector<fs::path> dirs{fs::read_symlink("/proc/self/exe", ec).parent_path()};
  auto add = [&](const fs::path& dir) {
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  };
  add(fs::path(client::libraryDirectory()));
  auto machine = machineNow();
  if (!machine) return dirs;
  for (const std::string& folder : machine->settings().modulePath) {
    auto host = machine->hostPath(folder);
    if (host) add(*host);
  }
  return dirs;
}

// The names of the regular files in a folder (and of the links, told apart
// when looked up), read again only when the folder has changed since. A
// dialog that loads an optional module each time it opens asks for the
// same missing name again and again.
//
// A folder's modification time moves whenever a name in it comes or goes.
class FolderNames {
 public:
  // The name in `dir` that is `file` without regard to case, if any.
  std::optional<std::string> find(const fs::path& dir, const std::string& file) {
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    std::lock_guard lock(m_);
    Listing& l = listings_[dir.string()];
    if (!l.folder.holds(st)) read(dir, st, l);
    for (const std::string& name : l.names)
      if (::strcasecmp(name.c_str(), file.c_str()) == 0) {
        std::error_code ec;
        if (fs::is_regular_file(dir / name, ec)) return name;
      }
    return std::nullopt;
  }

 private:
  struct Listing {
    Unchanged folder;
    std::vector<std::string> names;
  };

  static void read(const fs::path& dir, const struct stat& st, Listing& l) {
    l.names.clear();
    l.folder.note(st);
    if (DIR* d = ::opendir(dir.c_str())) {
      while (const dirent* e = ::readdir(d))
        if (e->d_type == DT_REG || e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) l.names.emplace_back(e->d_name);
      ::closedir(d);
    } else {
      l.folder.kept = false;
    }
  }

  std::mutex m_;
  std::map<std::string, Listing> listings_;
};

std::string findOnDisk(const std::string& name) {
  static FolderNames* names = new FolderNames();  // used until the process ends
  std::string file = fs::path(name).filename().string();
  if (upper(file).find('.') == std::string::npos) file += ".DLL";
  for (const fs::path& dir : moduleFolders())
    if (auto found = names->find(dir, file)) return (dir / *found).string();
  return "";
}

}  // namespace

APIRET loadModuleByPath(const std::string& path, HMODULE& hmod) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!handle) return ERROR_MOD_NOT_FOUND;
  std::lock_guard lock(gMutex);
  const std::size_t known = gModules.size();
  hmod = remember(path, handle);
  // The module keeps one reference of the loader's however often it is
  // loaded: DosFreeModule gives it back when the last load is freed.
  if (gModules.size() == known) dlclose(handle);
  gModules[hmod].loads++;
  return NO_ERROR;
}

bool modulePath(HMODULE hmod, std::string& path) {
  std::lock_guard lock(gMutex);
  auto it = gModules.find(hmod);
  if (it == gModules.end()) return false;
  path = it->second.path;
  return true;
}

}  // namespace velmar::dos

using namespace velmar::client;
using namespace velmar::dos;

extern "C" {

APIRET APIENTRY DosQueryModuleHandle(PCSZ pszModname, PHMODULE phmod) {
  if (!pszModname || !phmod) return ERROR_INVALID_PARAMETER;
  std::string path = findLoaded(pszModname);
  if (path.empty()) return ERROR_MOD_NOT_FOUND;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  std::error_code ec;
  if (!handle && path == fs::read_symlink("/proc/self/exe", ec).string()) handle = dlopen(nullptr, RTLD_NOW);
  if (!handle) return ERROR_MOD_NOT_FOUND;
  std::lock_guard lock(gMutex);
  for (auto& [h, m] : gModules) {
    if (m.path != path) continue;
    // Known already: give back the reference this lookup took, so that the
    // module still goes when DosFreeModule lets go of it.
    dlclose(handle);
    *phmod = h;
    return NO_ERROR;
  }
  *phmod = remember(path, handle);
  return NO_ERROR;
}

APIRET APIENTRY DosLoadModule(PSZ pszName, ULONG cbName, PCSZ pszModname, PHMODULE phmod) {
  if (!pszModname || !phmod) return ERROR_INVALID_PARAMETER;
  std::string path = findLoaded(pszModname);
  if (path.empty()) path = findOnDisk(pszModname);
  APIRET rc = path.empty() ? ERROR_MOD_NOT_FOUND : loadModuleByPath(path, *phmod);
  if (rc != NO_ERROR && pszName && cbName > 0) {
    // The name of what could not be loaded, for the caller's message.
    std::strncpy(pszName, pszModname, cbName - 1);
    pszName[cbName - 1] = 0;
  }
  return rc;
}

APIRET APIENTRY DosQueryProcAddr(HMODULE hmod, ULONG ordinal, PCSZ pszName, PFN* ppfn) {
  if (!ppfn) return ERROR_INVALID_PARAMETER;
  *ppfn = nullptr;
  if (ordinal != 0 || !pszName) return ERROR_INVALID_PARAMETER;
  void* handle = nullptr;
  {
    std::lock_guard lock(gMutex);
    auto it = gModules.find(hmod);
    if (it == gModules.end()) return ERROR_INVALID_HANDLE;
    handle = it->second.handle;
  }
  void* sym = dlsym(handle, pszName);
  if (!sym) return ERROR_PROC_NOT_FOUND;
  *ppfn = reinterpret_cast<PFN>(sym);
  return NO_ERROR;
}

APIRET APIENTRY DosFreeModule(HMODULE hmod) {
  std::lock_guard lock(gMutex);
  auto it = gModules.find(hmod);
  if (it == gModules.end() || it->second.loads == 0) return ERROR_INVALID_HANDLE;
  if (--it->second.loads == 0) {
    dlclose(it->second.handle);
    gModules.erase(it);
  }
  return NO_ERROR;
}

APIRET APIENTRY DosQueryModuleName(HMODULE hmod, ULONG cbName, PCHAR pch) {
  std::string path;
  if (!modulePath(hmod, path)) return ERROR_INVALID_HANDLE;
  // The program itself is known by its Velmar name.
  std::error_code ec;
  if (path == fs::read_symlink("/proc/self/exe", ec).string()) path = programName();
  if (!pch || path.size() + 1 > cbName) return ERROR_BUFFER_OVERFLOW;
  std::memcpy(pch, path.c_str(), path.size() + 1);
  return NO_ERROR;
}

}  // extern "C"
