// The viewer's own connection to the desktop server: one socket, read
// without blocking beside the host display's, so that frames and input go
// both ways at once. The viewer is a peer of the desktop, not a program on
// it: it owns no windows or queues.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/Result.h"
#include "protocol/Channel.h"

namespace velmar::viewing {

class DesktopLink {
 public:
  // Connects to the desktop of the prefix ($VELMAR_PREFIX or the default)
  // that runs already, as the program named; an Error says why that failed.
  static velmar::Result<DesktopLink> connect(std::string_view program = "velmar-viewer");

  int fd() const { return fd_.get(); }
  std::int32_t screenCx() const { return hello_.screenCx; }
  std::int32_t screenCy() const { return hello_.screenCy; }

  template <class Req>
  std::uint32_t send(const Req& req) {
    std::uint32_t serial = nextSerial_++;
    auto frame = protocol::encodeFrame(static_cast<std::uint16_t>(protocol::KindOf<Req>::value), serial, req);
    if (!protocol::sendFrame(fd_.get(), frame)) alive_ = false;
    return serial;
  }

  // Reads what has arrived (call when poll finds the socket readable);
  // false once the desktop has gone.
  bool receive();
  // The next whole frame that has arrived.
  std::optional<protocol::Frame> next() { return in_.next(); }
  bool alive() const { return alive_; }

 private:
  protocol::UniqueFd fd_;
  protocol::FrameAssembler in_;
  protocol::HelloReply hello_;
  std::uint32_t nextSerial_ = 1;
  bool alive_ = true;
};

}  // namespace velmar::viewing
