/*
 * Keeps the process-wide tables of message queues, windows and window classes, and gives each
 * thread its id and its own queue. One mutex guards all the maps; lookups return shared pointers
 * or copies, which stay usable after the lock is released. A window is entered by handle, by
 * parent and by parent with id, and adding, removing or reparenting it changes these maps together
 * under that lock.
 */
#include <algorithm>
#include <atomic>

#include "client/windows/Process.h"

namespace velmar::client {

namespace {
thread_local TID tlsTid = 0;
// Weak, so a queue taken out of the registry dies with its last holder, after which currentQueue()
// gives null.
thread_local std::weak_ptr<MsgQueue> tlsQueue;
std::atomic<TID> gNextTid{1};
}  // namespace

Process& Process::get() {
  static Process* process = new Process();  // lives until the process ends
  return *process;
}

TID currentTid() {
  if (!tlsTid) tlsTid = gNextTid.fetch_add(1);
  return tlsTid;
}

std::shared_ptr<MsgQueue> currentQueue() { return tlsQueue.lock(); }

std::shared_ptr<MsgQueue> Process::queue(HMQ hmq) {
  std::lock_guard lock(m_);
  auto it = queues_.find(hmq);
  return it == queues_.end() ? nullptr : it->second;
}

void Process::addQueue(std::shared_ptr<MsgQueue> q) {
  if (q->tid == currentTid()) tlsQueue = q;
  std::lock_guard lock(m_);
  queues_[q->hmq] = std::move(q);
}

void Process::removeQueue(HMQ hmq) {
  std::lock_guard lock(m_);
  queues_.erase(hmq);
}

std::vector<std::shared_ptr<MsgQueue>> Process::queues() {
  std::lock_guard lock(m_);
  std::vector<std::shared_ptr<MsgQueue>> out;
  for (auto& [h, q] : queues_) out.push_back(q);
  return out;
}

std::shared_ptr<LocalWindow> Process::window(HWND hwnd) {
  std::lock_guard lock(m_);
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? nullptr : it->second;
}

namespace {

template <class Index>
void eraseFrom(Index& byId, HWND parent, ULONG id, HWND hwnd) {
  // Siblings may share an id, so the handle picks the entry: with 7 and 9 both under {5, 100},
  // erasing 9 leaves 7.
  auto [from, to] = byId.equal_range({parent, id});
  for (auto it = from; it != to; ++it)
    if (it->second == hwnd) {
      byId.erase(it);
      return;
    }
}

}  // namespace

void Process::addWindow(std::shared_ptr<LocalWindow> w) {
  std::lock_guard lock(m_);
  children_[w->parent].push_back(w->hwnd);
  byId_.insert({{w->parent, w->id}, w->hwnd});
  // Comes last because the move empties w, which the lines above still read.
  windows_[w->hwnd] = std::move(w);
}

void Process::removeWindow(HWND hwnd) {
  std::lock_guard lock(m_);
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return;
  auto& sibs = children_[it->second->parent];
  std::erase(sibs, hwnd);
  if (sibs.empty()) children_.erase(it->second->parent);
  eraseFrom(byId_, it->second->parent, it->second->id, hwnd);
  windows_.erase(it);
}

// Returns a copy, so a caller can call window() on each handle; that locks m_ again and would
// deadlock under a held lock.
std::vector<HWND> Process::childrenOf(HWND hwnd) {
  std::lock_guard lock(m_);
  auto it = children_.find(hwnd);
  return it == children_.end() ? std::vector<HWND>{} : it->second;
}

HWND Process::childWithId(HWND parent, ULONG id) {
  std::lock_guard lock(m_);
  // The first made of several with the same id, as the desktop's list finds it.
  auto [from, to] = byId_.equal_range({parent, id});
  return from == to ? 0 : from->second;
}

void Process::reparent(HWND hwnd, HWND parent) {
  std::lock_guard lock(m_);
  auto it = windows_.find(hwnd);
  if (it == windows_.end() || it->second->parent == parent) return;
  auto& old = children_[it->second->parent];
  std::erase(old, hwnd);
  if (old.empty()) children_.erase(it->second->parent);
  // Must run before the parent changes, since the old parent is part of the key.
  eraseFrom(byId_, it->second->parent, it->second->id, hwnd);
  it->second->parent = parent;
  children_[parent].push_back(hwnd);
  byId_.insert({{parent, it->second->id}, hwnd});
}

bool Process::registerClass(const std::string& name, const WindowClass& cls) {
  std::lock_guard lock(m_);
  // Registering a name again replaces its earlier entry.
  classes_[name] = cls;
  return true;
}

bool Process::findClass(const std::string& name, WindowClass& out) {
  std::lock_guard lock(m_);
  auto it = classes_.find(name);
  if (it == classes_.end()) return false;
  out = it->second;
  return true;
}

}  // namespace velmar::client
