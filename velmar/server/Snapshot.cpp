#include "server/Snapshot.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "velmar/win.h"

namespace velmar::server {

namespace snap = protocol::snapshot;

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Opens a write: readers that see an odd number, or a changed one, retry.
void begin(snap::Word& seq) {
  seq.store(seq.load(kRelaxed) + 1, kRelaxed);
  // Keeps the field stores that follow from showing before the odd number. From 6, begin() makes 7
  // and end() makes 8, so a reader that saw 6 first and 8 last knows its copy may be mixed.
  std::atomic_thread_fence(std::memory_order_release);
}
void end(snap::Word& seq) { seq.store(seq.load(kRelaxed) + 1, std::memory_order_release); }

}  // namespace

SnapshotWriter::SnapshotWriter() : slotsUsed_(snap::kClients, false) {
  protocol::UniqueFd fd(::memfd_create("desktop-snapshot", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd || ::ftruncate(fd.get(), static_cast<off_t>(snap::kSize)) != 0) return;
  void* p = ::mmap(nullptr, snap::kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (p == MAP_FAILED) return;
  // Programs map it read-only; none may make it writable.
  ::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
  map_ = static_cast<snap::Layout*>(p);
  map_->header.magic.store(snap::kMagic, kRelaxed);
  map_->header.switchComplete.store(1, kRelaxed);
  // Set last, so that after a failure above duplicate() gives -1.
  fd_ = std::move(fd);
}

SnapshotWriter::~SnapshotWriter() {
  if (map_) ::munmap(map_, snap::kSize);
}

int SnapshotWriter::duplicate() const { return fd_ ? ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0) : -1; }

std::uint32_t SnapshotWriter::takeSlot() {
  auto it = std::find(slotsUsed_.begin(), slotsUsed_.end(), false);
  // One past the last slot; processed() and releaseSlot() ignore it.
  if (it == slotsUsed_.end()) return snap::kClients;
  *it = true;
  auto slot = static_cast<std::uint32_t>(it - slotsUsed_.begin());
  // A new holder must not take the last serial of the slot's former one for its own.
  if (map_) map_->processed[slot].store(0, std::memory_order_release);
  return slot;
}

void SnapshotWriter::releaseSlot(std::uint32_t slot) {
  if (slot < slotsUsed_.size()) slotsUsed_[slot] = false;
}

void SnapshotWriter::processed(std::uint32_t slot, std::uint32_t serial) {
  // Release order lets a reader that acquires the serial also see what was published before it, so
  // publish() belongs ahead of this call.
  if (map_ && slot < snap::kClients && serial) map_->processed[slot].store(serial, std::memory_order_release);
}

// Handles are never given out twice, so the slots of the windows that have
// gone lie behind the living ones for good. A page of slots that no living
// window uses holds nothing a program could read but zeros: it is given
// back, in the server and in every program that maps the picture. A program
// that reads a gone window's slot brings its page back as zeros, so every
// release looks at all such pages again.
namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kSlotsAt = offsetof(snap::Layout, windows);
constexpr std::size_t kSlot = sizeof(snap::WindowSlot);

// The pages that window slot i lies on (one or two), as the first and last.
std::pair<std::size_t, std::size_t> pagesOf(std::size_t i) {
  std::size_t at = kSlotsAt + i * kSlot;
  return {at / kPage, (at + kSlot - 1) / kPage};
}

}  // namespace

void SnapshotWriter::countLiving(std::uint32_t hwnd, int delta) {
  auto [first, last] = pagesOf(hwnd - snap::kFirstWindow);
  if (livingOnPage_.size() <= last) livingOnPage_.resize(last + 1, 0);
  for (std::size_t page = first; page <= last; ++page) livingOnPage_[page] += delta;
  if (delta < 0) releaseDue_ = true;
}

void SnapshotWriter::releaseEmptyPages() {
  releaseDue_ = false;
  // The header, the serials and the switch list stay, and so does the page
  // they share with the first slots.
  const std::size_t firstSlotPage = kSlotsAt / kPage + 1;
  std::size_t run = 0;
  auto punch = [&](std::size_t end) {
    if (run < end)
      ::fallocate(fd_.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(run * kPage),
                  static_cast<off_t>((end - run) * kPage));
  };
  run = firstSlotPage;
  for (std::size_t page = firstSlotPage; page < livingOnPage_.size(); ++page) {
    if (livingOnPage_[page] == 0) continue;
    punch(page);
    run = page + 1;
  }
  punch(livingOnPage_.size());
}

