/*
 * Opens the viewer's socket to the desktop, greets it and then reads its frames. connect() reads
 * the hello reply through the same assembler that later traffic uses, so bytes that arrive right
 * behind the reply stay buffered for next(). After that receive() fills the buffer and the caller
 * drains it with next().
 */
#include "viewing/DesktopLink.h"

#include <cerrno>

#include "prefix/Prefix.h"

namespace velmar::viewing {

using namespace velmar::protocol;

velmar::Result<DesktopLink> DesktopLink::connect(std::string_view program) {
  auto prefix = prefix::Prefix::open();
  if (!prefix) return prefix.error();
  auto fd = connectUnix((prefix->runDir() / "desktop.sock").string());
  if (!fd) return Error{"no desktop runs on the prefix " + prefix->root().string() + " (start it with `velmar up`)"};
  DesktopLink link;
  link.fd_ = std::move(*fd);
  Hello hello;
  hello.program = std::string(program);
  if (!sendFrame(link.fd_.get(), encodeFrame(static_cast<std::uint16_t>(Kind::Hello), 0, hello)))
    return Error{"the desktop closed the connection"};
  std::optional<Frame> frame;
  // One read may bring only part of a frame, so this blocks until the reply is whole.
  while (!(frame = link.in_.next()))
    if (receiveInto(link.fd_.get(), link.in_) <= 0) return Error{"the desktop closed the connection"};
  if (frame->header.kind != (static_cast<std::uint16_t>(Kind::Hello) | kReplyBit) ||
      !decode(frame->payload, link.hello_) || link.hello_.rc != 0)
    return Error{"the desktop speaks another version of the protocol"};
  return link;
}

bool DesktopLink::receive() {
  // The socket stays blocking for sends; it is read once each time poll
  // says it has something, which never blocks.
  long n = receiveInto(fd_.get(), in_);
  // An interrupted read says nothing about the desktop; any other result of 0 or less ends the
  // link for good.
  if (n < 0 && errno == EINTR) return alive_;
  if (n <= 0) alive_ = false;
  return alive_;
}

}  // namespace velmar::viewing
