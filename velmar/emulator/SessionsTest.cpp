/*
 * Checks the terminal emulator's session data: the 12-byte descriptor, the session file written
 * out and parsed again, the command's short session specs, and malformed input to both parsers.
 * The tests work on strings and values in memory, so no session file is needed.
 */
#include "emulator/Sessions.h"

#include <gtest/gtest.h>

namespace velmar::emulator {
namespace {

TEST(EmulatorSessions, DescriptorsHaveTheInterfacesLayout) {
  Session s;
  s.shortName = 'A';
  s.longName = "hosta";
  s.type = 'H';
  // 0x0780 is 1920; its low byte goes first, so the descriptor ends in 0x80 0x07 after one id
  // byte, eight name bytes and the type.
  s.size = 0x0780;
  const Descriptor d = s.descriptor();
  EXPECT_EQ(std::string(d.begin(), d.end()), std::string("Ahosta   H\x80\x07", 12));
}

TEST(EmulatorSessions, TheFileReadsBackAsWritten) {
  SessionTable t;
  Session a;
  a.shortName = 'A';
  a.longName = "HOST A";
  Session b;
  b.shortName = 'B';
  b.longName = "";
  b.type = 'P';
  b.size = 0;
  b.connectRc = 11;
  Session raw;
  raw.raw = Descriptor{'Z', 0xFF, 0, 1, 2, 3, 4, 5, 6, 'H', 0x34, 0x12};
  raw.shortName = 'Z';
  t.sessions = {a, b, raw};
  // Differs from the three sessions in the table, so a parser that counted the list instead of
  // keeping the written number would fail.
  t.reportedCount = 60000;
  t.queryRc = 9;
  t.log = true;
  auto back = parseSessions(sessionsText(t));
  ASSERT_TRUE(back.ok()) << back.error().message;
  ASSERT_EQ(back->sessions.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back->sessions[i].descriptor(), t.sessions[i].descriptor()) << i;
    EXPECT_EQ(back->sessions[i].connectRc, t.sessions[i].connectRc) << i;
  }
  EXPECT_EQ(back->reportedCount, 60000);
  EXPECT_EQ(back->queryRc, 9);
  EXPECT_TRUE(back->log);
}

TEST(EmulatorSessions, SpecsOfTheCommand) {
  auto full = parseSessionText("B:pcsess:P:0:11");
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->shortName, 'B');
  EXPECT_EQ(full->longName, "pcsess");
  EXPECT_EQ(full->type, 'P');
  EXPECT_EQ(full->size, 0);
  EXPECT_EQ(full->connectRc, 11);
  auto brief = parseSessionText("A:hosta");
  ASSERT_TRUE(brief.ok());
  EXPECT_EQ(brief->type, 'H');
  EXPECT_EQ(brief->size, 1920);
  EXPECT_EQ(brief->connectRc, 0);
  auto blank = parseSessionText("C:        ");
  ASSERT_TRUE(blank.ok());
  EXPECT_EQ(blank->descriptor()[1], ' ');
  // 70000 is past the 16-bit size, raw:12 gives one byte of twelve, and the last spec has a sixth
  // field.
  for (const char* bad : {"", "A", "AB:x", "A:toolongname", "A:x:HH", "A:x:H:70000", "A:x:H:1:z", "raw:12", "A:x:H:1:2:3"})
    EXPECT_FALSE(parseSessionText(bad).ok()) << bad;
}

TEST(EmulatorSessions, BadLinesSayWhere) {
  for (const char* bad : {"session A\n", "\n\nsession A \"x\n", "raw 1234\n", "count -1\n", "log 1\n", "sessions A b\n"}) {
    auto t = parseSessions(bad);
    ASSERT_FALSE(t.ok()) << bad;
    EXPECT_NE(t.error().message.find("TAVROLIN.SES:"), std::string::npos);
  }
}

}  // namespace
}  // namespace velmar::emulator
