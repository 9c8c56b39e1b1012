/*
 * Relays a request to the program that owns the target window and holds the asker's reply back
 * until that program answers. Each relayed request is recorded under a fresh token with the asker,
 * its serial and the target. The answer, arriving as a separate request, finds the record by token
 * and completes the original reply. When a program ends, removeClient() settles the records that
 * name it.
 */
#include "server/Sends.h"

#include "server/Server.h"
#include "velmar/dos.h"

namespace velmar::server {

using namespace velmar::protocol;

namespace {

// The library's own message that asks a control for its state.
constexpr std::uint32_t kDescribeControlMsg = 0x0FE1;

}  // namespace

// Returning nothing leaves the sender waiting; the saved serial later ties the reply to its
// request. A window without a queue is answered at once with an error.
std::optional<SendReply> Sends::handle(Client& c, const SendMsg& req, std::uint32_t serial) {
  Queue* q = server_.queues().ofWindow(req.hwnd);
  if (!q) return SendReply{ERROR_INVALID_HANDLE, 0};
  std::uint64_t token = nextToken_++;
  sends_[token] = Pending{c.id, serial, q->client};
  server_.sendEvent(q->client, SentEvent{q->hmq, token, req.hwnd, req.msg, req.mp1, req.mp2});
  return std::nullopt;
}

// Both tables draw tokens from one counter, so a token is in at most one of them.
void Sends::handle(Client& c, const SendReturn& req, std::uint32_t) {
  // A question to a control that reached no queue comes back as a plain return.
  if (describes_.count(req.token)) {
    abandonDescribes(c.id, req.token);
    return;
  }
  auto it = sends_.find(req.token);
  // An unknown or already answered token is ignored, as is an answer from a program other than the
  // target.
  if (it == sends_.end() || it->second.target != c.id) return;
  server_.reply<SendMsg>(it->second.sender, it->second.serial, SendReply{NO_ERROR, req.result});
  sends_.erase(it);
}

// Travels as an ordinary sent message with its own number, but is kept in describes_ because its
// answer has another form.
std::optional<ControlInfoReply> Sends::handle(Client& c, const DescribeControl& req, std::uint32_t serial) {
  Queue* q = server_.queues().ofWindow(req.hwnd);
  if (!q) return ControlInfoReply{ERROR_INVALID_HANDLE, {}};
  std::uint64_t token = nextToken_++;
  describes_[token] = Pending{c.id, serial, q->client};
  server_.sendEvent(q->client, SentEvent{q->hmq, token, req.hwnd, kDescribeControlMsg, 0, 0});
  return std::nullopt;
}

void Sends::handle(Client& c, const ControlDescribed& req, std::uint32_t) {
  auto it = describes_.find(req.token);
  if (it == describes_.end() || it->second.target != c.id) return;
  server_.reply<DescribeControl>(it->second.sender, it->second.serial, ControlInfoReply{NO_ERROR, req.info});
  describes_.erase(it);
}

void Sends::removeClient(const Client& c) {
  for (auto it = sends_.begin(); it != sends_.end();) {
    // The target is tested first, so a waiting sender gets its error before the record goes.
    if (it->second.target == c.id) {
      server_.reply<SendMsg>(it->second.sender, it->second.serial, SendReply{ERROR_INVALID_HANDLE, 0});
      it = sends_.erase(it);
    } else if (it->second.sender == c.id) {
      it = sends_.erase(it);
    } else {
      ++it;
    }
  }
  abandonDescribes(c.id);
}

void Sends::abandonDescribes(std::uint64_t client, std::uint64_t token) {
  for (auto it = describes_.begin(); it != describes_.end();) {
    // Tokens start at 1, so 0 is free to mean all questions put to this client. Token 7 matches
    // just record 7, and only if this client was its target.
    bool gone = token ? it->first == token && it->second.target == client : it->second.target == client;
    if (gone)
      server_.reply<DescribeControl>(it->second.sender, it->second.serial, ControlInfoReply{ERROR_INVALID_HANDLE, {}});
    if (gone || it->second.sender == client) {
      it = describes_.erase(it);
      continue;
    }
    ++it;
  }
}

}  // namespace velmar::server
