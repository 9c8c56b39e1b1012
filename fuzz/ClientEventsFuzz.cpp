// Fuzz target for the client library's handling of what the desktop sends:
// posted, input and sent messages for a queue and window of this process,
// hook tables, windows gone, and replies nobody asked for. Whatever arrives,
// the library must queue it, answer it or drop it, never crash.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "client/connection/Connection.h"
#include "client/windows/Process.h"

namespace {

using velmar::client::LocalWindow;
using velmar::client::MsgQueue;
using velmar::client::Process;

constexpr HMQ kQueue = 0x10001;
constexpr HWND kWindow = 0x80000010u;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The queue and the window the seeds' events name, made afresh each time.
  Process& process = Process::get();
  auto queue = std::make_shared<MsgQueue>(kQueue, 1);
  process.addQueue(queue);
  auto window = std::make_shared<LocalWindow>();
  window->hwnd = kWindow;
  window->queue = queue;
  process.addWindow(window);
  velmar::client::Connection::receiveForTesting(std::span(data, size));
  process.removeWindow(kWindow);
  process.removeQueue(kQueue);
  return 0;
}
