#include "server/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>

#include "server/Server.h"
#include "velmar/dos.h"

namespace velmar::server {

using namespace velmar::protocol;

namespace {

// The largest area a program may allocate.
constexpr std::uint32_t kLargestArea = 64u << 20;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::optional<SharedMemReply> SharedMemory::handle(Client& c, const AllocSharedMem& req, std::uint32_t serial) {
  SharedMemReply rep;
  std::string key = upper(req.name);
  if (key.empty() || req.size == 0 || req.size > kLargestArea || req.initial.size() > req.size) {
    rep.rc = ERROR_INVALID_PARAMETER;
    return rep;
  }
  auto it = areas_.find(key);
  if (it != areas_.end()) {
    if (!req.openExisting) {
      rep.rc = ERROR_ALREADY_EXISTS;
      return rep;
    }
    if (it->second.size != req.size) {
      rep.rc = ERROR_INVALID_PARAMETER;
      return rep;
    }
  } else {
    UniqueFd fd(::memfd_create(key.c_str(), MFD_CLOEXEC));
    if (!fd || ::ftruncate(fd.get(), req.size) != 0 ||
        (!req.initial.empty() &&
         ::pwrite(fd.get(), req.initial.data(), req.initial.size(), 0) != static_cast<long>(req.initial.size()))) {
      rep.rc = ERROR_NOT_ENOUGH_MEMORY;
      return rep;
    }
    Area area;
    area.fd = std::move(fd);
    area.size = req.size;
    area.moduleData = req.openExisting != 0;
    it = areas_.emplace(key, std::move(area)).first;
    rep.created = 1;
  }
  hand(c, Kind::AllocSharedMem, serial, rep, it->second);
  return std::nullopt;
}

std::optional<SharedMemReply> SharedMemory::handle(Client& c, const GetSharedMem& req, std::uint32_t serial) {
  auto it = areas_.find(upper(req.name));
  if (it == areas_.end() || it->second.moduleData) {
    SharedMemReply rep;
    rep.rc = ERROR_FILE_NOT_FOUND;
    return rep;
  }
  hand(c, Kind::GetSharedMem, serial, SharedMemReply{}, it->second);
  return std::nullopt;
}

void SharedMemory::hand(Client& c, Kind kind, std::uint32_t serial, SharedMemReply rep, Area& area) {
  area.pids.insert(c.pid);
  rep.size = area.size;
  UniqueFd dup(::fcntl(area.fd.get(), F_DUPFD_CLOEXEC, 0));
  server_.send(c, Server::replyKind(kind), serial, rep, std::move(dup));
}

void SharedMemory::removeClient(const Client& c) {
  for (auto it = areas_.begin(); it != areas_.end();) {
    it->second.pids.erase(c.pid);
    bool unused = it->second.pids.empty() && !it->second.moduleData;
    it = unused ? areas_.erase(it) : std::next(it);
  }
}

}  // namespace velmar::server
