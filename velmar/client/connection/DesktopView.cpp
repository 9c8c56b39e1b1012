#include "client/connection/DesktopView.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>

#include "client/connection/SwitchData.h"
#include "client/windows/Process.h"
#include "protocol/Snapshot.h"

using namespace velmar::protocol;
namespace snap = velmar::protocol::snapshot;

namespace velmar::client {

namespace {

constexpr auto kAcquire = std::memory_order_acquire;
constexpr auto kRelaxed = std::memory_order_relaxed;

// Reads under a sequence number: read() runs until it saw a still picture.
template <class F>
void readStill(const snap::Word& seq, F&& read) {
  for (;;) {
    std::uint32_t before = seq.load(kAcquire);
    if (before & 1) continue;
    read();
    std::atomic_thread_fence(std::memory_order_acquire);
    if (seq.load(kRelaxed) == before) return;
  }
}

// A window's place and state, as WinQueryWindowPos gives them.
struct Place {
  std::uint32_t style = 0;
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t behind = 0;
};

SWP swpOf(HWND hwnd, const Place& p) {
  SWP swp{};
  swp.fl = (p.style & WS_VISIBLE) ? SWP_SHOW : SWP_HIDE;
  if (p.style & WS_MINIMIZED) swp.fl |= SWP_MINIMIZE;
  else if (p.style & WS_MAXIMIZED) swp.fl |= SWP_MAXIMIZE;
  else swp.fl |= SWP_RESTORE;
  swp.x = p.x;
  swp.y = p.y;
  swp.cx = p.cx;
  swp.cy = p.cy;
  swp.hwnd = hwnd;
  swp.hwndInsertBehind = p.behind;
  return swp;
}

// An entry of the picture as the program sees it (as fromData).
void fromSlot(const snap::SwitchSlot& s, SWENTRY& e) {
  e.hswitch = s.hswitch.load(kRelaxed);
  SWCNTRL& sw = e.swctl;
  sw = SWCNTRL{};
  sw.hwnd = s.hwnd.load(kRelaxed);
  sw.hwndIcon = s.hwndIcon.load(kRelaxed);
  sw.hprog = s.hprog.load(kRelaxed);
  sw.idProcess = s.pid.load(kRelaxed);
  sw.idSession = s.session.load(kRelaxed);
  sw.uchVisibility = s.visibility.load(kRelaxed);
  sw.fbJump = s.jump.load(kRelaxed);
  sw.bProgType = s.progType.load(kRelaxed);
  constexpr std::size_t kWords = snap::kTitleBytes / 4;
  static_assert(sizeof sw.szSwtitle >= 4 * kWords, "a title of the picture fits an entry");
  for (std::size_t k = 0; k < kWords; ++k) {
    std::uint32_t word = s.title[k].load(kRelaxed);
    std::memcpy(sw.szSwtitle + 4 * k, &word, 4);
  }
  // As the wire's entries end a title (fromData cuts it).
  sw.szSwtitle[std::min(sizeof sw.szSwtitle, 4 * kWords) - 1] = 0;
}

}  // namespace

// The picture's answers, each nothing where it cannot say for sure.
struct DesktopView::Picture {
  const Connection& c;

  const snap::WindowSlot* slot(HWND hwnd) const {
    const snap::Layout* p = c.picture();
    return p ? snap::slotOf(*p, hwnd) : nullptr;
  }

  std::optional<bool> exists(HWND hwnd) const {
    const snap::WindowSlot* s = slot(hwnd);
    if (!s) return std::nullopt;
    return s->hwnd.load(kAcquire) == hwnd;
  }

  // Nothing when unknown; an empty place when the window has gone.
  std::optional<std::optional<Place>> place(HWND hwnd) const {
    if (!c.pictureCurrent()) return std::nullopt;
    const snap::WindowSlot* s = slot(hwnd);
    if (!s) return std::nullopt;
    std::optional<Place> place;
    readStill(s->seq, [&] {
      place.reset();
      if (s->hwnd.load(kRelaxed) != hwnd) return;
      place = Place{s->style.load(kRelaxed),
                    static_cast<std::int32_t>(s->x.load(kRelaxed)),
                    static_cast<std::int32_t>(s->y.load(kRelaxed)),
                    static_cast<std::int32_t>(s->cx.load(kRelaxed)),
                    static_cast<std::int32_t>(s->cy.load(kRelaxed)),
                    s->behind.load(kRelaxed)};
    });
    return place;
  }

  // One word of a window's slot, while the slot is that window's.
  std::optional<std::uint32_t> word(HWND hwnd, snap::Word snap::WindowSlot::*field) const {
    const snap::WindowSlot* s = slot(hwnd);
    if (!s) return std::nullopt;
    std::optional<std::uint32_t> value;
    readStill(s->seq, [&] {
      value.reset();
      if (s->hwnd.load(kRelaxed) == hwnd) value = (s->*field).load(kRelaxed);
    });
    return value;
  }

