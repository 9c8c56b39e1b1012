// The process's registry of its own queues, windows and window classes.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/windows/LocalWindow.h"
#include "client/windows/MsgQueue.h"
#include "velmar/win.h"

namespace velmar::client {

// The process's registry: queues by handle, windows by handle, classes.
class Process {
 public:
  static Process& get();

  std::shared_ptr<MsgQueue> queue(HMQ hmq);
  void addQueue(std::shared_ptr<MsgQueue> q);
  void removeQueue(HMQ hmq);
  std::vector<std::shared_ptr<MsgQueue>> queues();

  std::shared_ptr<LocalWindow> window(HWND hwnd);
  void addWindow(std::shared_ptr<LocalWindow> w);
  void removeWindow(HWND hwnd);
  std::vector<HWND> childrenOf(HWND hwnd);
  // The child of `parent` with this id, without walking every window.
  HWND childWithId(HWND parent, ULONG id);
  // Moves a window of this process under another parent (WinSetParent).
  void reparent(HWND hwnd, HWND parent);

  struct WindowClass {
    PFNWP proc = nullptr;
    ULONG style = 0;
    ULONG cbWindowData = 0;
  };
  bool registerClass(const std::string& name, const WindowClass& cls);
  bool findClass(const std::string& name, WindowClass& out);

 private:
  std::mutex m_;
  std::map<HMQ, std::shared_ptr<MsgQueue>> queues_;
  std::map<HWND, std::shared_ptr<LocalWindow>> windows_;
  std::map<HWND, std::vector<HWND>> children_;  // by parent, in the order made
  std::multimap<std::pair<HWND, ULONG>, HWND> byId_;  // by parent and id
  std::map<std::string, WindowClass> classes_;
};

// The calling thread's queue, if it made one.
std::shared_ptr<MsgQueue> currentQueue();
TID currentTid();

}  // namespace velmar::client
