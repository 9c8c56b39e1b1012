// INSTALLP.HLP holds a panel for every window, menu item, control and
// message that the installer's help table and message boxes name.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "INSTALL.H"
#include "help/HelpFile.h"

namespace {

// Checks the installer's help file against the identifiers the installer uses. The tests start
// from readHelp, which loads the file as raw bytes and parses them into a Document, and then look
// panels up by id. A file that does not parse is recorded as a failure and replaced by an empty
// Document, so the calling test still runs on. No state is shared between the tests.
velmar::help::Document readHelp() {
  std::ifstream in(INSTALLP_HLP, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto doc = velmar::help::read(bytes);
  EXPECT_TRUE(doc) << INSTALLP_HLP;
  return doc ? *doc : velmar::help::Document{};
}

TEST(InstallHelp, EveryMessageHasItsPanel) {
  auto doc = readHelp();
  int messages = 0;
  // The range is wider than the set of messages. An id without a string loads with length 0 and is
  // skipped, so only ids that have text need a panel.
  for (ULONG id = 4000; id < 4100; ++id) {
    CHAR text[1280];
    if (WinLoadString(0, 0, id, sizeof text, text) == 0) continue;
    ++messages;
    const auto* panel = doc.find(static_cast<std::uint16_t>(id));
    ASSERT_NE(panel, nullptr) << "no help panel for message " << id;
    EXPECT_FALSE(panel->paragraphs.empty()) << id;
  }
  // Without this lower bound the test would pass when no string loads at all, because the loop
  // would then check nothing.
  EXPECT_GE(messages, 30);
}

TEST(InstallHelp, WindowsMenuItemsAndControlsHaveTheirPanels) {
  auto doc = readHelp();
  for (std::uint16_t id :
       {ID_MAINWND, IDD_OPTIONS, IDD_PRODUCTINFO, IDD_STATUS, PANEL_KEYSHELP, PANEL_USINGHELP, PANEL_GENERALHELP,
        PANEL_HELPINDEX, IDM_OPTION, IDM_INSTALL, IDM_SHOWSTATUS, IDM_USINGHELP, IDM_PRODUCTINFO, ID_DRIVE,
        ID_DIRECTORY, ID_COPYFILES, ID_UPDATEDESKTOP, ID_RESET, ID_DEFAULT, ID_CLOSE, ID_STOP})
    EXPECT_NE(doc.find(id), nullptr) << "no help panel " << id;
}

// The options dialog's help tells the user to choose what the dialog has:
// its push buttons are OK, Reset, Default, Cancel and Help.
TEST(InstallHelp, TheOptionsHelpNamesTheDialogsOwnButtons) {
  auto doc = readHelp();
  const std::set<std::string> buttons = {"OK", "Reset", "Default", "Cancel", "Help"};
  int named = 0;
  for (std::uint16_t id : {IDD_OPTIONS, ID_DRIVE, ID_DIRECTORY, ID_COPYFILES, ID_UPDATEDESKTOP, ID_RESET, ID_DEFAULT}) {
    const auto* panel = doc.find(id);
    ASSERT_NE(panel, nullptr) << id;
    for (const std::string& paragraph : panel->paragraphs) {
      // "choose " is seven characters long, so the word starts at at + 7 and ends before the next
      // blank, period, comma or semicolon. For "choose Reset." found at 0, the period is at 12 and
      // the length is 12 - 0 - 7 = 5, giving "Reset". With no such mark the count is huge and
      // substr stops at the end of the paragraph.
      for (std::size_t at = paragraph.find("choose "); at != std::string::npos; at = paragraph.find("choose ", at + 1)) {
        std::string word = paragraph.substr(at + 7, paragraph.find_first_of(" .,;", at + 7) - at - 7);
        EXPECT_TRUE(buttons.count(word)) << "panel " << id << " says to choose " << word << ": " << paragraph;
        ++named;
      }
      EXPECT_EQ(paragraph.find("until you install"), std::string::npos) << "panel " << id << ": " << paragraph;
    }
  }
  EXPECT_GE(named, 1);
}

}  // namespace
