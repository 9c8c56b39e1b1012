#include "server/ZOrder.h"

#include <algorithm>

namespace velmar::server {

std::uint32_t ZOrder::linkOf(std::uint32_t hwnd) const {
  auto it = linkOf_.find(hwnd);
  return it == linkOf_.end() ? kNone : it->second;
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
  auto [it, added] = linkOf_.try_emplace(hwnd, kNone);
  if (!added) {
    unlink(it->second);
    return it->second;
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
  it->second = at;
  return at;
}

void ZOrder::link(std::uint32_t at, std::uint32_t up, std::uint32_t down) {
  links_[at].above = up;
  links_[at].below = down;
  (up == kNone ? top_ : links_[up].below) = at;
  (down == kNone ? bottom_ : links_[down].above) = at;
}

void ZOrder::unlink(std::uint32_t at) {
  Link& l = links_[at];
  (l.above == kNone ? top_ : links_[l.above].below) = l.below;
  (l.below == kNone ? bottom_ : links_[l.below].above) = l.above;
  l.above = l.below = kNone;
}

void ZOrder::insertTop(std::uint32_t hwnd) {
  std::uint32_t at = newLink(hwnd);
  link(at, kNone, top_);
}

void ZOrder::insertBottom(std::uint32_t hwnd) {
  std::uint32_t at = newLink(hwnd);
  link(at, bottom_, kNone);
}

void ZOrder::insertBelow(std::uint32_t sibling, std::uint32_t hwnd) {
  if (sibling == hwnd) return;
  std::uint32_t at = newLink(hwnd);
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
  auto it = linkOf_.find(hwnd);
  if (it == linkOf_.end()) return false;
  std::uint32_t at = it->second;
  unlink(at);
  linkOf_.erase(it);
  freeLinks_.push_back(at);
  if (linkOf_.empty()) {
    links_.clear();
    freeLinks_.clear();
  }
  return true;
}

bool ZOrder::operator==(const std::vector<std::uint32_t>& handles) const {
  return size() == handles.size() && std::equal(handles.begin(), handles.end(), begin());
}

}  // namespace velmar::server