void SnapshotWriter::window(const Desktop& desktop, std::uint32_t hwnd, std::optional<std::uint32_t> behind) {
  snap::WindowSlot* s = snap::slotOf(*map_, hwnd);
  if (!s) return;
  const Window* w = desktop.find(hwnd);
  // What the slot shows is known here: a gone window's slot is not read,
  // which would bring its page back.
  const bool shown = shown_.count(hwnd) != 0;
  if (!w && !shown) return;
  if (w && !shown) {
    shown_.insert(hwnd);
    countLiving(hwnd, +1);
  }
  begin(s->seq);
  if (!w) {
    s->hwnd.store(0, kRelaxed);
    shown_.erase(hwnd);
    countLiving(hwnd, -1);
  } else {
    if (!behind) behind = desktop.queryWindowPos(hwnd).behind;
    s->hwnd.store(hwnd, kRelaxed);
    s->style.store(w->style, kRelaxed);
    s->x.store(static_cast<std::uint32_t>(w->rect.x), kRelaxed);
    s->y.store(static_cast<std::uint32_t>(w->rect.y), kRelaxed);
    s->cx.store(static_cast<std::uint32_t>(w->rect.cx), kRelaxed);
    s->cy.store(static_cast<std::uint32_t>(w->rect.cy), kRelaxed);
    s->behind.store(*behind, kRelaxed);
    s->textSetElsewhere.store(w->textSetElsewhere, kRelaxed);
    s->foreignChildren.store(w->foreignChildren, kRelaxed);
  }
  end(s->seq);
}

void SnapshotWriter::header(const Desktop& desktop, bool switchList) {
  snap::Header& h = map_->header;
  begin(h.seq);
  h.active.store(desktop.active(), kRelaxed);
  h.focus.store(desktop.focus(), kRelaxed);
  active_ = desktop.active();
  focus_ = desktop.focus();
  if (!switchList) {
    // Without this the number would stay odd and readers would keep retrying.
    end(h.seq);
    return;
  }
  const auto& list = desktop.switchList();
  auto n = static_cast<std::uint32_t>(std::min<std::size_t>(list.size(), snap::kSwitchEntries));
  for (std::uint32_t i = 0; i < n; ++i) {
    const SwitchEntry& e = list[i];
    snap::SwitchSlot& s = map_->switches[i];
    s.hswitch.store(e.hswitch, kRelaxed);
    s.hwnd.store(e.data.hwnd, kRelaxed);
    s.hwndIcon.store(e.data.hwndIcon, kRelaxed);
    s.hprog.store(e.data.hprog, kRelaxed);
    s.pid.store(e.data.pid, kRelaxed);
    s.session.store(e.data.session, kRelaxed);
    s.visibility.store(e.data.visibility, kRelaxed);
    s.jump.store(e.data.jump, kRelaxed);
    s.progType.store(e.data.progType, kRelaxed);
    char title[snap::kTitleBytes] = {};
    // A longer title is cut so that the last byte stays zero.
    std::memcpy(title, e.data.title.data(), std::min<std::size_t>(e.data.title.size(), sizeof title - 1));
    for (std::uint32_t k = 0; k < snap::kTitleBytes / 4; ++k) {
      std::uint32_t word;
      std::memcpy(&word, title + 4 * k, 4);
      s.title[k].store(word, kRelaxed);
    }
  }
  h.switchCount.store(n, kRelaxed);
  h.switchComplete.store(list.size() <= snap::kSwitchEntries ? 1 : 0, kRelaxed);
  end(h.seq);
}

void SnapshotWriter::publish(Desktop& desktop) {
  if (!map_) {
    desktop.takeSnapshotChanges();
    return;
  }
  Desktop::SnapshotChanges changes = desktop.takeSnapshotChanges();
  for (std::uint32_t hwnd : changes.windows) window(desktop, hwnd, std::nullopt);
  if (releaseDue_) releaseEmptyPages();
  if (changes.switchList || desktop.active() != active_ || desktop.focus() != focus_)
    header(desktop, changes.switchList);
}

}  // namespace velmar::server
