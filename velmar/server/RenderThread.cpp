/*
 * Runs one worker thread that turns pictures of the desktop into frames and PNG screenshots, each
 * handed back as an in-memory file. A job goes in through start(), is taken by run(), and its
 * answers come out through finished(); the mutex guards the handover in both directions, and an
 * eventfd tells the server's thread that the answers are there. Frames are composed once per job
 * and then cut down for each viewer to what changed since its last one. Screenshots are drawn
 * afresh from the picture each ask carries.
 */
#include "server/RenderThread.h"

#include <bit>
#include <chrono>
#include <cstdio>
#include <span>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "draw/Png.h"
#include "velmar/dos.h"
#include "velmar/win.h"

namespace velmar::server {

using namespace velmar::protocol;

namespace {

// A file in memory holding `bytes`, to go with a reply; none when the
// memory could not be had.
UniqueFd fileOf(std::span<const std::uint8_t> bytes) {
  UniqueFd fd(::memfd_create("screen", MFD_CLOEXEC));
  if (!fd) return fd;
  std::size_t done = 0;
  while (done < bytes.size()) {
    long n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    // A write may take only part of the bytes, so the loop goes on from `done`; an error or a
    // write of nothing gives up the whole file.
    if (n <= 0) return {};
    done += static_cast<std::size_t>(n);
  }
  // The file's offset is left at the end of the data.
  return fd;
}

// A window's picture that would not fit in memory: refused with its size,
// so that the one who asked can say why.
void tooLarge(ScreenshotReply& rep, const Window& w) {
  rep.rc = ERROR_NOT_ENOUGH_MEMORY;
  rep.cx = w.rect.cx;
  rep.cy = w.rect.cy;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

RenderThread::RenderThread(const Screen& screen, std::string holdWhile)
    : holdWhile_(std::move(holdWhile)),
      compositor_(screen),
      ready_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      thread_([this] { run(); }) {}

RenderThread::~RenderThread() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so that run() cannot miss it between testing its condition and going to
    // sleep. A job being worked on is still finished before join() returns.
    stop_ = true;
  }
  cv_.notify_one();
  thread_.join();
}

void RenderThread::start(Job job) {
  busy_ = true;
  {
    std::lock_guard lock(mutex_);
    job_ = std::move(job);
  }
  cv_.notify_one();
}

std::optional<std::vector<RenderThread::Answer>> RenderThread::finished() {
  if (!busy_) return std::nullopt;
  std::uint64_t count;
  // The eventfd does not block: before the job is done the read fails and nothing is returned. A
  // successful read sets the counter back to zero, so readyFd() stops being readable.
  if (::read(ready_.get(), &count, sizeof count) != static_cast<long>(sizeof count)) return std::nullopt;
  std::lock_guard lock(mutex_);
  busy_ = false;
  return std::exchange(done_, std::nullopt);
}

void RenderThread::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stop_ || job_; });
      // Tested before the job, so one handed over but not yet taken is dropped at shutdown.
      if (stop_) return;
      job = std::move(*job_);
      job_.reset();
    }
    std::vector<Answer> answers = work(job);
    // The picture's records go before the server hears of the answers.
    job = {};
    {
      std::lock_guard lock(mutex_);
      done_ = std::move(answers);
    }
    // Signalled only after `done_` is filled, so that a successful read in finished() always finds
    // the answers.
    std::uint64_t one = 1;
    [[maybe_unused]] long n = ::write(ready_.get(), &one, sizeof one);
  }
}

std::vector<RenderThread::Answer> RenderThread::work(Job& job) {
  holdIfAsked();
  // Done before the frames, so that a client listed in both gets a whole frame.
  for (std::uint64_t gone : job.goneViewers) viewers_.erase(gone);
  std::vector<Answer> answers;
  // Only frames use the job's own scene; a job of screenshots alone may leave it null.
  if (!job.frames.empty()) {
    compositor_.compose(*job.scene);
    for (const FrameAsk& ask : job.frames) answers.push_back(frame(*job.scene, ask));
  }
  for (const ShotAsk& ask : job.shots) answers.push_back(shot(ask));
  return answers;
}

void RenderThread::holdIfAsked() {
  if (holdWhile_.empty() || !exists(holdWhile_)) return;
  const std::string held = holdWhile_ + ".held";
  if (std::FILE* f = std::fopen(held.c_str(), "w")) std::fclose(f);
  while (exists(holdWhile_)) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::unlink(held.c_str());
}

