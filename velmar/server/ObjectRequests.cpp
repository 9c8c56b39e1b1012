// The desktop's side of the shell's objects: WinCreateObject's requests, the
// list that the shell draws and `velmar objects` prints, and opening an
// object, which the shell does as it would on a double-click.
#include <cstdio>

#include "client/ShellApi.h"
#include "server/Server.h"
#include "velmar/dos.h"

namespace velmar::server {

using namespace velmar::protocol;

ShellObjects& Server::objects() {
  if (objectsLoaded_) return objects_;
  objectsLoaded_ = true;
  objects_ = ShellObjects(options_.objectsFile);
  std::string damage = objects_.load();
  if (!damage.empty()) std::fprintf(stderr, "the shell's objects were damaged at line %s\n", damage.c_str());
  for (const std::string& cls : options_.refuseObjectClasses) objects_.refuse(cls);
  return objects_;
}

bool Server::postToShell(std::uint32_t msg, std::uint64_t mp1) {
  for (std::uint32_t hwnd : desktop_.topLevel()) {
    const Window* w = desktop_.find(hwnd);
    if (!w || !w->isDesktopWindow) continue;
    queues_.postToWindow(hwnd, msg, mp1, 0);
    return true;
  }
  return false;
}

std::optional<HandleReply> Server::handle(Client&, const CreateObject& req, std::uint32_t) {
  HandleReply rep;
  bool changed = false;
  rep.rc = objects().create(req, rep.handle, &changed);
  // The shell reads the objects again only when there is something new to show.
  if (rep.rc == 0 && changed) postToShell(WM_SHELL_OBJECTSCHANGED, rep.handle);
  return rep;
}

std::optional<ObjectListReply> Server::handle(Client&, const QueryObjects&, std::uint32_t) {
  return ObjectListReply{objects().all()};
}

std::optional<Status> Server::handle(Client&, const OpenObject& req, std::uint32_t) {
  if (!objects().find(req.handle)) return Status{ERROR_INVALID_HANDLE};
  if (!postToShell(WM_SHELL_OPENOBJECT, req.handle)) return Status{ERROR_PATH_NOT_FOUND};
  return Status{NO_ERROR};
}

std::optional<Status> Server::handle(Client&, const DestroyObject& req, std::uint32_t) {
  std::uint32_t rc = objects().destroy(req.handle);
  if (rc == 0) postToShell(WM_SHELL_OBJECTSCHANGED, req.handle);
  return Status{rc};
}

}  // namespace velmar::server
