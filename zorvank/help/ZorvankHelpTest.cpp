// ZORVANK.HLP as built: every panel the program, its help tables and its
// messages can ask for is there, with a title and text.
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "help/HelpFile.h"

namespace {

velmar::help::Document builtFile() {
  std::ifstream in(ZORVANK_HLP, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto doc = velmar::help::read(bytes);
  EXPECT_TRUE(doc.ok()) << ZORVANK_HLP << ": " << (doc ? "" : doc.error().message);
  return doc ? *doc : velmar::help::Document{};
}

}  // namespace

TEST(ZorvankHelp, HoldsEveryPanelTheProgramNames) {
  const std::uint16_t named[] = {
      // the main window, its menu items, start-up and error panels
      302, 303, 305, 306, 308, 309, 310, 312, 501, 503, 504, 505, 506, 509, 511, 999,
      // the keyboard definitions dialog: its controls and its own panel
      2, 403, 405, 408, 410, 411, 412, 414, 415, 416, 417, 418, 510,
      // the defined-keys dialog
      406, 419};
  auto doc = builtFile();
  for (std::uint16_t id : named) {
    const auto* panel = doc.find(id);
    ASSERT_NE(panel, nullptr) << "panel " << id << " is missing";
    EXPECT_FALSE(panel->title.empty()) << id;
    EXPECT_FALSE(panel->paragraphs.empty()) << id;
  }
}

TEST(ZorvankHelp, IndexListsTheSubjectsButNotTheErrorPanel) {
  auto doc = builtFile();
  EXPECT_GE(doc.index.size(), 20u);
  EXPECT_EQ(std::count(doc.index.begin(), doc.index.end(), 999), 0);
  EXPECT_EQ(std::count(doc.index.begin(), doc.index.end(), 501), 1);
}

TEST(ZorvankHelp, TheActionsPanelTellsHowToAskWhyAKeyDidNothing) {
  auto doc = builtFile();
  const auto* panel = doc.find(411);
  ASSERT_NE(panel, nullptr);
  std::string text;
  for (const auto& paragraph : panel->paragraphs) text += paragraph + "\n";
  for (const char* said : {"zorvbind explain ctrl-f5", "--title", "zorvbind explain --last", "--json"})
    EXPECT_NE(text.find(said), std::string::npos) << said << " in\n" << text;
}
