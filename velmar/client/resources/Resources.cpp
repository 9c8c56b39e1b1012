// The loaders of a module's resources. A module's resources are read from its
// file once, the first time any of them is asked for, and kept for the life
// of the process: a module's file does not change while it is loaded.
#include "client/resources/Resources.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "dos/Modules.h"
#include "rc/ResourceFormat.h"
#include "velmar/win.h"

namespace velmar::client::res {

namespace {

struct ModuleResources {
  resfmt::Bytes section;
  resfmt::Directory directory;  // spans into section
};

std::mutex gMutex;
std::map<std::string, std::shared_ptr<const ModuleResources>> gByPath;

std::string moduleFile(HMODULE hmod) {
  if (hmod == 0) {
    static const std::string exe = [] {
      std::error_code ec;
      return std::filesystem::read_symlink("/proc/self/exe", ec).string();
    }();
    return exe;
  }
  std::string path;
  return dos::modulePath(hmod, path) ? path : std::string();
}

std::shared_ptr<const ModuleResources> resourcesOf(HMODULE hmod) {
  std::string path = moduleFile(hmod);
  if (path.empty()) return nullptr;
  std::lock_guard lock(gMutex);
  auto it = gByPath.find(path);
  if (it != gByPath.end()) return it->second;
  auto loaded = std::make_shared<ModuleResources>();
  // A file that cannot be read, or whose resources are damaged, has none.
  if (auto section = resfmt::readResourceSection(path)) {
    loaded->section = std::move(*section);
    if (auto directory = resfmt::decodeChunks(loaded->section)) loaded->directory = std::move(*directory);
  }
  gByPath[path] = loaded;
  return loaded;
}

// The data of one resource, or nothing. The span stays valid while the
// returned owner lives.
struct Found {
  std::shared_ptr<const ModuleResources> owner;
  std::span<const std::uint8_t> data;
};

std::optional<Found> find(HMODULE hmod, ULONG type, ULONG id) {
  auto resources = resourcesOf(hmod);
  if (!resources) return std::nullopt;
  auto it = resources->directory.find({type, id});
  if (it == resources->directory.end()) return std::nullopt;
  return Found{resources, it->second};
}

std::optional<Image> firstImage(HMODULE hmod, ULONG type, ULONG id) {
  auto images = loadImages(hmod, type, id);
  if (!images) return std::nullopt;
  return std::move(images->front());
}

LONG copyText(const std::optional<std::string>& text, LONG cchMax, PSZ pchBuffer) {
  if (!pchBuffer || cchMax <= 0) return 0;
  if (!text) {
    pchBuffer[0] = 0;
    return 0;
  }
  LONG cch = static_cast<LONG>(std::min<std::size_t>(text->size(), static_cast<std::size_t>(cchMax - 1)));
  std::memcpy(pchBuffer, text->data(), static_cast<std::size_t>(cch));
  pchBuffer[cch] = 0;
  return cch;
}

}  // namespace

std::optional<std::string> loadString(HMODULE hmod, ULONG id) {
  auto found = find(hmod, RT_STRING, id);
  if (!found) return std::nullopt;
  return std::string(found->data.begin(), found->data.end());
}

std::optional<std::string> loadMessage(HMODULE hmod, ULONG id) {
  auto found = find(hmod, RT_MESSAGE, id);
  if (!found) return std::nullopt;
  return std::string(found->data.begin(), found->data.end());
}

std::optional<std::vector<MenuItem>> loadMenu(HMODULE hmod, ULONG id) {
  auto found = find(hmod, RT_MENU, id);
  return found ? resfmt::decodeMenu(found->data) : std::nullopt;
}

std::optional<DialogTemplate> loadDialog(HMODULE hmod, ULONG id) {
  auto found = find(hmod, RT_DIALOG, id);
  return found ? resfmt::decodeDialog(found->data) : std::nullopt;
}

std::optional<std::vector<AccelEntry>> loadAccelTable(HMODULE hmod, ULONG id) {
  auto found = find(hmod, RT_ACCELTABLE, id);
  return found ? resfmt::decodeAccelTable(found->data) : std::nullopt;
}

std::optional<std::vector<HelpTableEntry>> loadHelpTable(HMODULE hmod, ULONG id) {
  auto found = find(hmod, RT_HELPTABLE, id);
  return found ? resfmt::decodeHelpTable(found->data) : std::nullopt;
}

std::optional<std::vector<HelpSubtableEntry>> loadHelpSubtable(HMODULE hmod, ULONG id) {
  auto found = find(hmod, RT_HELPSUBTABLE, id);
  return found ? resfmt::decodeHelpSubtable(found->data) : std::nullopt;
}

std::optional<std::vector<Image>> loadImages(HMODULE hmod, ULONG type, ULONG id) {
  auto found = find(hmod, type, id);
  return found ? resfmt::decodeImages(found->data) : std::nullopt;
}

std::optional<Image> loadBitmap(HMODULE hmod, ULONG id) { return firstImage(hmod, RT_BITMAP, id); }

// Icons and pointers are one kind of resource; a pointer's hot spot is what
// an icon does not use.
std::optional<Image> loadIcon(HMODULE hmod, ULONG id) { return firstImage(hmod, RT_POINTER, id); }
std::optional<Image> loadPointer(HMODULE hmod, ULONG id) { return firstImage(hmod, RT_POINTER, id); }

std::optional<std::vector<std::uint8_t>> loadRaw(HMODULE hmod, ULONG type, ULONG id) {
  auto found = find(hmod, type, id);
  if (!found) return std::nullopt;
  return std::vector<std::uint8_t>(found->data.begin(), found->data.end());
}

}  // namespace velmar::client::res

using namespace velmar::client;

extern "C" {

LONG APIENTRY WinLoadString(HAB, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer) {
  return res::copyText(res::loadString(hmod, id), cchMax, pchBuffer);
}

LONG APIENTRY WinLoadMessage(HAB, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer) {
  return res::copyText(res::loadMessage(hmod, id), cchMax, pchBuffer);
}

}  // extern "C"
