// What a list box holds and where it stands, apart from any window: its
// items in order, the selection, the top item shown, and the searches and
// moves the list's messages and keys make. The list box and the combo box's
// list keep one each.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "velmar/win.h"

namespace velmar::client::controls {

struct ListItem {
  std::string text;
  ULONG handle = 0;
};

class ListModel {
 public:
  LONG count() const { return static_cast<LONG>(items_.size()); }
  bool valid(LONG index) const { return index >= 0 && index < count(); }
  const ListItem* at(LONG index) const { return valid(index) ? &items_[index] : nullptr; }
  const std::vector<ListItem>& items() const { return items_; }

  // LM_INSERTITEM: at an index, at the end (LIT_END) or in sorted place
  // (LIT_SORTASCENDING, LIT_SORTDESCENDING). Returns the new item's index,
  // or LIT_ERROR for an index past the end or below the special values.
  LONG insert(LONG where, std::string text);
  // LM_DELETEITEM: the number of items left, or LIT_ERROR.
  LONG erase(LONG index);
  void clear();
  bool setText(LONG index, std::string text);
  bool setHandle(LONG index, ULONG handle);

  // LM_SEARCHSTRING: LSS_* in `cmd`; from the first item (LIT_FIRST) or
  // from the one after `start`, round to the start again. Without
  // LSS_PREFIX or LSS_SUBSTRING the whole text must match. LIT_NONE when no
  // item matches, LIT_ERROR for a start that is no item.
  LONG search(USHORT cmd, LONG start, std::string_view text) const;
  // The next item after `from` whose text begins with `ch`, round again
  // (first-letter selection); LIT_NONE when there is none.
  LONG nextStartingWith(char ch, LONG from) const;

  LONG selection() const { return selection_; }
  // Selects an item, or none (LIT_NONE); false for an index that is no item.
  bool select(LONG index);

  // The top item shown and how many rows show: scrolling keeps the top
  // within what can be filled.
  LONG top() const { return top_; }
  void setRows(LONG rows);
  LONG rows() const { return rows_; }
  bool setTop(LONG index);
  LONG maxTop() const;
  // Scrolls as little as needed to show the item.
  void show(LONG index);

  // Where a key moves the selection: VK_UP, VK_DOWN, VK_PAGEUP, VK_PAGEDOWN,
  // VK_HOME, VK_END. LIT_NONE for another key or an empty list.
  LONG moveTarget(USHORT vk) const;

 private:
  std::vector<ListItem> items_;
  LONG selection_ = LIT_NONE;
  LONG top_ = 0;
  LONG rows_ = 1;
};

// The order of sorted insertion: letters without regard to case, then by
// the bytes themselves, as a person reading the list expects.
int compareItems(std::string_view a, std::string_view b);

}  // namespace velmar::client::controls
