// The desktop's render thread: it keeps the viewer's screen (Compositor),
// composes the frames viewers ask for and makes screenshots, each from a
// picture of the desktop (Scene) the server's thread handed over, while the
// server's thread goes on serving the programs. The two meet only here, and
// only over whole jobs: the server's thread starts one when none is under
// way and takes its answers once it is done, never waiting for either.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/Channel.h"
#include "protocol/Protocol.h"
#include "server/Compositor.h"
#include "server/Scene.h"

namespace velmar::server {

class RenderThread {
 public:
  // A viewer's ask for a frame; with mayWait it is answered only when the
  // screen shows something it has not seen.
  struct FrameAsk {
    std::uint64_t client = 0;
    std::uint32_t serial = 0;
    bool pointer = true;
    bool mayWait = true;
  };
  // A screenshot: the screen, or one window alone (hwnd), as the picture
  // taken when it was asked for shows it.
  struct ShotAsk {
    std::uint64_t client = 0;
    std::uint32_t serial = 0;
    std::uint32_t hwnd = 0;
    bool pointer = true;
    std::shared_ptr<const Scene> scene;
  };
  struct Job {
    std::shared_ptr<const Scene> scene;  // for the frames
    std::vector<FrameAsk> frames;
    std::vector<ShotAsk> shots;
    std::vector<std::uint64_t> goneViewers;  // whose last frames are forgotten
  };
  struct Answer {
    enum class What { Frame, Unchanged, Shot };
    What what = What::Frame;
    std::uint64_t client = 0;
    std::uint32_t serial = 0;
    FrameAsk ask;        // for Unchanged: the ask, to wait on
    ShotAsk shotAsk;     // the screenshot's, without its picture
    bool locked = false;  // the picture was of the lock screen
    protocol::FrameReply frame;
    protocol::ScreenshotReply shot;
    protocol::UniqueFd fd;  // the pixels, or the PNG
  };

  // holdWhile: a test switch; while that file exists each job waits, taken
  // but before anything of it is composed, and the file's name with
  // ".held" added exists while it waits.
  explicit RenderThread(const Screen& screen, std::string holdWhile = {});
  ~RenderThread();
  RenderThread(const RenderThread&) = delete;
  RenderThread& operator=(const RenderThread&) = delete;

  // The server's side. Whether a job is under way.
  bool busy() const { return busy_; }
  // Starts a job; only while none is under way.
  void start(Job job);
  // Readable when a job is done.
  int readyFd() const { return ready_.get(); }
  // The answers of the job under way once it is done; nothing before.
  std::optional<std::vector<Answer>> finished();

 private:
  void run();
  std::vector<Answer> work(Job& job);
  Answer frame(const Scene& scene, const FrameAsk& ask);
  static Answer shot(const ShotAsk& ask);
  void holdIfAsked();

  const std::string holdWhile_;
  bool busy_ = false;  // the server's thread's own

  // The render thread's own.
  Compositor compositor_;
  struct ViewerFrame {
    std::uint64_t frame = 0;
    bool pointer = true;
  };
  std::map<std::uint64_t, ViewerFrame> viewers_;

  // Shared, under the mutex.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Job> job_;
  std::optional<std::vector<Answer>> done_;
  bool stop_ = false;

  protocol::UniqueFd ready_;  // an eventfd
  std::thread thread_;        // last: started once everything else is
};

}  // namespace velmar::server