  std::optional<std::uint32_t> header(snap::Word snap::Header::*field) const {
    if (!c.pictureCurrent()) return std::nullopt;
    const snap::Header& h = c.picture()->header;
    std::uint32_t value = 0;
    readStill(h.seq, [&] { value = (h.*field).load(kRelaxed); });
    return value;
  }

  std::optional<ULONG> switchList(PSWBLOCK block, ULONG room) const {
    if (!c.pictureCurrent()) return std::nullopt;
    const snap::Layout* p = c.picture();
    const snap::Header& h = p->header;
    bool complete = true;
    std::uint32_t count = 0;
    readStill(h.seq, [&] {
      complete = h.switchComplete.load(kRelaxed) != 0;
      count = std::min(h.switchCount.load(kRelaxed), snap::kSwitchEntries);
      if (!complete || !block) return;
      for (std::uint32_t i = 0; i < count && i < room; ++i) fromSlot(p->switches[i], block->aswentry[i]);
    });
    if (!complete) return std::nullopt;
    return count;
  }

  // The window of a switch entry: 0 when the entry does not exist.
  std::optional<HWND> switchWindow(HSWITCH hswitch) const {
    const snap::Layout* p = c.picture();
    if (!p) return std::nullopt;
    const snap::Header& h = p->header;
    std::optional<HWND> hwnd;
    readStill(h.seq, [&] {
      hwnd.reset();
      if (!h.switchComplete.load(kRelaxed)) return;
      hwnd = 0;
      std::uint32_t count = std::min(h.switchCount.load(kRelaxed), snap::kSwitchEntries);
      for (std::uint32_t i = 0; i < count; ++i)
        if (p->switches[i].hswitch.load(kRelaxed) == hswitch) hwnd = p->switches[i].hwnd.load(kRelaxed);
    });
    return hwnd;
  }

