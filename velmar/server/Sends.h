// Messages sent from one program to a window of another, and questions put
// to a control for its state, while they wait for their answer. Each waits
// under a token that the answer names; a program that ends unanswered
// answers for itself with an error, and one that ends while it waits gets
// no answer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "protocol/Protocol.h"
#include "server/Client.h"

namespace velmar::server {

class Server;

class Sends {
 public:
  explicit Sends(Server& server) : server_(server) {}

  std::optional<protocol::SendReply> handle(Client&, const protocol::SendMsg&, std::uint32_t);
  void handle(Client&, const protocol::SendReturn&, std::uint32_t);
  std::optional<protocol::ControlInfoReply> handle(Client&, const protocol::DescribeControl&, std::uint32_t);
  void handle(Client&, const protocol::ControlDescribed&, std::uint32_t);
  void removeClient(const Client& c);

 private:
  struct Pending {
    std::uint64_t sender = 0;
    std::uint32_t serial = 0;
    std::uint64_t target = 0;
  };
  // A question to a control whose process went, or did not answer it.
  void abandonDescribes(std::uint64_t client, std::uint64_t token = 0);

  Server& server_;
  std::map<std::uint64_t, Pending> sends_;
  std::map<std::uint64_t, Pending> describes_;  // questions to controls
  std::uint64_t nextToken_ = 1;
};

}  // namespace velmar::server
