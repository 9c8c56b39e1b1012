// One browser watching the desktop over its WebSocket. Each page is a
// viewer of the desktop of its own, with its own link: the desktop sends
// each what changed since that page's last frame, and a page that falls
// behind holds up no other. The next frame is asked for only once the page
// says it has drawn the last, so a slow page gets the newest screen, never
// a queue of old ones. What the page sends is the desktop's keyboard and
// mouse; when the page goes, the keys it held are let go.
#pragma once

#include <memory>
#include <vector>

#include "viewing/DesktopLink.h"
#include "viewing/InputQueue.h"
#include "viewing/ScreenFeed.h"
#include "webview/Beast.h"
#include "webview/BrowserInput.h"
#include "webview/FrameMessage.h"

namespace velmar::webview {

class ScreenSession : public std::enable_shared_from_this<ScreenSession> {
 public:
  ScreenSession(tcp::socket socket, viewing::DesktopLink link);
  // Answers the page's upgrade request and starts the frames.
  void start(http::request<http::string_body> upgrade);

 private:
  void readDesktop();
  void desktopAnswers();
  void readPage();
  void pageMessage(std::string_view message);
  // Sends what input is gathered and asks for the next frame when it may.
  void pump();
  void sendFrame(std::vector<std::uint8_t> message);
  void end();

  websocket::stream<beast::tcp_stream> ws_;
  viewing::DesktopLink link_;
  asio::posix::stream_descriptor desktop_;
  asio::steady_timer nextFrame_;
  viewing::ScreenFeed feed_;
  viewing::InputQueue pending_;
  BrowserInput input_;
  PageScreen screen_;
  beast::flat_buffer fromPage_;
  std::vector<std::uint8_t> toPage_;
  bool writing_ = false;
  bool pageDrawing_ = false;
  bool timerSet_ = false;
  bool ended_ = false;
};

}  // namespace velmar::webview