  // The children of one of this program's windows that holds no other
  // program's, as this program made them, with their styles and their
  // order as the picture shows them.
  std::optional<std::vector<WindowInfo>> ownChildren(HWND parent) const {
    auto foreign = word(parent, &snap::WindowSlot::foreignChildren);
    if (!foreign || *foreign != 0) return std::nullopt;
    std::unordered_map<HWND, WindowInfo> byHandle;
    std::unordered_map<HWND, HWND> below;  // each window by the sibling above it
    for (HWND h : Process::get().childrenOf(parent)) {
      auto w = Process::get().window(h);
      auto known = place(h);
      if (!w || !known || !*known) return std::nullopt;
      WindowInfo info;
      info.hwnd = h;
      info.parent = parent;
      info.id = w->id;
      info.style = (*known)->style;
      info.className = w->className;
      byHandle.emplace(h, std::move(info));
      below[(*known)->behind] = h;
    }
    // Top first, as the desktop lists them; a chain that breaks was read
    // while the desktop changed it.
    if (below.size() != byHandle.size()) return std::nullopt;
    std::vector<WindowInfo> out;
    HWND above = HWND_TOP;
    for (std::size_t i = 0; i < byHandle.size(); ++i) {
      auto next = below.find(above);
      if (next == below.end()) return std::nullopt;
      above = next->second;
      out.push_back(byHandle.at(above));
    }
    return out;
  }
};

DesktopView* DesktopView::of(Connection* c) {
  if (!c) return nullptr;
  // The connection lives as long as the process, and so does its view.
  static DesktopView view(*c);
  return &view;
}

DesktopView* DesktopView::get() { return of(Connection::get()); }
DesktopView* DesktopView::existing() { return of(Connection::existing()); }

bool DesktopView::exists(HWND hwnd) const {
  if (Process::get().window(hwnd)) return true;
  if (auto known = Picture{c_}.place(hwnd)) return known->has_value();
  return info(hwnd).has_value();
}

std::optional<SWP> DesktopView::place(HWND hwnd) const {
  if (auto known = Picture{c_}.place(hwnd)) {
    if (!*known) return std::nullopt;
    return swpOf(hwnd, **known);
  }
  auto rep = c_.call(QueryWindowPos{hwnd});
  if (!rep || rep->rc) return std::nullopt;
  SWP swp{};
  swp.fl = rep->fl;
  swp.x = rep->x;
  swp.y = rep->y;
  swp.cx = rep->cx;
  swp.cy = rep->cy;
  swp.hwnd = hwnd;
  swp.hwndInsertBehind = rep->behind;
  return swp;
}

std::optional<ULONG> DesktopView::style(HWND hwnd) const {
  if (auto w = Process::get().window(hwnd); w && c_.pictureShows(w->styleAsked.load(std::memory_order_relaxed)))
    if (auto known = Picture{c_}.word(hwnd, &snap::WindowSlot::style)) return *known;
  if (auto known = Picture{c_}.place(hwnd)) return *known ? std::optional<ULONG>((*known)->style) : std::nullopt;
  auto got = info(hwnd);
  return got ? std::optional<ULONG>(got->style) : std::nullopt;
}

HWND DesktopView::active() const {
  if (auto known = Picture{c_}.header(&snap::Header::active)) return *known;
  auto rep = c_.call(QueryActive{});
  return rep ? rep->active : 0;
}

HWND DesktopView::focus() const {
  if (auto known = Picture{c_}.header(&snap::Header::focus)) return *known;
  auto rep = c_.call(QueryActive{});
  return rep ? rep->focus : 0;
}

HWND DesktopView::relative(HWND hwnd, LONG cmd) const {
  // A window's owner is fixed when it is made, and only the program that
  // owns a window gives it another parent: this program knows both for its
  // own windows (the default handling of every key asks for the owner, a
  // dialog's keyboard for parents).
  if (cmd == QW_OWNER || cmd == QW_FRAMEOWNER || cmd == QW_PARENT)
    if (auto w = Process::get().window(hwnd)) return cmd == QW_PARENT ? w->parent : w->owner;
  auto rep = c_.call(QueryWindow{hwnd, cmd});
  return rep && rep->rc == 0 ? rep->handle : 0;
}

HWND DesktopView::childWithId(HWND parent, ULONG id) const {
  if (HWND local = Process::get().childWithId(parent, id)) return local;
  // A window of this program that holds no other program's windows has no
  // other child (a frame's WM_ACTIVATE looks for a client a dialog does
  // not have).
  if (Process::get().window(parent))
    if (auto foreign = Picture{c_}.word(parent, &snap::WindowSlot::foreignChildren); foreign && *foreign == 0)
      return 0;
  auto rep = c_.call(WindowFromId{parent, id});
  return rep && rep->rc == 0 ? rep->handle : 0;
}

std::vector<WindowInfo> DesktopView::children(HWND parent) const {
  if (Process::get().window(parent))
    if (auto own = Picture{c_}.ownChildren(parent)) return *own;
  auto rep = c_.call(ListWindows{parent});
  if (!rep) return {};
  return std::move(rep->windows);
}

std::optional<std::string> DesktopView::text(LocalWindow& w) const {
  auto elsewhere = Picture{c_}.word(w.hwnd, &snap::WindowSlot::textSetElsewhere);
  if (w.text && elsewhere && *elsewhere == w.textSeen) return w.text;
  // Asked after this program's own changes, which the desktop takes first;
  // known from the count read before asking, so that a change meanwhile is
  // seen next time.
  auto got = info(w.hwnd);
  if (!got) return std::nullopt;
  if (elsewhere) {
    w.text = got->text;
    w.textSeen = *elsewhere;
  } else {
    w.text.reset();
  }
  return got->text;
}

std::optional<WindowInfo> DesktopView::info(HWND hwnd) const {
  auto rep = c_.call(QueryWindowInfo{hwnd});
  if (!rep || rep->rc) return std::nullopt;
  return rep->info;
}

ULONG DesktopView::switchList(PSWBLOCK block, ULONG room) const {
  // From the picture straight into the caller's block: a hot key reads the
  // whole list on every press.
  if (auto total = Picture{c_}.switchList(block, room)) {
    if (!block) return *total;
    ULONG n = std::min<ULONG>(room, *total);
    block->cswentry = n;
    return n;
  }
  auto rep = c_.call(QuerySwitchList{block ? room : 0});
  if (!rep) return 0;
  if (!block) return rep->total;
  ULONG n = std::min<ULONG>(room, static_cast<ULONG>(rep->entries.size()));
  block->cswentry = n;
  for (ULONG i = 0; i < n; ++i) {
    SWENTRY& e = block->aswentry[i];
    e.hswitch = rep->entries[i].hswitch;
    fromData(rep->entries[i].data, e.swctl);
  }
  return n;
}

void DesktopView::styleAskedFor(HWND hwnd, std::uint32_t serial) const {
  if (auto w = Process::get().window(hwnd)) w->styleAsked.store(serial, std::memory_order_relaxed);
}

DesktopView::Outcome DesktopView::takes(HWND hwnd) const {
  // One of this program's windows made without waiting is there before the
  // picture shows it.
  if (auto w = Process::get().window(hwnd); w && !c_.pictureShows(w->madeAt)) return Outcome::taken;
  auto known = Picture{c_}.exists(hwnd);
  if (!known) return Outcome::unknown;
  return *known ? Outcome::taken : Outcome::refused;
}

DesktopView::Outcome DesktopView::takesOwn(HWND hwnd) const {
  const bool own = Process::get().window(hwnd) && Picture{c_}.exists(hwnd).value_or(false);
  return own ? Outcome::taken : Outcome::unknown;
}

DesktopView::Outcome DesktopView::takesSwitch(HSWITCH hswitch) const {
  auto hwnd = Picture{c_}.switchWindow(hswitch);
  if (!hwnd) return Outcome::unknown;
  auto exists = Picture{c_}.exists(*hwnd);
  if (!exists) return Outcome::unknown;
  return *hwnd && *exists ? Outcome::taken : Outcome::refused;
}

}  // namespace velmar::client