RenderThread::Answer RenderThread::frame(const Scene& scene, const FrameAsk& ask) {
  Answer a;
  a.client = ask.client;
  a.serial = ask.serial;
  a.ask = ask;
  a.locked = scene.lockPrompt() != nullptr;
  FrameReply& rep = a.frame;
  rep.generation = scene.generation();
  const draw::Canvas& canvas = ask.pointer ? compositor_.screen() : compositor_.withoutPointer();
  rep.cx = canvas.width();
  rep.cy = canvas.height();
  // A viewer that has the last frames gets only what changed since.
  ViewerFrame& had = viewers_[ask.client];
  std::optional<std::vector<draw::Rect>> parts;
  // A change in whether the pointer is wanted means another canvas, so the earlier frame is no
  // base for a difference.
  if (had.frame && had.pointer == ask.pointer) parts = compositor_.changedSince(had.frame);
  // Nothing the viewer sees has changed: it waits on for a change that shows.
  if (parts && parts->empty() && ask.mayWait) {
    a.what = Answer::What::Unchanged;
    return a;
  }
  had = {compositor_.frame(), ask.pointer};
  std::int64_t partArea = 0;
  if (parts)
    for (const draw::Rect& r : *parts) partArea += static_cast<std::int64_t>(r.cx) * r.cy;
  // Above three quarters of the screen the whole canvas is sent instead. At 640 by 480, 230400
  // changed pixels still go as parts, 230401 do not.
  if (parts && partArea * 4 > static_cast<std::int64_t>(rep.cx) * rep.cy * 3) parts.reset();
  // The canvas keeps 0x00RRGGBB words: in memory on this host, blue, green,
  // red, unused - the layout the reply promises.
  static_assert(std::endian::native == std::endian::little);
  const auto& pixels = canvas.pixels();
  std::vector<std::uint32_t> packed;
  std::span<const std::uint32_t> out(pixels);
  if (parts) {
    rep.partial = 1;
    // An ask that may not wait gets an empty partial reply, without a file.
    if (parts->empty()) return a;
    packed.reserve(static_cast<std::size_t>(partArea));
    for (const draw::Rect& r : *parts) {
      // Desktop rectangles count up from the bottom, canvas rows down from the top: on a screen
      // 768 high, a top of 720 becomes row 48.
      FrameRect f{r.x, rep.cy - r.top(), r.cx, r.cy};  // rows from the top
      for (std::int32_t row = f.y; row < f.y + f.cy; ++row) {
        auto at = pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(row) * rep.cx + f.x);
        packed.insert(packed.end(), at, at + f.cx);
      }
      rep.rects.push_back(f);
    }
    out = packed;
  }
  const std::size_t bytes = out.size() * sizeof(std::uint32_t);
  a.fd = fileOf({reinterpret_cast<const std::uint8_t*>(out.data()), bytes});
  if (!a.fd) {
    a.frame = {};
    a.frame.rc = ERROR_NOT_ENOUGH_MEMORY;
    // The viewer never got this frame, so its record is cleared and its next ask starts from a
    // whole one.
    had = {};
    return a;
  }
  rep.size = static_cast<std::uint32_t>(bytes);
  return a;
}

RenderThread::Answer RenderThread::shot(const ShotAsk& ask) {
  const Scene& scene = *ask.scene;
  Answer a;
  a.what = Answer::What::Shot;
  a.client = ask.client;
  a.serial = ask.serial;
  a.shotAsk = {ask.client, ask.serial, ask.hwnd, ask.pointer, nullptr};
  a.locked = scene.lockPrompt() != nullptr;
  Renderer renderer(scene);
  std::optional<draw::Canvas> canvas;
  if (ask.hwnd == 0 || ask.hwnd == HWND_DESKTOP) {
    canvas.emplace(scene.screen().cx, scene.screen().cy);
    renderer.renderScreen(*canvas, ask.pointer ? &scene.pointer() : nullptr);
  } else if (const Window* w = scene.find(ask.hwnd); w && !draw::fitsInMemory(w->rect.cx, w->rect.cy)) {
    tooLarge(a.shot, *w);
    return a;
  } else {
    canvas = renderer.renderWindow(ask.hwnd);
  }
  if (!canvas) {
    a.shot.rc = ERROR_INVALID_HANDLE;
    return a;
  }
  auto png = draw::encodePng(*canvas);
  if (png) a.fd = fileOf(*png);
  // Covers a failed encoding as well as a failed file, so `png` holds a value below.
  if (!a.fd) {
    a.shot.rc = ERROR_NOT_ENOUGH_MEMORY;
    return a;
  }
  a.shot.cx = canvas->width();
  a.shot.cy = canvas->height();
  a.shot.size = static_cast<std::uint32_t>(png->size());
  return a;
}

}  // namespace velmar::server
