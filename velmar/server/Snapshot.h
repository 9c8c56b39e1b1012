// Writes the desktop's shared picture of itself (protocol/Snapshot.h) as
// the window state changes, so that programs can read positions, the switch
// list and the active window without a round trip to the server.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "protocol/Channel.h"
#include "protocol/Snapshot.h"
#include "server/Desktop.h"

namespace velmar::server {

class SnapshotWriter {
 public:
  SnapshotWriter();
  ~SnapshotWriter();
  SnapshotWriter(const SnapshotWriter&) = delete;
  SnapshotWriter& operator=(const SnapshotWriter&) = delete;

  // The memory to hand a program (a duplicate each time), or -1 when the
  // desktop could not make it; programs then ask for everything.
  int duplicate() const;

  // Brings the picture up to date with what the desktop noted as changed.
  void publish(Desktop& desktop);
  // A program's requests are handled up to this serial.
  void processed(std::uint32_t slot, std::uint32_t serial);
  // Slots for programs' connections; kClients when none is free.
  std::uint32_t takeSlot();
  void releaseSlot(std::uint32_t slot);

 private:
  // behind: the sibling above it, when the caller knows it already.
  void window(const Desktop& desktop, std::uint32_t hwnd, std::optional<std::uint32_t> behind);
  // How many living windows' slots lie on each page of the picture.
  void countLiving(std::uint32_t hwnd, int delta);
  // Gives back the memory of every page of slots that no living window uses.
  void releaseEmptyPages();
  // The active window and the focus, and the switch list when it changed.
  void header(const Desktop& desktop, bool switchList);

  protocol::UniqueFd fd_;
  protocol::snapshot::Layout* map_ = nullptr;
  std::vector<bool> slotsUsed_;
  std::unordered_set<std::uint32_t> shown_;  // windows whose slot shows them
  std::vector<std::uint32_t> livingOnPage_;
  bool releaseDue_ = false;
  std::uint32_t active_ = 0, focus_ = 0;
};

}  // namespace velmar::server
