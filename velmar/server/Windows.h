// The windows of the desktop as the programs see them: the window tree,
// z-order, focus and activation and the switch list (kept in Desktop), and
// the requests that make, place, name and query them, the copies of their
// menus and their frames' icons.
#pragma once

#include <unordered_map>
#include <unordered_set>

#include <cstdint>
#include <optional>

#include "protocol/Protocol.h"
#include "server/Client.h"
#include "server/Desktop.h"

namespace velmar::server {

// Declaring the name is enough here, since the class below holds and takes Server only by
// reference. Code that calls into the server needs its full definition.
class Server;

// The type of the request picks the overload of handle(), so a request of a new type needs an
// overload of its own here. The window state sits in one Desktop, while the handles set aside for
// a program are kept beside it, by connection.
class Windows {
 public:
  Windows(Server& server, const Screen& screen);

  // The result is optional, so a caller must check that there is one before using it. An empty
  // result is not the same as a reply that carries an error or a zero.
  std::optional<protocol::CreateWindowReply> handle(Client&, const protocol::CreateWindow&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::DestroyWindow&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::SetWindowPos&, std::uint32_t);
  std::optional<protocol::WindowPosReply> handle(Client&, const protocol::QueryWindowPos&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::SetActive&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::SetFocus&, std::uint32_t);
  std::optional<protocol::ActiveReply> handle(Client&, const protocol::QueryActive&, std::uint32_t);
  std::optional<protocol::HandleReply> handle(Client&, const protocol::QueryWindow&, std::uint32_t);
  std::optional<protocol::HandleReply> handle(Client&, const protocol::WindowFromId&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::SetWindowText&, std::uint32_t);
  std::optional<protocol::WindowInfoReply> handle(Client&, const protocol::QueryWindowInfo&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::SetRestore&, std::uint32_t);
  std::optional<protocol::CountReply> handle(Client&, const protocol::QueryRestore&, std::uint32_t);
  std::optional<protocol::WindowListReply> handle(Client&, const protocol::ListWindows&, std::uint32_t);
  std::optional<protocol::HandleReply> handle(Client&, const protocol::AddSwitchEntry&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::ChangeSwitchEntry&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::RemoveSwitchEntry&, std::uint32_t);
  std::optional<protocol::SwitchListReply> handle(Client&, const protocol::QuerySwitchList&, std::uint32_t);
  std::optional<protocol::HandleReply> handle(Client&, const protocol::QuerySwitchHandle&, std::uint32_t);
  std::optional<protocol::SwitchEntryReply> handle(Client&, const protocol::QuerySwitchEntry&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::SwitchToProgram&, std::uint32_t);
  std::optional<protocol::CreateWindowsReply> handle(Client&, const protocol::CreateWindows&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::SetWindowBits&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::SetParent&, std::uint32_t);
  std::optional<protocol::OffsetReply> handle(Client&, const protocol::MapWindowPoints&, std::uint32_t);
  std::optional<protocol::Status> handle(Client&, const protocol::SetFrameIcon&, std::uint32_t);
  // Unlike the other overloads this one returns nothing, so code that treats them alike must allow
  // for a void result.
  void handle(Client&, const protocol::SetMenuState&, std::uint32_t);
  std::optional<protocol::MenuStateReply> handle(Client&, const protocol::QueryMenuState&, std::uint32_t);
  // The program's windows and switch entries go.
  void removeClient(const Client& c);
  // Hands out the Desktop itself, not a copy: a change made through it is a change to this
  // object's state, and the reference is good only as long as this object lives.
  Desktop& desktop() { return desktop_; }

 private:
  // Held by reference and not owned, so the server must outlive this object. A reference member
  // also means that a Windows cannot be assigned to.
  Server& server_;
  // Members are built in the order they are declared, so this one comes after server_ and before
  // spare_, whatever order a constructor's initializer list gives.
  Desktop desktop_;
  // The handles set aside for each program (by its connection) and not yet taken.
  std::unordered_map<std::uint64_t, std::unordered_set<std::uint32_t>> spare_;
};

}  // namespace velmar::server
