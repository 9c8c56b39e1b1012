// Sibling windows in their z-order, top first. A window's place among its
// siblings is found by its handle, not by a search, so that raising a
// window, lowering it and asking what lies above or below it cost the same
// with 1,000 windows as with two: the siblings are a list linked both ways,
// its links kept together in one array, so walking them stays cheap too,
// and each handle's link found in a table of its own that a look crosses in
// a step or two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace velmar::server {

class ZOrder {
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  struct Link {
    std::uint32_t hwnd = 0;
    std::uint32_t above = kNone, below = kNone;  // places in links_
  };

 public:
  // Walks the handles from the top down (or, reversed, from the bottom up).
  class iterator {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = std::uint32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::uint32_t*;
    using reference = const std::uint32_t&;

    iterator() = default;
    reference operator*() const { return order_->links_[at_].hwnd; }
    iterator& operator++() {
      at_ = order_->links_[at_].below;
      return *this;
    }
    iterator operator++(int) {
      iterator was = *this;
      ++*this;
      return was;
    }
    // From the end: the bottom one.
    iterator& operator--() {
      at_ = at_ == kNone ? order_->bottom_ : order_->links_[at_].above;
      return *this;
    }
    iterator operator--(int) {
      iterator was = *this;
      --*this;
      return was;
    }
    bool operator==(const iterator& o) const { return at_ == o.at_; }
    bool operator!=(const iterator& o) const { return at_ != o.at_; }

   private:
    friend class ZOrder;
    iterator(const ZOrder* order, std::uint32_t at) : order_(order), at_(at) {}
    const ZOrder* order_ = nullptr;
    std::uint32_t at_ = kNone;
  };
  using const_iterator = iterator;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = reverse_iterator;

  iterator begin() const { return {this, top_}; }
  iterator end() const { return {this, kNone}; }
  reverse_iterator rbegin() const { return reverse_iterator(end()); }
  reverse_iterator rend() const { return reverse_iterator(begin()); }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The top and the bottom one; 0 when there is none.
  std::uint32_t front() const { return top_ == kNone ? 0 : links_[top_].hwnd; }
  std::uint32_t back() const { return bottom_ == kNone ? 0 : links_[bottom_].hwnd; }

  bool contains(std::uint32_t hwnd) const { return linkOf(hwnd) != kNone; }
  // Whether it is among them, and the siblings right above and below it
  // (0 at the top or the bottom), found at once.
  struct Place {
    bool among = false;
    std::uint32_t above = 0, below = 0;
  };
  Place placeOf(std::uint32_t hwnd) const;
  // The sibling right above or below it; 0 when it is the top (the bottom)
  // one or not among them.
  std::uint32_t above(std::uint32_t hwnd) const;
  std::uint32_t below(std::uint32_t hwnd) const;
  // Whether `hwnd` lies somewhere above `other`; walks up from `other`, so
  // it costs as many steps as lie between them.
  bool isAbove(std::uint32_t hwnd, std::uint32_t other) const;
  // Its place counted from the top (0); size() when it is not among them.
  std::size_t indexOf(std::uint32_t hwnd) const;

  // A handle that is among them already is moved, not added twice.
  void insertTop(std::uint32_t hwnd);
  void insertBottom(std::uint32_t hwnd);
  // Right below `sibling`; at the bottom when `sibling` is not among them.
  void insertBelow(std::uint32_t sibling, std::uint32_t hwnd);
  // Right above `sibling`; at the bottom when `sibling` is not among them.
  void insertAbove(std::uint32_t sibling, std::uint32_t hwnd);
  // False when it was not among them.
  bool erase(std::uint32_t hwnd);

  // Top first, as a list: for a look that wants one.
  std::vector<std::uint32_t> handles() const { return {begin(), end()}; }
  bool operator==(const std::vector<std::uint32_t>& handles) const;

 private:
  // Where its link is: kNone when it is not among them.
  std::uint32_t linkOf(std::uint32_t hwnd) const;
  // The handles' links by handle: open addressing, a power of two in size,
  // at most half full; a free entry has handle 0, which no window has.
  struct Entry {
    std::uint32_t hwnd = 0;
    std::uint32_t link = kNone;
  };
  std::size_t entryOf(std::uint32_t hwnd) const;  // table_.size() when none
  std::size_t home(std::uint32_t hwnd) const;
  void addEntry(std::uint32_t hwnd, std::uint32_t link);
  void removeEntry(std::size_t at);
  // Takes a link for the handle, unlinked.
  std::uint32_t newLink(std::uint32_t hwnd);
  // Links `at` between `up` and `down` (either kNone at an end).
  void link(std::uint32_t at, std::uint32_t up, std::uint32_t down);
  void unlink(std::uint32_t at);

  std::vector<Link> links_;
  std::vector<std::uint32_t> freeLinks_;  // places in links_ of handles gone
  std::vector<Entry> table_;
  unsigned tableBits_ = 0;
  std::size_t count_ = 0;
  std::uint32_t top_ = kNone, bottom_ = kNone;
};

}  // namespace velmar::server
