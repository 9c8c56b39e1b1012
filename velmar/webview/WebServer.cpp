#include "webview/WebServer.h"

#include <cstdio>
#include <memory>

#include "viewing/DesktopLink.h"
#include "webview/Pages.h"
#include "webview/ScreenSession.h"
#include "webview/Token.h"

namespace velmar::webview {

namespace {

// A request is its line and headers; the page sends no bodies.
constexpr std::uint32_t kLargestRequest = 16 * 1024;
// A connection that says nothing for this long is closed.
constexpr auto kIdleTimeout = std::chrono::seconds(30);

// What the page may load: its own files and socket, nothing from elsewhere,
// and it shows in no other site's frame.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'unsafe-inline'; connect-src 'self'; frame-ancestors 'none'";
// The token page's one script is inline.
constexpr const char* kTokenPagePolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; frame-ancestors 'none'";

std::string_view text(beast::string_view s) { return {s.data(), s.size()}; }

std::string_view pathOf(beast::string_view target) { return text(target).substr(0, text(target).find('?')); }

// One browser connection, request after request, until it upgrades to the
// screen's WebSocket or closes.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, const std::string& token, unsigned port)
      : stream_(std::move(socket)), token_(token), port_(port) {}

  void read() {
    parser_.emplace();
    parser_->header_limit(kLargestRequest);
    parser_->body_limit(kLargestRequest);
    stream_.expires_after(kIdleTimeout);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->answer(self->parser_->release());
    });
  }

 private:
  bool hasToken(const http::request<http::string_body>& req) const {
    auto given = tokenOfRequest(text(req.target()), text(req[http::field::cookie]), port_);
    return sameToken(given, token_);
  }

  // A page of another site may open a socket here with no token of its
  // own; its Origin names it. Only this viewer's own pages, or a client
  // that is no page, may upgrade.
  static bool fromThisOrigin(const http::request<http::string_body>& req) {
    std::string_view origin = text(req[http::field::origin]);
    if (origin.empty()) return true;
    return origin == "http://" + std::string(text(req[http::field::host]));
  }

  void answer(http::request<http::string_body> req) {
    std::string_view path = pathOf(req.target());
    if (websocket::is_upgrade(req)) {
      if (path != "/socket") return reply(req, http::status::not_found, "text/plain", "No such socket.\n", nullptr);
      if (!hasToken(req) || !fromThisOrigin(req))
        return reply(req, http::status::forbidden, "text/plain", "The address's token is needed.\n", nullptr);
      return upgrade(std::move(req));
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head)
      return reply(req, http::status::method_not_allowed, "text/plain", "Only GET.\n", nullptr);
    if (!hasToken(req)) {
      if (path == "/") return reply(req, http::status::forbidden, "text/html; charset=utf-8", kTokenHtml, kTokenPagePolicy);
      return reply(req, http::status::forbidden, "text/plain", "The address's token is needed.\n", nullptr);
    }
    if (path == "/" || path == "/index.html") {
      // An address with the token in its query (?token=) is a whole address
      // too: the page's script and socket go without the query, so the
      // token is kept as this port's cookie, as the token page keeps it.
      std::string keep;
      if (sameToken(tokenOfRequest(text(req.target()), "", port_), token_))
        keep = cookieName(port_) + "=" + token_ + "; Path=/; SameSite=Strict";
      return reply(req, http::status::ok, "text/html; charset=utf-8", kIndexHtml, kPagePolicy, keep);
    }
    if (path == "/viewer.js") return reply(req, http::status::ok, "text/javascript; charset=utf-8", kViewerJs, nullptr);
    reply(req, http::status::not_found, "text/plain", "Not found.\n", nullptr);
  }

  void reply(const http::request<http::string_body>& req, http::status status, const char* type,
             std::string_view body, const char* policy, const std::string& setCookie = {}) {
    auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
    res->set(http::field::server, "velmar-webview");
    res->set(http::field::content_type, type);
    // The token is in the pages' requests: nothing of them is kept.
    res->set(http::field::cache_control, "no-store");
    res->set("X-Content-Type-Options", "nosniff");
    res->set("Referrer-Policy", "no-referrer");
    if (policy) res->set("Content-Security-Policy", policy);
    if (!setCookie.empty()) res->set(http::field::set_cookie, setCookie);
    res->keep_alive(req.keep_alive());
    if (req.method() != http::verb::head) res->body() = std::string(body);
    res->prepare_payload();
    if (req.method() == http::verb::head) res->content_length(body.size());
    http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
      if (ec || !res->keep_alive()) return self->close();
      self->read();
    });
  }

  void upgrade(http::request<http::string_body> req) {
    auto link = viewing::DesktopLink::connect("velmar-webview");
    if (!link) {
      std::fprintf(stderr, "velmar-webview: %s\n", link.error().message.c_str());
      return reply(req, http::status::service_unavailable, "text/plain", "The desktop does not answer.\n", nullptr);
    }
    stream_.expires_never();
    auto session = std::make_shared<ScreenSession>(stream_.release_socket(), std::move(*link));
    session->start(std::move(req));
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  const std::string& token_;
  unsigned port_;
};

}  // namespace

WebServer::WebServer(asio::io_context& io, tcp::acceptor acceptor, std::string token)
    : io_(io), acceptor_(std::move(acceptor)), token_(std::move(token)), port_(acceptor_.local_endpoint().port()) {}

void WebServer::accept() {
  acceptor_.async_accept(asio::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
    if (!ec) {
      // A frame's last bytes, and the small frames of a title bar, go out at
      // once, not after the page's acknowledgement of the bytes before.
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<HttpSession>(std::move(socket), token_, port_)->read();
    }
    accept();
  });
}

}  // namespace velmar::webview
