// Frames over a Unix stream socket, with descriptor passing for shared
// memory. Used blocking by programs and non-blocking by the server.
#pragma once

#include <deque>
#include <optional>
#include <span>
#include <string>

#include "common/Result.h"
#include "protocol/Protocol.h"

namespace velmar::protocol {

// An owned file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

struct Frame {
  FrameHeader header;
  Bytes payload;
  UniqueFd fd;  // a descriptor that came with the frame, if any
};

// Collects bytes and descriptors as they arrive and cuts them into frames.
class FrameAssembler {
 public:
  // Appends received bytes; false when the stream is malformed (a frame
  // larger than the limit), after which the peer must be dropped.
  bool feed(std::span<const std::uint8_t> bytes);
  void addFd(int fd) { fds_.emplace_back(fd); }
  // The next whole frame, if one has arrived.
  std::optional<Frame> next();

 private:
  Bytes buf_;
  std::size_t start_ = 0;
  std::deque<UniqueFd> fds_;
};

// Reads what the socket has (blocking or not, as the socket is, unless
// `flags` holds MSG_DONTWAIT) into the assembler, at most kReadBytes at a
// time. Returns bytes read, 0 at end of stream, -1 on error (errno set).
inline constexpr long kReadBytes = 65536;
long receiveInto(int fd, FrameAssembler& assembler, int flags = 0);

// Wipes the stack below the caller, where the calls that read and handled a
// secret (a read buffer of kReadBytes among them) leave copies of it.
void wipeStackBelow();

// Writes a whole frame, blocking until it is sent; passes `passFd` along.
bool sendFrame(int fd, std::span<const std::uint8_t> frame, int passFd = -1);

// Writes what the socket takes now; returns bytes written or -1 (errno set).
long sendSome(int fd, std::span<const std::uint8_t> data, int passFd = -1);
// The same for several pieces in one system call, as if they were one
// buffer; `passFd` goes with the first byte written.
long sendSome(int fd, std::span<const std::span<const std::uint8_t>> pieces, int passFd = -1);

Result<UniqueFd> connectUnix(const std::string& path);

}  // namespace velmar::protocol
