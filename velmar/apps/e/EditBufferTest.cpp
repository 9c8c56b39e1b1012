/*
 * Checks that EditBuffer turns a file's bytes into lines and back without loss, and that typing,
 * deleting and moving keep text and cursor in step. A buffer from fromFile starts with its cursor
 * at the top, and each call works from where the last one left it, so the order of steps within a
 * test matters.
 */
#include "apps/e/EditBuffer.h"

#include <gtest/gtest.h>

namespace velmar::apps {
namespace {

TEST(EditBuffer, FilesComeBackAsTheyWere) {
  for (std::string file : {"", "one line", "one\r\ntwo\r\n", "one\ntwo\n", "no end\r\nat last", "text\r\n\x1A",
                           "text\x1A\x1A", "\r\n\r\n", "\n", "a\n\nb\n"})
    EXPECT_EQ(EditBuffer::fromFile(file).toFile(), file) << file;
}

TEST(EditBuffer, EndOfFileBytesAreNotText) {
  auto b = EditBuffer::fromFile("README\r\n\x1A\x1A");
  // The final CR LF ends the line and does not start an empty second one.
  ASSERT_EQ(b.lines().size(), 1u);
  EXPECT_EQ(b.lines()[0], "README");
}

TEST(EditBuffer, TypingSplittingAndJoiningLines) {
  auto b = EditBuffer::fromFile("ac\r\nd\r\n");
  b.right();
  b.insert('b');
  EXPECT_EQ(b.lines()[0], "abc");
  b.newLine();  // "ab" | "c"
  EXPECT_EQ(b.lines()[0], "ab");
  EXPECT_EQ(b.lines()[1], "c");
  b.backspace();  // joins them again
  EXPECT_EQ(b.lines()[0], "abc");
  b.end();
  b.deleteForward();  // joins the next line
  EXPECT_EQ(b.lines()[0], "abcd");
  EXPECT_EQ(b.lines().size(), 1u);
  EXPECT_TRUE(b.modified());
  EXPECT_EQ(b.toFile(), "abcd\r\n");
}

TEST(EditBuffer, EditsAtTheEdgesChangeNothing) {
  auto b = EditBuffer::fromFile("x\n");
  b.backspace();
  b.end();
  // The file's last line end is no line to join, so there is nothing to delete here.
  b.deleteForward();
  EXPECT_FALSE(b.modified());
  EXPECT_EQ(b.toFile(), "x\n");
}

TEST(EditBuffer, TheCursorStaysInsideTheText) {
  auto b = EditBuffer::fromFile("long line\r\nab\r\nlonger line\r\n");
  b.end();
  b.down();
  EXPECT_EQ(b.cursor().column, 2u);  // the short line's end
  b.down(10);
  EXPECT_EQ(b.cursor().line, 2u);
  b.right();
  b.right();
  b.right();
  EXPECT_EQ(b.cursor().line, 2u);
  b.up(10);
  EXPECT_EQ(b.cursor().line, 0u);
  b.home();
  b.left();
  EXPECT_EQ(b.cursor().column, 0u);
  b.right();
  b.up();
  EXPECT_EQ(b.cursor().line, 0u);
  b.bottom();
  EXPECT_EQ(b.cursor().line, 2u);
  // "longer line" has 11 characters: bottom() goes to the end of the last line.
  EXPECT_EQ(b.cursor().column, 11u);
}

}  // namespace
}  // namespace velmar::apps
