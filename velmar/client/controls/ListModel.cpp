/*
 * Keeps the items, the selection and the top row in step as the list changes. Selection and top
 * are plain indexes, so inserting and erasing shift them to stay with the same items, and the top
 * is held between 0 and maxTop, which follows from the item and row counts. Nothing here draws or
 * notifies: the caller does that after a change. Sorted insertion relies on compareItems and on a
 * list already in that order.
 */
#include "client/controls/ListModel.h"

#include <algorithm>
#include <cctype>

namespace velmar::client::controls {

namespace {

// toupper is undefined for negative values, so the character is made unsigned first.
unsigned char fold(char c) { return static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c))); }

bool sameText(std::string_view a, std::string_view b, bool caseSensitive) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (caseSensitive ? a[i] != b[i] : fold(a[i]) != fold(b[i])) return false;
  return true;
}

bool matches(std::string_view item, std::string_view text, USHORT cmd) {
  bool caseSensitive = cmd & LSS_CASESENSITIVE;
  // Tested first, so it wins if the prefix flag is set as well. An empty text matches every item
  // in both of these modes.
  if (cmd & LSS_SUBSTRING) {
    if (text.size() > item.size()) return false;
    for (std::size_t i = 0; i + text.size() <= item.size(); ++i)
      if (sameText(item.substr(i, text.size()), text, caseSensitive)) return true;
    return false;
  }
  if (cmd & LSS_PREFIX) return item.size() >= text.size() && sameText(item.substr(0, text.size()), text, caseSensitive);
  return sameText(item, text, caseSensitive);
}

}  // namespace

int compareItems(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]) ? -1 : 1;
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Reached only when the texts differ at most in case: "ABC" comes before "abc". Zero means
  // identical bytes.
  return a < b ? -1 : a > b ? 1 : 0;
}

LONG ListModel::insert(LONG where, std::string text) {
  LONG index = where;
  if (where == LIT_END) {
    index = count();
  } else if (where == LIT_SORTASCENDING) {
    // After the items equal to it, so that equal items keep their order.
    auto it = std::upper_bound(items_.begin(), items_.end(), text,
                               [](const std::string& t, const ListItem& item) { return compareItems(t, item.text) < 0; });
    // The binary search needs items already in ascending order; after other insertions the place
    // found has no meaning.
    index = static_cast<LONG>(it - items_.begin());
  } else if (where == LIT_SORTDESCENDING) {
    auto it = std::upper_bound(items_.begin(), items_.end(), text,
                               [](const std::string& t, const ListItem& item) { return compareItems(t, item.text) > 0; });
    index = static_cast<LONG>(it - items_.begin());
  } else if (where < 0 || where > count()) {
    return LIT_ERROR;
  }
  items_.insert(items_.begin() + index, ListItem{std::move(text), 0});
  // Inserting at the selected index pushes that item down, so selection 2 becomes 3.
  if (selection_ != LIT_NONE && index <= selection_) ++selection_;
  // Strictly less: an item inserted right at the top comes into view.
  if (index < top_) ++top_;
  return index;
}

LONG ListModel::erase(LONG index) {
  if (!valid(index)) return LIT_ERROR;
  items_.erase(items_.begin() + index);
  // No neighbour takes over when the selected item goes.
  if (selection_ == index) selection_ = LIT_NONE;
  else if (selection_ > index) --selection_;
  if (top_ > index) --top_;
  // With six rows showing, going from ten items to nine lowers the last possible top from 4 to 3.
  top_ = std::clamp(top_, 0, maxTop());
  return count();
}

void ListModel::clear() {
  items_.clear();
  selection_ = LIT_NONE;
  top_ = 0;
}

bool ListModel::setText(LONG index, std::string text) {
  if (!valid(index)) return false;
  // The item keeps its place, even in a sorted list.
  items_[index].text = std::move(text);
  return true;
}

bool ListModel::setHandle(LONG index, ULONG handle) {
  if (!valid(index)) return false;
  items_[index].handle = handle;
  return true;
}

LONG ListModel::search(USHORT cmd, LONG start, std::string_view text) const {
  if (start != LIT_FIRST && !valid(start)) return LIT_ERROR;
  LONG n = count();
  LONG first = start == LIT_FIRST ? 0 : start + 1;
  // The start item comes last: of five items, start 3 tries 4, 0, 1, 2, 3. An empty list skips the
  // loop, and with it the division by zero.
  for (LONG k = 0; k < n; ++k) {
    LONG i = (first + k) % n;
    if (matches(items_[i].text, text, cmd)) return i;
  }
  return LIT_NONE;
}

LONG ListModel::nextStartingWith(char ch, LONG from) const {
  LONG n = count();
  for (LONG k = 1; k <= n; ++k) {
    // Without a selection this begins at item 0. The item at `from` is tried last, so it can be
    // the answer.
    LONG i = ((from < 0 ? -1 : from) + k) % n;
    if (!items_[i].text.empty() && fold(items_[i].text[0]) == fold(ch)) return i;
  }
  return LIT_NONE;
}

bool ListModel::select(LONG index) {
  if (index == LIT_NONE) {
    selection_ = LIT_NONE;
    return true;
  }
  if (!valid(index)) return false;
  selection_ = index;
  return true;
}

void ListModel::setRows(LONG rows) {
  rows_ = std::max<LONG>(rows, 1);
  top_ = std::clamp(top_, 0, maxTop());
}

LONG ListModel::maxTop() const { return std::max<LONG>(count() - rows_, 0); }

bool ListModel::setTop(LONG index) {
  if (!valid(index)) return false;
  top_ = std::min(index, maxTop());
  return true;
}

void ListModel::show(LONG index) {
  if (!valid(index)) return;
  // With top 3 and six rows, items 3 to 8 show; item 10 makes the top 10 - 6 + 1 = 5.
  if (index < top_) top_ = index;
  else if (index >= top_ + rows_) top_ = index - rows_ + 1;
  top_ = std::clamp(top_, 0, maxTop());
}

LONG ListModel::moveTarget(USHORT vk) const {
  LONG n = count();
  if (n == 0) return LIT_NONE;
  LONG page = std::max<LONG>(rows_ - 1, 1);
  // Without a selection the cursor stands on the top item.
  LONG from = selection_ == LIT_NONE ? top_ : selection_;
  // The first up or down key then selects the top item instead of moving past it.
  bool none = selection_ == LIT_NONE;
  LONG to;
  switch (vk) {
    case VK_UP: to = none ? from : from - 1; break;
    case VK_DOWN: to = none ? from : from + 1; break;
    case VK_PAGEUP: to = from - page; break;
    case VK_PAGEDOWN: to = from + page; break;
    case VK_HOME: to = 0; break;
    case VK_END: to = n - 1; break;
    default: return LIT_NONE;
  }
  return std::clamp<LONG>(to, 0, n - 1);
}

}  // namespace velmar::client::controls
