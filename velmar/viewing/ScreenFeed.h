// What every viewer keeps of the desktop's screen: the generation it has
// shown, whether a frame is asked for, and when the next may be. The
// desktop answers a frame request only once the screen may have changed,
// and after a viewer's first frame with only the parts that changed since
// its last one; the pixels come in a memory file, mapped here for reading.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/Protocol.h"
#include "viewing/DesktopLink.h"

namespace velmar::viewing {

// A memory file of the desktop's pixels, mapped for reading.
class MappedFrame {
 public:
  MappedFrame(int fd, std::size_t size);
  ~MappedFrame();
  MappedFrame(MappedFrame&& other) noexcept;
  MappedFrame& operator=(MappedFrame&&) = delete;
  MappedFrame(const MappedFrame&) = delete;

  std::span<const std::uint8_t> bytes() const {
    return data_ ? std::span(data_, size_) : std::span<const std::uint8_t>{};
  }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_;
};

// One answer that has something to show: the whole screen (cy rows of cx
// pixels), or the changed parts one after another, each top row first;
// four bytes a pixel, blue, green, red, unused.
struct ScreenUpdate {
  bool partial = false;
  std::int32_t cx = 0, cy = 0;
  std::uint64_t generation = 0;
  std::vector<protocol::FrameRect> rects;
  MappedFrame pixels;
};

class ScreenFeed {
 public:
  // The screen is asked for at most this often, however busy the desktop.
  static constexpr auto kFrameInterval = std::chrono::milliseconds(16);

  // Asks for the next frame, with the desktop's own pointer drawn, unless
  // one is out or the interval since the last has not passed.
  void askIfDue(DesktopLink& link);
  // How long a poll may sleep before askIfDue has work: -1 while a frame is out.
  int pollTimeout() const;

  // Reads the answer to a frame request: false when it cannot be decoded.
  // `update` holds what there is to show, if anything; the viewer calls
  // shown() once it shows it, and a frame it could not show is asked for again.
  bool take(protocol::Frame& frame, std::optional<ScreenUpdate>& update);
  void shown(const ScreenUpdate& update) { generation_ = update.generation; }
  bool hasShownAny() const { return generation_ != 0; }

 private:
  using Clock = std::chrono::steady_clock;

  bool frameAsked_ = false;
  std::uint64_t generation_ = 0;
  Clock::time_point nextFrameAt_{};
};

}  // namespace velmar::viewing
