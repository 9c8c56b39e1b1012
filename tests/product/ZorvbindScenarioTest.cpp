// Bindings kept as text: imported with zorvbind before ZORVANK.EXE starts,
// they are the ones its hook acts on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/wait.h>

#include "DesktopFixture.h"

namespace scenario {
namespace {

TEST(ZorvbindScenario, ImportedBindingsAreTheOnesZorvankUses) {
  Desktop d;
  auto text = d.prefix() / "keys.txt";
  std::ofstream(text) << "ctrl-f5 = \"Mail\" maximize\nshift-ctrl-0 = Make Zorvank/2 Visible\n";
  std::string import = (Desktop::binDir() / "zorvbind").string() + " import " + text.string() + " >/dev/null";
  int status = std::system(import.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::uint32_t editor = d.startSample("Editor - notes.txt");
  d.startSample("Mail - Inbox");
  d.runProgram("ZORVANK.EXE");
  ASSERT_TRUE(d.waitUntil([&] { return d.velmar({"wait", "window", "titled", "Zorvank/2", "exists"}).exitCode == 0; }));
  ASSERT_EQ(d.velmar({"activate", std::to_string(editor)}).exitCode, 0);
  ASSERT_EQ(d.velmar({"key", "ctrl-f5"}).exitCode, 0);
  EXPECT_EQ(d.velmar({"wait", "window", "titled", "Mail - Inbox", "is", "maximized"}).exitCode, 0);
  EXPECT_EQ(d.velmar({"wait", "window", "titled", "Mail - Inbox", "is", "active"}).exitCode, 0);
  // The hook took the key: the editor never saw Ctrl+F5 go down.
  for (const auto& m : d.velmar({"received", std::to_string(editor), "--readable"}).json())
    EXPECT_NE(m["combo"], "ctrl-f5") << m;
}

}  // namespace
}  // namespace scenario
