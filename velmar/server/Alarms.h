// The record of the alarms the programs sounded (WinAlarm), for `velmar
// alarms` to list.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "protocol/Protocol.h"
#include "server/Client.h"

namespace velmar::server {

class Alarms {
 public:
  std::optional<protocol::Status> handle(Client&, const protocol::Alarm&, std::uint32_t);
  std::optional<protocol::AlarmListReply> handle(Client&, const protocol::QueryAlarms&, std::uint32_t);

 private:
  std::deque<protocol::AlarmRecord> alarms_;
};

}  // namespace velmar::server
