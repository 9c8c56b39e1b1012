// INSTALLP.HLP holds a panel for every window, menu item, control and
// message that the installer's help table and message boxes name.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "INSTALL.H"
#include "help/HelpFile.h"

namespace {

// Loads the installer's help file and checks that a panel can be found for each id it is asked
// about: first the ids from 4000 to 4099 that have a string, then a fixed list of windows, menu
// items and controls. Both tests read the file anew through readHelp, which records a failure and
// returns an empty document when parsing fails, so later lookups report missing panels.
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
  for (ULONG id = 4000; id < 4100; ++id) {
    CHAR text[1280];
    if (WinLoadString(0, 0, id, sizeof text, text) == 0) continue;
    ++messages;
    const auto* panel = doc.find(static_cast<std::uint16_t>(id));
    ASSERT_NE(panel, nullptr) << "no help panel for message " << id;
    EXPECT_FALSE(panel->paragraphs.empty()) << id;
  }
  // Ids without a string are skipped above, so this floor stops the test from passing when no
  // strings load.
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

}  // namespace
