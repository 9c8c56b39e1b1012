/*
 * Keeps one frame request out at a time: askIfDue() sends it and sets frameAsked_, and take()
 * clears that, starts the interval and maps the pixels. generation_ moves on when the viewer calls
 * shown(), or at once when a partial answer has no rects, so the request after a failed mapping
 * still names the old generation.
 */
#include "viewing/ScreenFeed.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace velmar::viewing {

using namespace velmar::protocol;

MappedFrame::MappedFrame(int fd, std::size_t size) : size_(size) {
  struct stat st {};
  // Touching mapped pages past the file's end raises SIGBUS, so a file shorter than the size
  // claimed is not mapped and bytes() stays empty.
  if (size == 0 || ::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < size) return;
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p != MAP_FAILED) data_ = static_cast<const std::uint8_t*>(p);
}

MappedFrame::MappedFrame(MappedFrame&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(other.size_) {}

MappedFrame::~MappedFrame() {
  if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

void ScreenFeed::askIfDue(DesktopLink& link) {
  if (frameAsked_ || Clock::now() < nextFrameAt_) return;
  // With the desktop's own pointer: the host's is hidden over the screen.
  link.send(QueryFrame{generation_, 1});
  frameAsked_ = true;
}

int ScreenFeed::pollTimeout() const {
  if (frameAsked_) return -1;
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextFrameAt_ - Clock::now()).count();
  // The cast drops fractions, so 1 is added: with 3.4 ms left this gives 4, not a wake-up before
  // the frame is due.
  return static_cast<int>(std::max<long long>(wait, 0) + 1);
}

bool ScreenFeed::take(Frame& frame, std::optional<ScreenUpdate>& update) {
  update.reset();
  FrameReply rep;
  if (!decode(frame.payload, rep)) return false;
  frameAsked_ = false;
  nextFrameAt_ = Clock::now() + kFrameInterval;
  if (rep.rc) return true;  // asked again after the interval
  if (rep.partial && rep.rects.empty()) {
    generation_ = rep.generation;  // nothing to show has changed
    return true;
  }
  if (!frame.fd) return true;
  MappedFrame pixels(frame.fd.get(), rep.size);
  if (pixels.bytes().empty()) return true;
  update.emplace(ScreenUpdate{rep.partial != 0, rep.cx, rep.cy, rep.generation, std::move(rep.rects), std::move(pixels)});
  return true;
}

}  // namespace velmar::viewing
