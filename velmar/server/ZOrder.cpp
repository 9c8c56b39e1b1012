/*
 * Keeps sibling handles in a doubly linked list whose links are indices into one array, with a
 * hash table from handle to index beside it. An insert first gets an unlinked link from newLink,
 * which reuses the handle's own, a freed one or a new one, and then ties it in with link. Erasing
 * undoes both halves and keeps the index for reuse. The table decides whether a handle is among
 * the siblings, so table and list must change together.
 */
#include "server/ZOrder.h"

#include <algorithm>

namespace velmar::server {

// Needs tableBits_ above 0, since a shift by 64 is undefined; entryOf looks for an empty table
// first. With 3 bits the shift is 61 and the result lies in 0 to 7.
std::size_t ZOrder::home(std::uint32_t hwnd) const {
  // Fibonacci hashing: the handles are given out one after another, and
  // their product's top bits spread them over the table.
  return static_cast<std::size_t>((hwnd * 0x9E3779B97F4A7C15ull) >> (64 - tableBits_));
}

std::size_t ZOrder::entryOf(std::uint32_t hwnd) const {
  if (table_.empty() || hwnd == 0) return table_.size();
  const std::size_t mask = table_.size() - 1;
  // The walk ends because the table is at most half full, so a free entry always turns up.
  for (std::size_t at = home(hwnd);; at = (at + 1) & mask) {
    if (table_[at].hwnd == hwnd) return at;
    if (table_[at].hwnd == 0) return table_.size();
  }
}

std::uint32_t ZOrder::linkOf(std::uint32_t hwnd) const {
  std::size_t at = entryOf(hwnd);
  return at == table_.size() ? kNone : table_[at].link;
}

// The handle must not be in the table yet, as nothing here looks for a duplicate; newLink checks
// that first.
void ZOrder::addEntry(std::uint32_t hwnd, std::uint32_t link) {
  // The first handle makes a table of 8, which holds four; the fifth gives 5 * 2 = 10 > 8 and
  // doubles it to 16.
  if ((count_ + 1) * 2 > table_.size()) {
    std::vector<Entry> old = std::move(table_);
    tableBits_ = tableBits_ ? tableBits_ + 1 : 3;
    table_.assign(std::size_t{1} << tableBits_, Entry{});
    // The calls below count the entries again. They cannot grow the table in turn, as the old
    // entries fill at most a quarter of the new one.
    count_ = 0;
    for (const Entry& e : old)
      if (e.hwnd) addEntry(e.hwnd, e.link);
  }
  const std::size_t mask = table_.size() - 1;
  std::size_t at = home(hwnd);
  while (table_[at].hwnd) at = (at + 1) & mask;
  table_[at] = {hwnd, link};
  ++count_;
}

void ZOrder::removeEntry(std::size_t at) {
  // Entries after it that could not have their home place move back into
  // the gap, so that a look never stops short of them.
  const std::size_t mask = table_.size() - 1;
  std::size_t gap = at;
  for (std::size_t next = (gap + 1) & mask; table_[next].hwnd; next = (next + 1) & mask) {
    std::size_t want = home(table_[next].hwnd);
    // It may move to the gap unless its home lies after the gap, up to it.
    bool homeBetween = gap <= next ? (want > gap && want <= next) : (want > gap || want <= next);
    // With 8 places, a gap at 6 and an entry at 0, a home of 7 keeps the entry where it is, while
    // a home of 6 moves it into the gap.
    if (homeBetween) continue;
    table_[gap] = table_[next];
    gap = next;
  }
  table_[gap] = Entry{};
  --count_;
}

ZOrder::Place ZOrder::placeOf(std::uint32_t hwnd) const {
  std::uint32_t at = linkOf(hwnd);
  if (at == kNone) return {};
  const Link& l = links_[at];
  return {true, l.above == kNone ? 0 : links_[l.above].hwnd, l.below == kNone ? 0 : links_[l.below].hwnd};
}

std::uint32_t ZOrder::above(std::uint32_t hwnd) const {
  std::uint32_t at = linkOf(hwnd);
  if (at == kNone || links_[at].above == kNone) return 0;
  return links_[links_[at].above].hwnd;
}

std::uint32_t ZOrder::below(std::uint32_t hwnd) const {
  std::uint32_t at = linkOf(hwnd);
  if (at == kNone || links_[at].below == kNone) return 0;
  return links_[links_[at].below].hwnd;
}

bool ZOrder::isAbove(std::uint32_t hwnd, std::uint32_t other) const {
  std::uint32_t at = linkOf(other);
  // Looking for hwnd first spares a walk to the top for a handle that is not there. A window is
  // not above itself, as the walk starts over `other`.
  if (at == kNone || !contains(hwnd)) return false;
  for (std::uint32_t up = links_[at].above; up != kNone; up = links_[up].above)
    if (links_[up].hwnd == hwnd) return true;
  return false;
}

std::size_t ZOrder::indexOf(std::uint32_t hwnd) const {
  std::uint32_t at = linkOf(hwnd);
  if (at == kNone) return size();
  std::size_t index = 0;
  for (std::uint32_t up = links_[at].above; up != kNone; up = links_[up].above) ++index;
  return index;
}

std::uint32_t ZOrder::newLink(std::uint32_t hwnd) {
  if (std::uint32_t had = linkOf(hwnd); had != kNone) {
    unlink(had);
    return had;
  }
  std::uint32_t at;
  if (!freeLinks_.empty()) {
    at = freeLinks_.back();
    freeLinks_.pop_back();
  } else {
    at = static_cast<std::uint32_t>(links_.size());
    links_.emplace_back();
  }
  links_[at] = Link{hwnd, kNone, kNone};
  addEntry(hwnd, at);
  return at;
}

// Expects `at` to be unlinked and `up` and `down` to be neighbours. In an empty list both are
// kNone, and `at` becomes top and bottom alike.
void ZOrder::link(std::uint32_t at, std::uint32_t up, std::uint32_t down) {
  links_[at].above = up;
  links_[at].below = down;
  (up == kNone ? top_ : links_[up].below) = at;
  (down == kNone ? bottom_ : links_[down].above) = at;
}

// Must not be called on a link that is already unlinked: both its sides are kNone, so top_ and
// bottom_ would be cleared and the list lost.
void ZOrder::unlink(std::uint32_t at) {
  Link& l = links_[at];
  (l.above == kNone ? top_ : links_[l.above].below) = l.below;
  (l.below == kNone ? bottom_ : links_[l.below].above) = l.above;
  l.above = l.below = kNone;
}

void ZOrder::insertTop(std::uint32_t hwnd) {
  std::uint32_t at = newLink(hwnd);
  // top_ is read after newLink has unlinked the handle; read before, a handle already at the top
  // would be linked to itself.
  link(at, kNone, top_);
}

void ZOrder::insertBottom(std::uint32_t hwnd) {
  std::uint32_t at = newLink(hwnd);
  link(at, bottom_, kNone);
}

void ZOrder::insertBelow(std::uint32_t sibling, std::uint32_t hwnd) {
  // Without this the handle would be unlinked and then tied to itself. A handle not among the
  // siblings is not added either.
  if (sibling == hwnd) return;
  std::uint32_t at = newLink(hwnd);
  // Neighbours are read after newLink: with A, B, C and B put below A, A's lower neighbour is C by
  // then, not B itself.
  std::uint32_t up = linkOf(sibling);
  if (up == kNone) link(at, bottom_, kNone);
  else link(at, up, links_[up].below);
}

void ZOrder::insertAbove(std::uint32_t sibling, std::uint32_t hwnd) {
  if (sibling == hwnd) return;
  std::uint32_t at = newLink(hwnd);
  std::uint32_t down = linkOf(sibling);
  link(at, down == kNone ? bottom_ : links_[down].above, down);
}

bool ZOrder::erase(std::uint32_t hwnd) {
  std::size_t entry = entryOf(hwnd);
  if (entry == table_.size()) return false;
  // Read before removeEntry, which may move another entry into this place.
  std::uint32_t at = table_[entry].link;
  unlink(at);
  removeEntry(entry);
  freeLinks_.push_back(at);
  // Both go together, since the free places are indices into links_. By now unlink has set top_
  // and bottom_ to kNone, and the table keeps its size.
  if (count_ == 0) {
    links_.clear();
    freeLinks_.clear();
  }
  return true;
}

bool ZOrder::operator==(const std::vector<std::uint32_t>& handles) const {
  // The sizes are compared first because std::equal steps through this list as far as `handles`
  // reaches, and must not run past its end.
  return size() == handles.size() && std::equal(handles.begin(), handles.end(), begin());
}

}  // namespace velmar::server
