// The installer's message boxes as the desktop shows them: caption, text,
// icon, buttons, window id, alarm, and the Help button's panel.
#include <gtest/gtest.h>

#include "DesktopFixture.h"

namespace {

using scenario::Desktop;
using nlohmann::json;

// The first open box of the process, once it is up.
json boxOf(const Desktop& d, int pid) {
  // Starts as null and stays null when no box of the process shows before the wait runs out.
  // Callers therefore assert on it before they read a field.
  json found;
  d.waitUntil([&] {
    json boxes = d.velmar({"msgbox"}).json();
    for (const auto& b : boxes)
      if (b["pid"] == pid) found = b;
    return !found.is_null();
  });
  return found;
}

// The names of the alarms this process sounded. Alarms of other processes are left out, so a test
// can also check that one is missing.
std::vector<std::string> alarmsOf(const Desktop& d, int pid) {
  std::vector<std::string> out;
  json alarms = d.velmar({"alarms"}).json();
  for (const auto& a : alarms)
    if (a["pid"] == pid) out.push_back(a["name"]);
  return out;
}

// Callers compare the whole list, so an extra button or another order fails as well.
std::vector<std::string> buttonsOf(const json& box) {
  std::vector<std::string> out;
  for (const auto& b : box["buttons"]) out.push_back(b["name"]);
  return out;
}

TEST(InstallMessageBoxes, WithoutHelpTheBoxHasNoHelpButtonAndWindowIdZero) {
  Desktop d;
  // The argument is the number of the message to show.
  int pid = d.runProgram("INSTMSGS.EXE", {"4033"});
  json box = boxOf(d, pid);
  ASSERT_FALSE(box.is_null());
  EXPECT_EQ(box["caption"], "Norvex Zorvank/2 Install");
  EXPECT_EQ(box["icon"], "error");
  EXPECT_EQ(buttonsOf(box), std::vector<std::string>{"ok"});
  // Without help the box does not carry its message number.
  EXPECT_EQ(box["id"], 0);
  auto alarms = alarmsOf(d, pid);
  EXPECT_NE(std::find(alarms.begin(), alarms.end(), "error"), alarms.end());
}

TEST(InstallMessageBoxes, ArgumentsAndTheButtonsOfTheTable) {
  Desktop d;
  // The arguments after the number fill the message in order: first the file name, then the return
  // code.
  int pid = d.runProgram("INSTMSGS.EXE", {"4050", "C:\\ZORVANK\\ZORVANK.EXE", "32"});
  json box = boxOf(d, pid);
  ASSERT_FALSE(box.is_null());
  EXPECT_EQ(box["text"],
            "File <C:\\ZORVANK\\ZORVANK.EXE> was not erased due to file errors. Velmar return code = 32.  Do you want "
            "to retry the operation?");
  EXPECT_EQ(box["icon"], "warning");
  EXPECT_EQ(buttonsOf(box), (std::vector<std::string>{"retry", "cancel"}));
  // The table gives this message no alarm of its own.
  auto alarms = alarmsOf(d, pid);
  // Both names are checked, since a warning box could sound either.
  EXPECT_EQ(std::find(alarms.begin(), alarms.end(), "error"), alarms.end());
  EXPECT_EQ(std::find(alarms.begin(), alarms.end(), "note"), alarms.end());
}

TEST(InstallMessageBoxes, WithHelpTheHelpButtonShowsTheMessagesOwnPanel) {
  Desktop d;
  int pid = d.runProgram("INSTMSGS.EXE", {"4029", "help"});
  json box = boxOf(d, pid);
  ASSERT_FALSE(box.is_null());
  // With help the window id is the message number, and the Help button opens the panel of the same
  // number.
  EXPECT_EQ(box["id"], 4029);
  EXPECT_EQ(buttonsOf(box), (std::vector<std::string>{"ok", "help"}));
  // --box picks the box by its window handle.
  ASSERT_EQ(d.velmar({"answer", "help", "--box", std::to_string(box["hwnd"].get<std::uint32_t>())}).exitCode, 0);
  json shown;
  // The panel opens some time after the answer, so poll until the list has an entry; shown[0] is
  // read only after that.
  ASSERT_TRUE(d.waitUntil([&] {
    shown = d.velmar({"help"}).json();
    return shown.is_array() && !shown.empty();
  }));
  EXPECT_EQ(shown[0]["panel"], 4029);
  EXPECT_EQ(shown[0]["windowTitle"], "Install-Help");
}

TEST(InstallMessageBoxes, MessagesAboutHelpHaveNoHelpButtonEvenWithHelp) {
  Desktop d;
  // The word help is passed here too, yet this message gets the same box as without it: one button
  // and id 0.
  int pid = d.runProgram("INSTMSGS.EXE", {"4034", "help"});
  json box = boxOf(d, pid);
  ASSERT_FALSE(box.is_null());
  EXPECT_EQ(buttonsOf(box), std::vector<std::string>{"ok"});
  EXPECT_EQ(box["id"], 0);
}

}  // namespace
