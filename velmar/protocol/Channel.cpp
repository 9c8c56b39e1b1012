/*
 * Moves protocol frames and file descriptors over Unix stream sockets. On the way in, receiveInto
 * makes one successful read and hands descriptors, then bytes, to a FrameAssembler, whose next()
 * cuts off one whole frame per call. On the way out, sendFrame repeats sendSome until the frame is
 * gone; sendSome alone may write just a part.
 */
#include "protocol/Channel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmar::protocol {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool FrameAssembler::feed(std::span<const std::uint8_t> bytes) {
  // Everything received so far has been cut into frames, so the space is reused instead of growing
  // with the stream.
  if (start_ > 0 && start_ == buf_.size()) {
    buf_.clear();
    start_ = 0;
  }
  buf_.insert(buf_.end(), bytes.begin(), bytes.end());
  if (buf_.size() - start_ >= kHeaderSize) {
    FrameHeader h = decodeHeader(buf_.data() + start_);
    if (h.size > kMaxFrame - kHeaderSize) return false;
  }
  return true;
}

std::optional<Frame> FrameAssembler::next() {
  std::size_t have = buf_.size() - start_;
  if (have < kHeaderSize) return std::nullopt;
  FrameHeader h = decodeHeader(buf_.data() + start_);
  if (h.size > kMaxFrame - kHeaderSize || have < kHeaderSize + h.size) return std::nullopt;
  Frame f;
  f.header = h;
  auto begin = buf_.begin() + static_cast<std::ptrdiff_t>(start_ + kHeaderSize);
  f.payload.assign(begin, begin + h.size);
  bool reply = (h.kind & kReplyBit) != 0;
  // The reply bit must come off before the table lookup, as a request and its reply share one
  // kind.
  auto kind = static_cast<Kind>(h.kind & ~kReplyBit);
  // A secret's bytes stay only in the frame, which its handler wipes.
  if (!reply && (traitsOf(kind) & kSecret) && h.size > 0) ::explicit_bzero(&*begin, h.size);
  start_ += kHeaderSize + h.size;
  // Consumed bytes are dropped once they outweigh the rest, so less is moved than freed: with
  // 100000 bytes and start_ at 70000, 30000 move; with 200000 bytes nothing happens yet.
  if (start_ > 65536 && start_ * 2 > buf_.size()) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  // A descriptor travels with the frame whose bytes carried it: one the
  // sender marked as carrying it, or a reply the protocol table marks so.
  if (!fds_.empty() && ((h.flags & kFlagDescriptor) || (reply && (traitsOf(kind) & kReplyFd)))) {
    f.fd = std::move(fds_.front());
    fds_.pop_front();
  }
  return f;
}

long receiveInto(int fd, FrameAssembler& assembler, int flags) {
  std::uint8_t buf[kReadBytes];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  iovec iov{buf, sizeof buf};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  long n;
  do {
    n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC | flags);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  // Descriptors go in before the bytes they came with, so a frame cut later finds its own waiting.
  // The assembler owns them from then on, even if feed fails.
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int passed;
      std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
      assembler.addFd(passed);
    }
  }
  bool fed = n <= 0 || assembler.feed({buf, static_cast<std::size_t>(n)});
  // What was read may hold a secret; only the assembler keeps a copy.
  if (n > 0) ::explicit_bzero(buf, static_cast<std::size_t>(n));
  if (!fed) {
    errno = EPROTO;
    return -1;
  }
  return n;
}

// Must stay out of line: inlined, its area would lie inside the caller's frame rather than below
// it.
[[gnu::noinline]] void wipeStackBelow() {
  std::uint8_t area[2 * kReadBytes];
  ::explicit_bzero(area, sizeof area);
  asm volatile("" : : "r"(area) : "memory");  // kept, though nothing reads it
}

long sendSome(int fd, std::span<const std::uint8_t> data, int passFd) {
  const std::span<const std::uint8_t> one[1] = {data};
  return sendSome(fd, std::span<const std::span<const std::uint8_t>>(one), passFd);
}

long sendSome(int fd, std::span<const std::span<const std::uint8_t>> pieces, int passFd) {
  // More pieces than the kernel takes in one call go in the next one.
  constexpr std::size_t kMaxPieces = 64;
  iovec iov[kMaxPieces];
  // Pieces past the 64th are not in the returned count; the caller has to offer them again.
  std::size_t count = std::min(pieces.size(), kMaxPieces);
  for (std::size_t i = 0; i < count; ++i) iov[i] = {const_cast<std::uint8_t*>(pieces[i].data()), pieces[i].size()};
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = count;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  if (passFd >= 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &passFd, sizeof(int));
  }
  long n;
  do {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that could end the
    // process.
    n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool sendFrame(int fd, std::span<const std::uint8_t> frame, int passFd) {
  while (!frame.empty()) {
    long n = sendSome(fd, frame, passFd);
    if (n < 0) return false;
    // The descriptor went with the first part, and sending it again would give the peer a second
    // copy. Of 100 bytes, 60 may go with it and the other 40 without.
    passFd = -1;
    frame = frame.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

Result<UniqueFd> connectUnix(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path exactly as long as sun_path is refused too, since the copy below adds a NUL.
  if (path.size() >= sizeof addr.sun_path) return Error{"socket path too long: " + path};
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return Error{std::string("socket: ") + std::strerror(errno)};
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return Error{std::string("connect ") + path + ": " + std::strerror(errno)};
  return fd;
}

}  // namespace velmar::protocol
