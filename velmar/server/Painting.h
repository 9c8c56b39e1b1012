// Painting: which windows must paint and what each has drawn. The kept
// drawings and invalid areas are Paints; this owner takes the programs'
// drawing requests and tells a window when it must paint (WM_PAINT).
#pragma once

#include <cstdint>
#include <optional>

#include "protocol/Protocol.h"
#include "server/Client.h"
#include "server/Paint.h"

namespace velmar::server {

class Server;

class Painting {
 public:
  explicit Painting(Server& server) : server_(server) {}

  void handle(Client&, const protocol::DrawBatch&, std::uint32_t);
  std::optional<protocol::PaintReply> handle(Client&, const protocol::BeginPaint&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::InvalidateRect&, std::uint32_t);
  std::optional<protocol::DrawsReply> handle(Client&, const protocol::QueryDraws&, std::uint32_t);

  // Sends WM_PAINT to the windows that became invalid since the last call.
  void changes();
  // The same, after a request that can move, show, hide or restack windows.
  void changesAfter(protocol::Kind kind);
  Paints& paints() { return paints_; }
  // Windows told to paint that have not drawn yet.
  std::size_t waiting();

 private:
  // WM_PAINT for a window newly invalid, naming its invalid area.
  void postPaint(std::uint32_t hwnd);

  Server& server_;
  Paints paints_;
};

}  // namespace velmar::server
