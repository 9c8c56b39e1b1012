// What the controls hold and how keys, messages and the mouse change it,
// apart from any window.
#include <gtest/gtest.h>

#include "client/controls/EditModel.h"
#include "client/controls/ListModel.h"
#include "client/controls/ScrollModel.h"
#include "client/controls/TextModel.h"

namespace velmar::client::controls {
namespace {

// The item texts in list order, so that a whole list can be compared at once.
std::vector<std::string> texts(const ListModel& m) {
  std::vector<std::string> out;
  for (const ListItem& i : m.items()) out.push_back(i.text);
  return out;
}

// Each character is 5 pixels wide.
int fixed(std::string_view t) { return static_cast<int>(t.size()) * 5; }

// ---- List ---------------------------------------------------------------------

// Letters sort without regard to case; of two texts that differ only in
// case, the capital comes first, whatever the order they came in.
TEST(ListModelTest, InsertionAtEndInPlaceAndSorted) {
  // All five words are inserted with the same place value, and the order they end up in is
  // compared.
  struct Case {
    LONG where;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {LIT_END, {"pear", "Apple", "banana", "apple", "x"}},
      {LIT_SORTASCENDING, {"Apple", "apple", "banana", "pear", "x"}},
      {LIT_SORTDESCENDING, {"x", "pear", "banana", "apple", "Apple"}},
      {0, {"x", "apple", "banana", "Apple", "pear"}},
  };
  for (const Case& c : cases) {
    ListModel m;
    // A successful insert returns an index, and index 0 is a valid one. Inserting at 0 puts each
    // word before the earlier ones, which is why the last case expects the input reversed.
    for (const char* t : {"pear", "Apple", "banana", "apple", "x"}) ASSERT_GE(m.insert(c.where, t), 0);
    EXPECT_EQ(texts(m), c.expected) << c.where;
  }
}

TEST(ListModelTest, BadIndexesAreErrorsAndChangeNothing) {
  ListModel m;
  // Three items make 0 to 2 the valid indexes; only insert accepts 3 as well, as the last check
  // shows.
  for (int i = 0; i < 3; ++i) m.insert(LIT_END, "item" + std::to_string(i));
  m.select(1);
  EXPECT_EQ(m.insert(4, "past the end"), LIT_ERROR);
  EXPECT_EQ(m.insert(-7, "below the special values"), LIT_ERROR);
  EXPECT_EQ(m.erase(-5), LIT_ERROR);
  EXPECT_EQ(m.erase(100000), LIT_ERROR);
  EXPECT_FALSE(m.select(3));
  EXPECT_FALSE(m.setText(-1, "x"));
  EXPECT_FALSE(m.setTop(5));
  EXPECT_EQ(m.at(100000), nullptr);
  EXPECT_EQ(m.search(0, 9, "item0"), LIT_ERROR);
  // Checked after all the refused calls together: one that had added, removed or reselected an
  // item would show here.
  EXPECT_EQ(m.count(), 3);
  EXPECT_EQ(m.selection(), 1);
  EXPECT_EQ(m.insert(3, "at the end"), 3) << "the end itself is a place";
}

TEST(ListModelTest, TheSelectionFollowsItsItemThroughInsertsAndDeletes) {
  ListModel m;
  for (const char* t : {"a", "b", "c", "d"}) m.insert(LIT_END, t);
  m.select(2);  // c
  // Puts c at index 3; the erase that follows brings it back to 2, where the next one removes c
  // itself.
  m.insert(0, "first");
  EXPECT_EQ(m.at(m.selection())->text, "c");
  m.erase(0);
  EXPECT_EQ(m.at(m.selection())->text, "c");
  m.erase(2);
  EXPECT_EQ(m.selection(), LIT_NONE) << "its item went";
  // a, b and d were left, so one more erase leaves two.
  EXPECT_EQ(m.erase(0), 2) << "the number left";
}

TEST(ListModelTest, SearchByWholeTextPrefixSubstringAndCase) {
  ListModel m;
  for (const char* t : {"shift-a", "ctrl-a", "a", "Alt-A", "shift-ctrl-a"}) m.insert(LIT_END, t);
  // With no flags a search compares the whole text without regard to case; the flags loosen or
  // tighten that. A numbered start is itself passed over until the search comes round, while
  // LIT_FIRST begins with item 0.
  struct Case {
    USHORT cmd;
    LONG start;
    const char* text;
    LONG expected;
  };
  const Case cases[] = {
      {LSS_CASESENSITIVE, LIT_FIRST, "a", 2},
      {LSS_CASESENSITIVE, LIT_FIRST, "alt-a", LIT_NONE},
      {0, LIT_FIRST, "alt-a", 3},
      {LSS_PREFIX, LIT_FIRST, "SHIFT", 0},
      {LSS_PREFIX, 0, "shift", 4},        // from the item after the start
      {LSS_PREFIX, 4, "shift", 0},        // round to the top again
      {LSS_SUBSTRING, LIT_FIRST, "ctrl", 1},
      {LSS_SUBSTRING | LSS_CASESENSITIVE, 1, "-A", 3},
      {0, LIT_FIRST, "shift", LIT_NONE},  // a whole-text search wants the whole text
  };
  for (const Case& c : cases) EXPECT_EQ(m.search(c.cmd, c.start, c.text), c.expected) << c.text << " from " << c.start;
}

TEST(ListModelTest, KeysMoveTheSelectionWithinTheListAndScrollItIntoView) {
  ListModel m;
  for (int i = 0; i < 20; ++i) m.insert(LIT_END, std::to_string(i));
  // Twenty items in five rows put the last useful top at 15, the value VK_END is expected to
  // reach.
  m.setRows(5);
  struct Step {
    USHORT vk;
    LONG selection, top;
  };
  // The steps run on one list, so each starts from the selection and top the one before left. A
  // page is four items, one less than the rows: from 1 to 5 and from 19 to 15. The top moves just
  // far enough to show the target, so selecting 5 needs top 1.
  const Step steps[] = {
      {VK_DOWN, 0, 0},      // nothing selected: the cursor's item, the top one
      {VK_DOWN, 1, 0},      {VK_PAGEDOWN, 5, 1}, {VK_END, 19, 15}, {VK_DOWN, 19, 15},
      {VK_PAGEUP, 15, 15},  {VK_UP, 14, 14},     {VK_HOME, 0, 0},  {VK_UP, 0, 0},
  };
  for (const Step& s : steps) {
    // Finding the target, selecting it and scrolling to it are separate calls, made in this order
    // for each key.
    LONG to = m.moveTarget(s.vk);
    m.select(to);
    m.show(to);
    EXPECT_EQ(m.selection(), s.selection) << s.vk;
    EXPECT_EQ(m.top(), s.top) << s.vk;
  }
  EXPECT_EQ(m.moveTarget(VK_TAB), LIT_NONE);
  EXPECT_EQ(ListModel().moveTarget(VK_DOWN), LIT_NONE) << "an empty list has nothing to move to";
}

TEST(ListModelTest, FirstLetterGoesRoundFromTheSelection) {
  ListModel m;
  for (const char* t : {"Cat", "dog", "cow", "Duck"}) m.insert(LIT_END, t);
  EXPECT_EQ(m.nextStartingWith('c', LIT_NONE), 0);
  // The search begins after the given item: from Cat at 0 the next c is cow at 2, and from cow it
  // goes round to Cat again. LIT_NONE begins at the top.
  EXPECT_EQ(m.nextStartingWith('c', 0), 2);
  EXPECT_EQ(m.nextStartingWith('C', 2), 0);
  EXPECT_EQ(m.nextStartingWith('d', 3), 1);
  EXPECT_EQ(m.nextStartingWith('z', 0), LIT_NONE);
}

TEST(ListModelTest, TheTopStaysWhereRowsCanBeFilled) {
  ListModel m;
  for (int i = 0; i < 10; ++i) m.insert(LIT_END, "x");
  m.setRows(4);
  // Item 9 exists, so the call succeeds, but with ten items in four rows the top settles at 6.
  EXPECT_TRUE(m.setTop(9));
  EXPECT_EQ(m.top(), 6) << "no empty rows below the last item";
  // With room for more rows than items the top must return to 0 without another setTop.
  m.setRows(20);
  EXPECT_EQ(m.top(), 0);
  m.clear();
  EXPECT_EQ(m.top(), 0);
  EXPECT_EQ(m.selection(), LIT_NONE);
}

// ---- Entry field ------------------------------------------------------------------

TEST(EditModelTest, EditingKeysTable) {
  struct Step {
    std::function<EditModel::Outcome(EditModel&)> act;
    const char* text;
    std::size_t selStart, selEnd;
  };
  // Cursor movements return nothing; this wraps them so they fit the same table as the editing
  // calls. The outcome it returns is not checked by the loop.
  auto none = [](std::function<void(EditModel&)> f) {
    return [f](EditModel& m) {
      f(m);
      return EditModel::Outcome::Unchanged;
    };
  };
  // One field goes through all the steps, so a row's expected text depends on the rows above it.
  // For example, the selection from 3 to 4 in "hello" is replaced by "LL", which gives "helLLo"
  // with the cursor at 5.
  EditModel m;
  const Step steps[] = {
      {[](EditModel& e) { return e.type("hello"); }, "hello", 5, 5},
      {none([](EditModel& e) { e.left(false); }), "hello", 4, 4},
      {none([](EditModel& e) { e.left(true); }), "hello", 3, 4},
      {[](EditModel& e) { return e.type("LL"); }, "helLLo", 5, 5},  // typing replaces the selection
      {none([](EditModel& e) { e.home(true); }), "helLLo", 0, 5},
      {[](EditModel& e) { return e.backspace(); }, "o", 0, 0},      // Backspace deletes the selection
      {[](EditModel& e) { return e.backspace(); }, "o", 0, 0},      // nothing before the cursor
      {[](EditModel& e) { return e.del(); }, "", 0, 0},
      {[](EditModel& e) { return e.type("abc"); }, "abc", 3, 3},
      {none([](EditModel& e) { e.home(false); e.end(true); }), "abc", 0, 3},
      {none([](EditModel& e) { e.right(false); }), "abc", 3, 3},    // a selection collapses to its end
      {none([](EditModel& e) { e.right(false); }), "abc", 3, 3},    // and no further
  };
  for (const Step& s : steps) {
    s.act(m);
    EXPECT_EQ(m.text(), s.text);
    // selStart is the lower end whichever way the selection was made: extending from 5 back to the
    // beginning gives 0 and 5.
    EXPECT_EQ(m.selStart(), s.selStart) << s.text;
    EXPECT_EQ(m.selEnd(), s.selEnd) << s.text;
  }
}

TEST(EditModelTest, CtrlWithTheArrowsGoesByWords) {
  EditModel m;
  m.setLimit(80);
  m.type("Toggle Sessions  MAIL");
  struct Step {
    bool right, extend;
    std::size_t cursor, anchor;
  };
  // The words start at 0, 7 and 17, and the text ends at 21. Both blanks before MAIL are crossed
  // in one step. With extend the anchor stays at 7 while the cursor goes on; the last step can't
  // move further, but without extend it brings the anchor to the cursor.
  const Step steps[] = {
      {false, false, 17, 17}, {false, false, 7, 7}, {false, false, 0, 0}, {false, false, 0, 0},
      {true, false, 7, 7},    {true, true, 17, 7},  {true, true, 21, 7},  {true, false, 21, 21},
  };
  for (const Step& s : steps) {
    if (s.right) m.wordRight(s.extend);
    else m.wordLeft(s.extend);
    EXPECT_EQ(m.cursor(), s.cursor);
    EXPECT_EQ(m.anchor(), s.anchor);
  }
}

TEST(EditModelTest, TextPastTheLimitIsRefusedWholeAndAShorterLimitCuts) {
  EditModel m;
  m.setLimit(5);
  EXPECT_EQ(m.type("abcd"), EditModel::Outcome::Changed);
  // Four characters and two more would make six against a limit of five, so not even the "e" goes
  // in.
  EXPECT_EQ(m.type("ef"), EditModel::Outcome::Overrun);
  EXPECT_EQ(m.text(), "abcd") << "nothing of a refused text goes in";
  EXPECT_EQ(m.type("e"), EditModel::Outcome::Changed);
  EXPECT_EQ(m.type("f"), EditModel::Outcome::Overrun);
  // Selects "ab" in the full field "abcde"; two characters out and two in keep the length at five.
  m.setSel(0, 2);
  EXPECT_EQ(m.type("xy"), EditModel::Outcome::Changed) << "replacing a selection needs no more room";
  EXPECT_EQ(m.text(), "xycde");
  EXPECT_EQ(m.setLimit(3), EditModel::Outcome::Changed);
  EXPECT_EQ(m.text(), "xyc");
  EXPECT_LE(m.cursor(), 3u);
  // Unlike typing, setting the text cuts it to the limit instead of refusing it.
  EXPECT_EQ(m.setText("a much longer text"), EditModel::Outcome::Changed);
  EXPECT_EQ(m.text(), "a m");
}

TEST(EditModelTest, TheFirstCharacterFollowsTheCursor) {
  EditModel m;
  m.setLimit(100);
  m.type("0123456789abcdefghij");  // 100 pixels wide
  // Fifty pixels hold ten characters of 5 pixels, so with the cursor at 20 the first one shown is
  // 10.
  m.keepCursorVisible(50, fixed);
  EXPECT_EQ(m.firstChar(), 10u) << "the cursor at the end, the last 10 characters shown";
  m.home(false);
  m.keepCursorVisible(50, fixed);
  EXPECT_EQ(m.firstChar(), 0u);
  m.setFirstChar(15);
  EXPECT_EQ(m.firstChar(), 15u) << "EM_SETFIRSTCHAR scrolls, the cursor may be out of view";
  // A first character past the end is brought back to the length of the text, 20.
  m.setFirstChar(99);
  EXPECT_EQ(m.firstChar(), 20u);
}

// ---- MLE text -----------------------------------------------------------------------

TEST(TextModelTest, CarriageReturnAndLineFeedIsOneLineEndAlsoAcrossImports) {
  TextModel t;
  // The first piece ends in a lone carriage return and the second begins with its line feed; the
  // two must become one line end. The returned position is where the next piece goes.
  LONG at = t.import(0, "one\r\ntwo\r", MLFIE_CFTEXT);
  at = t.import(at, "\nthree", MLFIE_CFTEXT);
  EXPECT_EQ(t.text(), "one\ntwo\nthree");
  EXPECT_EQ(at, t.length());
  EXPECT_EQ(t.lineCount(), 3);
  EXPECT_EQ(t.line(1), "two");
  EXPECT_EQ(t.exportText(0, 1000, MLFIE_CFTEXT), "one\r\ntwo\r\nthree");
  // Four bytes have room for "one" and a carriage return but not for the line feed, so the export
  // stops before the pair.
  EXPECT_EQ(t.exportText(0, 4, MLFIE_CFTEXT), "one") << "a line end is not cut in two";
  EXPECT_EQ(t.exportText(0, 1000, MLFIE_NOTRANS), "one\ntwo\nthree");

  TextModel raw;
  raw.import(0, "a\r\nb", MLFIE_NOTRANS);
  EXPECT_EQ(raw.length(), 4) << "no translation keeps the carriage return";
}

TEST(TextModelTest, ATextOfMoreThan64KiBInPiecesArrivesWhole) {
  std::string whole;
  // The text grows by whole lines until it passes 150000 bytes, so it ends with a line end.
  for (int i = 0; whole.size() < 150000; ++i) whole += "line " + std::to_string(i) + "\r\n";
  TextModel t;
  LONG at = 0;
  // Pieces of 4099 bytes pay no heed to where lines end, and each goes in at the position the one
  // before returned.
  for (std::size_t i = 0; i < whole.size(); i += 4099) at = t.import(at, std::string_view(whole).substr(i, 4099), MLFIE_CFTEXT);
  EXPECT_EQ(t.exportText(0, whole.size(), MLFIE_CFTEXT), whole);
  // The position after the last character belongs to the last line, here the empty one after the
  // final line end.
  EXPECT_EQ(t.lineOf(t.length()), t.lineCount() - 1);
  // A start below zero erases nothing, even though part of the range would lie in the text.
  EXPECT_EQ(t.erase(-1, 10), 0);
  LONG all = t.length();
  EXPECT_EQ(t.erase(0, 1000000), all) << "no more than there is";
  // An empty text still has one line.
  EXPECT_EQ(t.lineCount(), 1);
}

TEST(TextModelTest, TabsExpandToStopsOfEightColumns) {
  struct Case {
    const char* line;
    const char* shown;
  };
  // A tab fills up to the next multiple of eight: after "abc" it is five blanks. After "abcdefgh"
  // the column is already a multiple, and the tab still adds eight.
  const Case cases[] = {
      {"\tx", "        x"}, {"abc\tx", "abc     x"}, {"abcdefgh\tx", "abcdefgh        x"}, {"a\t\tb", "a               b"},
  };
  for (const Case& c : cases) EXPECT_EQ(expandTabs(c.line), c.shown) << c.line;
}

TEST(TextModelTest, LinesBreakAfterBlanksOrWhereAWordMustBeCut) {
  struct Case {
    const char* line;
    int width;
    std::vector<std::size_t> rows;
  };
  // The expected values are the starts of the rows. At 5 pixels a character, 40 pixels hold eight,
  // exactly "one two " with its blank, so the second row starts at 8. An empty line still gives
  // one row.
  const Case cases[] = {
      {"short", 100, {0}},
      {"one two three", 40, {0, 8}},           // "one two " fits 40 pixels
      {"abcdefghijkl", 25, {0, 5, 10}},        // no blank: cut where it must be
      {"", 10, {0}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrapLine(c.line, c.width, fixed), c.rows) << c.line;
}

// ---- Scroll bar ------------------------------------------------------------------------

TEST(ScrollModelTest, TheThumbIsInProportionAndFollowsThePosition) {
  ScrollModel m;
  m.setRange(0, 0, 100);
  m.setThumbSize(10, 110);
  struct Case {
    LONG pos, start, length;
  };
  // Ten parts of 110 on a track of 200 make a thumb of 18 pixels. That leaves 182 for it to
  // travel, so position 50 puts its start at 91 and position 100 at 182.
  const Case cases[] = {{0, 0, 18}, {50, 91, 18}, {100, 182, 18}};
  for (const Case& c : cases) {
    ThumbSpan t = m.thumb(200, c.pos);
    EXPECT_EQ(t.start, c.start) << c.pos;
    EXPECT_EQ(t.length, c.length) << c.pos;
    EXPECT_EQ(m.posAt(200, t.start), c.pos) << "the position under the thumb's start";
  }
  // In proportion the thumb would be a fifth of a pixel long, so the minimum takes over.
  m.setThumbSize(1, 1000);
  EXPECT_EQ(m.thumb(200).length, kMinThumb) << "a thumb that can still be taken";
}

TEST(ScrollModelTest, RangesAndPositionsAreKeptInOrder) {
  ScrollModel m;
  // The ends are given the wrong way round and must come out in order.
  m.setRange(50, 100, 0);
  EXPECT_EQ(m.first(), 0);
  EXPECT_EQ(m.last(), 100);
  // False tells that the position asked for was out of range, yet the thumb still goes to the
  // nearest end, 100.
  EXPECT_FALSE(m.setPos(150));
  EXPECT_EQ(m.pos(), 100);
  EXPECT_TRUE(m.setPos(30));
  // A pointer dragged beyond either end of the track gives the first or last position.
  EXPECT_EQ(m.posAt(100, -40), 0);
  EXPECT_EQ(m.posAt(100, 1000), 100);
}

TEST(ScrollModelTest, PartsOfTheBar) {
  ScrollModel m;
  m.setRange(50, 0, 100);
  m.setThumbSize(10, 110);
  // 200 pixels, arrows of 16: a track of 168 with a thumb of 15 at 76.
  struct Case {
    LONG offset;
    ScrollPart part;
  };
  // The offsets lie on both sides of the borders between parts. The arrow takes 0 to 15, and the
  // thumb starts at 16 + 76 = 92 and ends before 107. The far arrow starts at 200 - 16 = 184, and
  // 200 is just past the bar.
  const Case cases[] = {{0, ScrollPart::LineBack},    {15, ScrollPart::LineBack},   {16, ScrollPart::PageBack},
                        {92, ScrollPart::Thumb},      {105, ScrollPart::Thumb},     {107, ScrollPart::PageForward},
                        {184, ScrollPart::LineForward}, {199, ScrollPart::LineForward}, {200, ScrollPart::None}};
  for (const Case& c : cases) EXPECT_EQ(partAt(m, 200, 16, c.offset), c.part) << c.offset;
  // With first and last equal there is no thumb and no page area, so the middle of the track
  // belongs to no part.
  m.setRange(0, 0, 0);
  EXPECT_EQ(partAt(m, 200, 16, 100), ScrollPart::None) << "nothing to page through";
}

}  // namespace
}  // namespace velmar::client::controls
