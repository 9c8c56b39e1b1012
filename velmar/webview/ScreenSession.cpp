#include "webview/ScreenSession.h"

#include <unistd.h>

#include "webview/FrameMessage.h"

namespace velmar::webview {

using namespace velmar::protocol;

namespace {

// The most a page may send in one message: its lines are a few words.
constexpr std::size_t kLargestPageMessage = 256;

constexpr std::uint16_t replyKind(Kind kind) {
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(kind) | kReplyBit);
}

}  // namespace

ScreenSession::ScreenSession(tcp::socket socket, viewing::DesktopLink link)
    : ws_(std::move(socket)),
      link_(std::move(link)),
      // A descriptor of its own to wait on: the link keeps and closes the original.
      desktop_(ws_.get_executor(), ::dup(link_.fd())),
      nextFrame_(ws_.get_executor()),
      input_(link_.screenCx(), link_.screenCy()) {}

void ScreenSession::start(http::request<http::string_body> upgrade) {
  ws_.read_message_max(kLargestPageMessage);
  // A frame goes out as one WebSocket frame, in as few writes as the socket
  // takes, not cut into pieces of the write buffer's size.
  ws_.auto_fragment(false);
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.async_accept(upgrade, [self = shared_from_this()](beast::error_code ec) {
    if (ec) return self->end();
    self->readDesktop();
    self->readPage();
    self->pump();
  });
}

void ScreenSession::readDesktop() {
  desktop_.async_wait(asio::posix::stream_descriptor::wait_read, [self = shared_from_this()](beast::error_code ec) {
    if (ec || self->ended_) return self->end();
    if (!self->link_.receive()) return self->end();
    self->desktopAnswers();
    if (self->ended_) return;
    self->pump();
    self->readDesktop();
  });
}

void ScreenSession::desktopAnswers() {
  while (auto frame = link_.next()) {
    if (frame->header.kind == replyKind(Kind::InjectInput)) {
      pending_.answered();
      continue;
    }
    // Broadcasts meant for programs (the hook list) are not a viewer's business.
    if (frame->header.kind != replyKind(Kind::QueryFrame)) continue;
    std::optional<viewing::ScreenUpdate> update;
    if (!feed_.take(*frame, update)) return end();
    if (!update) continue;
    auto message = screen_.encode(*update);
    if (!message) continue;  // asked for again after the interval
    feed_.shown(*update);
    // Nothing the page shows differs: no message, and the next frame is asked for.
    if (!message->empty()) sendFrame(std::move(*message));
  }
}

void ScreenSession::sendFrame(std::vector<std::uint8_t> message) {
  toPage_ = std::move(message);
  writing_ = true;
  pageDrawing_ = true;
  ws_.binary(true);
  ws_.async_write(asio::buffer(toPage_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->writing_ = false;
    if (ec) return self->end();
    self->pump();
  });
}

void ScreenSession::readPage() {
  ws_.async_read(fromPage_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return self->end();
    std::string message = beast::buffers_to_string(self->fromPage_.data());
    self->fromPage_.consume(self->fromPage_.size());
    if (self->ws_.got_text()) self->pageMessage(message);
    self->pump();
    self->readPage();
  });
}

void ScreenSession::pageMessage(std::string_view message) {
  if (message == "drawn") {
    pageDrawing_ = false;
    return;
  }
  // A line that is not one of the page's is dropped; the page may be old.
  if (auto records = input_.take(message)) pending_.add(*records);
}

void ScreenSession::pump() {
  if (ended_) return;
  pending_.sendIfIdle(link_);
  if (!link_.alive()) return end();
  if (writing_ || pageDrawing_) return;
  feed_.askIfDue(link_);
  int wait = feed_.pollTimeout();
  if (wait < 0 || timerSet_) return;
  timerSet_ = true;
  nextFrame_.expires_after(std::chrono::milliseconds(wait));
  nextFrame_.async_wait([self = shared_from_this()](beast::error_code ec) {
    self->timerSet_ = false;
    if (!ec) self->pump();
  });
}

void ScreenSession::end() {
  if (ended_) return;
  ended_ = true;
  // No key stays down on the desktop because its page went away.
  if (auto released = input_.take("blur"); released && !released->empty() && link_.alive()) {
    InjectInput req;
    req.events = *released;
    link_.send(req);
  }
  beast::error_code ignored;
  desktop_.cancel(ignored);
  nextFrame_.cancel();
  beast::get_lowest_layer(ws_).socket().close(ignored);
}

}  // namespace velmar::webview
