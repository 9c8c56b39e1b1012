#include "apps/view/Topic.h"

#include <gtest/gtest.h>

namespace velmar::apps {
namespace {

help::Document sample() {
  auto doc = help::parseSource(
      ":panel 501 \"Zorvank/2\"\nZorvank/2 gives every program hot keys.\n\n"
      ":panel 302 \"Actions menu\"\nThe Actions menu hides the window.\n\n"
      ":panel 305 \"Options menu\"\nAn overview of the options you have.\n\n"
      ":panel 900 \"Secret\" hidden\nOverview of nothing.\n",
      "sample");
  EXPECT_TRUE(doc);
  return *doc;
}

TEST(Topic, TitlesComeBeforeTexts) {
  auto doc = sample();
  EXPECT_EQ(findTopic(doc, {"actions"}), 302);
  EXPECT_EQ(findTopic(doc, {"MENU", "options"}), 305);
  // "overview" is in no title; the options panel's text has it.
  EXPECT_EQ(findTopic(doc, {"OVERVIEW"}), 305);
}

TEST(Topic, WithoutATopicOrAMatchTheContentsBeginAtTheFirst) {
  auto doc = sample();
  auto first = contentsOf(doc).front();
  EXPECT_EQ(findTopic(doc, {}), first);
  EXPECT_EQ(findTopic(doc, {"nothing-like-this"}), first);
  // A hidden panel is not in the contents and not found.
  for (auto id : contentsOf(doc)) EXPECT_NE(id, 900);
  EXPECT_EQ(findTopic(help::Document{}, {"x"}), std::nullopt);
}

TEST(Topic, DocumentNames) {
  EXPECT_EQ(documentFileName("ZORVANK"), "ZORVANK.HLP");
  EXPECT_EQ(documentFileName("zorvank.hlp"), "zorvank.hlp");
  EXPECT_EQ(documentFileName("C:\\HELP.D\\ZORVANK"), "C:\\HELP.D\\ZORVANK.HLP");
}

}  // namespace
}  // namespace velmar::apps
