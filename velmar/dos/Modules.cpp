#include "dos/Modules.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <link.h>
#include <map>
#include <mutex>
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

// The folders a module given by name is looked for in: the program's own,
// the client library's, then the machine's module path.
std::vector<fs::path> moduleFolders() {
  std::error_code ec;
  std::vector<fs::path> dirs{fs::read_symlink("/proc/self/exe", ec).parent_path(), fs::path(client::libraryDirectory())};
  auto machine = velmar::prefix::Prefix::open();
  if (!machine) return dirs;
  for (const std::string& folder : machine->settings().modulePath) {
    auto host = machine->hostPath(folder);
    if (host) dirs.push_back(*host);
  }
  return dirs;
}

std::string findOnDisk(const std::string& name) {
  std::string file = fs::path(name).filename().string();
  if (upper(file).find('.') == std::string::npos) file += ".DLL";
  std::error_code ec;
  for (const fs::path& dir : moduleFolders()) {
    for (const auto& entry : fs::directory_iterator(dir, ec))
      if (upper(entry.path().filename().string()) == upper(file) && entry.is_regular_file(ec))
        return entry.path().string();
  }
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
