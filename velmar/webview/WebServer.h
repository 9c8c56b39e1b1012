// The web viewer's HTTP side: the page and its script for a request that
// carries the token, the WebSocket of the screen for an upgrade that does,
// 403 and nothing of the desktop for any other.
#pragma once

#include <string>

#include "webview/Beast.h"

namespace velmar::webview {

class WebServer {
 public:
  WebServer(asio::io_context& io, tcp::acceptor acceptor, std::string token);
  void start() { accept(); }
  unsigned port() const { return port_; }

 private:
  void accept();

  asio::io_context& io_;
  tcp::acceptor acceptor_;
  std::string token_;
  unsigned port_;
};

}  // namespace velmar::webview
