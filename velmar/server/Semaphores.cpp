/*
 * Keeps a table of semaphores by handle, each with a memfd page mapped here and a count of opens
 * per process. Creating or opening hands the caller a duplicate descriptor of that page and adds
 * to its count; closing, or the process ending, takes counts away. When no counts remain, end()
 * marks the word, wakes its waiters and removes the entry. The request handlers at the bottom wrap
 * these steps and send the descriptor along with the reply.
 */
#include "server/Semaphores.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cctype>

#include "server/Server.h"
#include "velmar/dos.h"

namespace velmar::server {

namespace ev = protocol::event;

// Destroying the map alone would neither wake waiters nor unmap the pages, so each entry goes
// through end().
Semaphores::~Semaphores() {
  for (auto it = sems_.begin(); it != sems_.end();) it = end(it);
}

// Upper-cases and turns slashes into backslashes, so "/sem32/Ready" becomes "\SEM32\READY". The
// bare prefix is refused, as is a result over 255 characters.
std::string Semaphores::canonicalName(const std::string& name) {
  std::string upper;
  upper.reserve(name.size());
  for (unsigned char c : name) upper += static_cast<char>(c == '/' ? '\\' : std::toupper(c));
  static const std::string prefix = "\\SEM32\\";
  if (upper.size() <= prefix.size() || upper.compare(0, prefix.size(), prefix) != 0) return "";
  if (upper.size() > 255) return "";
  return upper;
}

// Compares exactly, so the name must already be canonical. Unnamed semaphores are stored under "",
// which is why create() skips this check for them.
bool Semaphores::nameExists(const std::string& name) const {
  return std::any_of(sems_.begin(), sems_.end(), [&](const auto& kv) { return kv.second.name == name; });
}

protocol::UniqueFd Semaphores::share(const Sem& s) {
  return protocol::UniqueFd(::fcntl(s.fd.get(), F_DUPFD_CLOEXEC, 0));
}

std::uint32_t Semaphores::create(std::uint32_t pid, const std::string& name, bool posted, std::uint32_t& hev,
                                 protocol::UniqueFd& area) {
  std::string canon;
  if (!name.empty()) {
    canon = canonicalName(name);
    if (canon.empty()) return ERROR_INVALID_NAME;
    if (nameExists(canon)) return ERROR_DUPLICATE_NAME;
  }
  protocol::UniqueFd fd(::memfd_create("velmar-event-semaphore", MFD_CLOEXEC));
  if (!fd || ::ftruncate(fd.get(), ev::kAreaSize) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  void* p = ::mmap(nullptr, ev::kAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (p == MAP_FAILED) return ERROR_NOT_ENOUGH_MEMORY;
  Sem s;
  s.name = canon;
  s.fd = std::move(fd);
  // The starting state is in place before any descriptor leaves, so a holder can't see the word
  // unset.
  s.word = new (p) ev::Word(posted ? ev::kPosted : 0u);
  area = share(s);
  // Sem has no destructor that unmaps, so the page is released by hand here.
  if (!area) {
    ::munmap(p, ev::kAreaSize);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  // A handle is taken once nothing can fail any more; the first is 0x300001.
  hev = next_++;
  s.refs[pid] = 1;
  sems_.emplace(hev, std::move(s));
  return NO_ERROR;
}

// A non-empty name decides and hevIn is then ignored.
std::uint32_t Semaphores::open(std::uint32_t pid, const std::string& name, std::uint32_t hevIn, std::uint32_t& hev,
                               protocol::UniqueFd& area) {
  auto it = sems_.end();
  if (!name.empty()) {
    std::string canon = canonicalName(name);
    if (canon.empty()) return ERROR_INVALID_NAME;
    it = std::find_if(sems_.begin(), sems_.end(), [&](const auto& kv) { return kv.second.name == canon; });
    if (it == sems_.end()) return ERROR_SEM_NOT_FOUND;
  } else {
    it = sems_.find(hevIn);
    if (it == sems_.end()) return ERROR_INVALID_HANDLE;
  }
  // Duplicating comes before counting, so a failure leaves the references as they were.
  area = share(it->second);
  if (!area) return ERROR_NOT_ENOUGH_MEMORY;
  ++it->second.refs[pid];
  hev = it->first;
  return NO_ERROR;
}

// The semaphore goes: whoever still waits on it hears that its handle is
// no longer good. The holders' mappings keep the page until they drop them.
Semaphores::Sems::iterator Semaphores::end(Sems::iterator it) {
  Sem& s = it->second;
  // The mark must be set before the wake, so that a woken waiter finds it; the unmapping comes
  // after the last use of the word.
  s.word->fetch_or(ev::kGone, std::memory_order_release);
  ev::wakeAll(*s.word);
  ::munmap(s.word, ev::kAreaSize);
  return sems_.erase(it);
}

std::uint32_t Semaphores::close(std::uint32_t pid, std::uint32_t hev) {
  auto it = sems_.find(hev);
  // Only a process that created or opened the semaphore may close it.
  if (it == sems_.end() || !it->second.refs.count(pid)) return ERROR_INVALID_HANDLE;
  Sem& s = it->second;
  // A process that opened twice has count 2, and its first close leaves 1. The pid goes at zero
  // because an empty map is what ends the semaphore.
  if (--s.refs[pid] == 0) s.refs.erase(pid);
  if (s.refs.empty()) end(it);
  return NO_ERROR;
}

void Semaphores::removeProcess(std::uint32_t pid) {
  for (auto it = sems_.begin(); it != sems_.end();) {
    it->second.refs.erase(pid);
    // end() erases the entry, so the walk continues from the iterator it returns.
    it = it->second.refs.empty() ? end(it) : std::next(it);
  }
}

// ---- the requests: a semaphore's word goes to its holder with the reply ----------

std::optional<protocol::HandleReply> Semaphores::handle(Client& c, const protocol::CreateEventSem& req,
                                                        std::uint32_t serial) {
  protocol::HandleReply rep;
  protocol::UniqueFd area;
  rep.rc = create(c.pid, req.name, req.posted != 0, rep.handle, area);
  // Sent directly because the reply carries a descriptor; returning nothing keeps the dispatcher
  // from sending a second one. On an error the area is empty and the reply goes without one.
  server_.send(c, Server::replyKind(protocol::Kind::CreateEventSem), serial, rep, std::move(area));
  return std::nullopt;
}

std::optional<protocol::HandleReply> Semaphores::handle(Client& c, const protocol::OpenEventSem& req,
                                                        std::uint32_t serial) {
  protocol::HandleReply rep;
  protocol::UniqueFd area;
  rep.rc = open(c.pid, req.name, req.hev, rep.handle, area);
  server_.send(c, Server::replyKind(protocol::Kind::OpenEventSem), serial, rep, std::move(area));
  return std::nullopt;
}

std::optional<protocol::Status> Semaphores::handle(Client& c, const protocol::CloseEventSem& req, std::uint32_t) {
  return protocol::Status{close(c.pid, req.hev)};
}

}  // namespace velmar::server
