// The shell's objects as a user and the installer meet them: the product's
// folder and programs made by a real process, kept across desktops, shown on
// the desktop, opened by double-click, Enter and `velmar open`, the programs
// they start (E.EXE, VIEW.EXE) and the installer's answers to a shell that
// refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "DesktopFixture.h"

namespace {

using scenario::Desktop;
using nlohmann::json;
namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs INSTOBJS.EXE to its end; returns the status it printed.
std::string createProductObjects(const Desktop& d, const std::string& target, bool stop = false) {
  std::vector<std::string> args{"run", "--wait", "INSTOBJS.EXE", target};
  if (stop) args.push_back("stop");
  d.velmar(args);
  std::string log = slurp(d.prefix() / "run" / "logs" / "INSTOBJS.EXE.log");
  std::size_t end = log.find_last_not_of('\n');
  std::size_t start = log.find_last_of('\n', end);
  return log.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

json objects(const Desktop& d) { return d.velmar({"objects"}).json(); }

json objectTitled(const Desktop& d, const std::string& title) {
  for (const auto& o : objects(d))
    if (o["title"] == title) return o;
  return json();
}

bool drewText(const Desktop& d, std::uint32_t hwnd, const std::string& text) {
  json drawing = d.velmar({"draws", std::to_string(hwnd)}).json();
  for (const auto& op : drawing["ops"])
    if (op.contains("text") && op["text"].get<std::string>().find(text) != std::string::npos) return true;
  return false;
}

std::uint32_t clientOf(const Desktop& d, std::uint32_t frame) {
  json children = d.velmar({"windows", std::to_string(frame)}).json();
  for (const auto& w : children)
    if (w["id"] == 0x8008) return w["hwnd"];
  return 0;
}

TEST(ProductObjects, OneFolderWithFourProgramsSetUpBelowTheTarget) {
  Desktop d;
  ASSERT_EQ(createProductObjects(d, "C:\\ZORVANK"), "0");
  json all = objects(d);
  ASSERT_EQ(all.size(), 5u) << all.dump();
  const json& f = all[0];
  EXPECT_EQ(f["class"], "DKFolder");
  EXPECT_EQ(f["title"], "Norvex Zorvank/2");
  EXPECT_EQ(f["location"], "<DK_DESKTOP>");
  EXPECT_EQ(f["OBJECTID"], "<zorvfolder>");
  EXPECT_EQ(f["ICONFILE"], "C:\\ZORVANK\\ZORVFOLD.ICO");
  EXPECT_EQ(f["ICONNFILE"], "1,C:\\ZORVANK\\ZORVFOLA.ICO");
  struct Want {
    const char *title, *exe, *parameters, *icon;
  };
  const Want want[] = {
      {"Zorvank/2", "C:\\ZORVANK\\ZORVANK.EXE", "", "C:\\ZORVANK\\ZORVANK.ICO"},
      {"Zorvank/2 README", "E.EXE", "README.ZRV", "C:\\ZORVANK\\README.ICO"},
      {"Zorvank/2 Documentation", "VIEW.EXE", "ZORVANK OVERVIEW", ""},
      {"Zorvank/2 License", "E.EXE", "LICENSE.TXT", "C:\\ZORVANK\\LICENSE.ICO"},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    const json& p = all[i + 1];
    EXPECT_EQ(p["class"], "DKProgram");
    EXPECT_EQ(p["title"], want[i].title);
    EXPECT_EQ(p["location"], "<zorvfolder>");
    EXPECT_EQ(p["folder"], f["handle"]);
    EXPECT_EQ(p["EXENAME"], want[i].exe);
    EXPECT_EQ(p["PARAMETERS"], want[i].parameters);
    EXPECT_EQ(p["ICONFILE"], want[i].icon);
    EXPECT_EQ(p["STARTUPDIR"], "C:\\ZORVANK\\.");
  }
  // A second installation updates what is there.
  ASSERT_EQ(createProductObjects(d, "C:\\ZORVANK"), "0");
  EXPECT_EQ(objects(d), all);
  // The desktop shows the folder's icon with its title.
  std::uint32_t desktop = d.hwndOf("Desktop");
  EXPECT_TRUE(d.waitUntil([&] { return drewText(d, desktop, "Norvex"); }));
}

TEST(ProductObjects, AtADriveRootThePathsHaveOneBackslash) {
  Desktop d;
  ASSERT_EQ(createProductObjects(d, "C:"), "0");
  json p = objectTitled(d, "Zorvank/2");
  EXPECT_EQ(p["EXENAME"], "C:\\ZORVANK.EXE");
  EXPECT_EQ(p["STARTUPDIR"], "C:\\.");
}

TEST(ProductObjects, ObjectsOutliveTheDesktop) {
  Desktop d;
  ASSERT_EQ(createProductObjects(d, "C:\\ZORVANK"), "0");
  json before = objects(d);
  ASSERT_EQ(d.velmar({"down"}).exitCode, 0);
  ASSERT_EQ(d.velmar({"up"}).exitCode, 0);
  EXPECT_EQ(objects(d), before);
  EXPECT_TRUE(d.waitUntil([&] { return drewText(d, d.hwndOf("Desktop"), "Norvex"); }));
}

TEST(ProductObjects, AStopAskedForBeforeTheFirstEntryCreatesNothing) {
  Desktop d;
  EXPECT_EQ(createProductObjects(d, "C:\\ZORVANK", true), "4102");  // UM_INSTALLSTOPPED
  EXPECT_TRUE(objects(d).empty());
}

TEST(ProductObjects, AShellThatRefusesFoldersGives4021) {
  ::setenv("VELMAR_REFUSE_OBJECTS", "DKFolder", 1);
  Desktop d;
  ::unsetenv("VELMAR_REFUSE_OBJECTS");
  EXPECT_EQ(createProductObjects(d, "C:\\ZORVANK"), "4021");
  EXPECT_TRUE(objects(d).empty());
}

TEST(ProductObjects, AShellThatRefusesProgramsGives4020AfterTheFolder) {
  ::setenv("VELMAR_REFUSE_OBJECTS", "DKProgram", 1);
  Desktop d;
  ::unsetenv("VELMAR_REFUSE_OBJECTS");
  EXPECT_EQ(createProductObjects(d, "C:\\ZORVANK"), "4020");
  json all = objects(d);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["class"], "DKFolder");
}

TEST(ProductObjects, ATargetHoldingASemicolonIsRefusedNotMisread) {
  Desktop d;
  EXPECT_EQ(createProductObjects(d, "C:\\A;EXENAME=X"), "4021");
  EXPECT_TRUE(objects(d).empty());
}

TEST(ProductObjects, ATargetTooLongForItsRowsIsRefusedNotCut) {
  Desktop d;
  // Shorter than the longest path, but the folder icon row no longer fits after it.
  std::string target = "C:\\" + std::string(250, 'D');
  EXPECT_EQ(createProductObjects(d, target), "4021");
  EXPECT_TRUE(objects(d).empty());
}

class OpenedObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path dir = d.prefix() / "drives" / "c" / "ZORVANK";
    fs::create_directories(dir);
    std::ofstream(dir / "README.ZRV", std::ios::binary) << "Zorvank/2 README\r\nRead this first.\r\n\x1A";
    fs::copy_file(Desktop::binDir() / "ZORVANK.HLP", dir / "ZORVANK.HLP");
    ASSERT_EQ(createProductObjects(d, "C:\\ZORVANK"), "0");
  }
  Desktop d;
};

TEST_F(OpenedObjects, OpenReadmeStartsTheEditorOnItInTheTargetFolder) {
  auto r = d.velmar({"open", "Zorvank/2 README"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string title = "C:\\ZORVANK\\README.ZRV";
  ASSERT_EQ(d.velmar({"wait", "window titled " + title + " is active"}).exitCode, 0);
  std::uint32_t client = clientOf(d, d.hwndOf(title));
  ASSERT_TRUE(d.waitUntil([&] { return drewText(d, client, "Read this first."); }));
  // Typed at the start of the text, saved with F2: the file keeps its line
  // ends and its end-of-file byte.
  ASSERT_EQ(d.velmar({"key", "shift-n", "e", "w", "space", "f2"}).exitCode, 0);
  fs::path file = d.prefix() / "drives" / "c" / "ZORVANK" / "README.ZRV";
  EXPECT_TRUE(d.waitUntil([&] { return slurp(file) == "New Zorvank/2 README\r\nRead this first.\r\n\x1A"; }))
      << slurp(file);
}

TEST_F(OpenedObjects, TheDocumentationOpensTheViewerOnTheProductsHelp) {
  ASSERT_EQ(d.velmar({"open", "Zorvank/2 Documentation"}).exitCode, 0);
  ASSERT_EQ(d.velmar({"wait", "window titled ZORVANK.HLP is active"}).exitCode, 0);
  std::uint32_t client = clientOf(d, d.hwndOf("ZORVANK.HLP"));
  // The contents list the document's panels; Down goes to the next one.
  ASSERT_TRUE(d.waitUntil([&] { return drewText(d, client, "Keyboard Definitions"); }));
}

TEST_F(OpenedObjects, DoubleClickOpensTheFolderAndEnterItsProgram) {
  // The folder is the first icon, at the desktop's top left.
  ASSERT_EQ(d.velmar({"click", "64", "736", "--double"}).exitCode, 0);
  ASSERT_EQ(d.velmar({"wait", "window titled Norvex Zorvank/2 is active"}).exitCode, 0);
  std::uint32_t folder = clientOf(d, d.hwndOf("Norvex Zorvank/2"));
  ASSERT_TRUE(d.waitUntil([&] { return drewText(d, folder, "Documentation"); }));
  // The first program's executable is not installed: the shell says so.
  ASSERT_EQ(d.velmar({"key", "enter"}).exitCode, 0);
  json box;
  ASSERT_TRUE(d.waitUntil([&] {
    box = d.velmar({"msgbox"}).json();
    return box.is_array() && !box.empty();
  }));
  EXPECT_EQ(box[0]["text"], "The program C:\\ZORVANK\\ZORVANK.EXE cannot be found.");
  ASSERT_EQ(d.velmar({"answer", "ok"}).exitCode, 0);
  ASSERT_TRUE(d.waitUntil([&] { return d.velmar({"msgbox"}).json().empty(); }));
  ASSERT_TRUE(d.waitUntil([&] { return d.windowTitled("Norvex Zorvank/2").value_or(json())["focus"] == true; }));
  // The next one is the README.
  ASSERT_EQ(d.velmar({"key", "right-enh", "enter"}).exitCode, 0);
  EXPECT_EQ(d.velmar({"wait", "window titled C:\\ZORVANK\\README.ZRV exists"}).exitCode, 0);
}

// The icons the installer named are shown from their files; the class's own
// picture stands in for a file that is missing or holds no picture.
TEST(ProductObjects, IconsComeFromTheirFilesAndTheBuiltInPictureStandsInForTheOthers) {
  Desktop d;
  fs::path dir = d.prefix() / "drives" / "c" / "ZORVANK";
  fs::create_directories(dir);
  for (const char* icon : {"ZORVFOLD.ICO", "README.ICO"})
    fs::copy_file(fs::path(VELMAR_SOURCE_DIR) / "dist" / icon, dir / icon);
  std::ofstream(dir / "LICENSE.ICO") << "image 99999 99999 24\nno picture at all\n";  // ZORVANK.ICO is missing
  ASSERT_EQ(createProductObjects(d, "C:\\ZORVANK"), "0");
  auto pointers = [&](std::uint32_t hwnd) {
    int n = 0;
    const json drawing = d.velmar({"draws", std::to_string(hwnd)}).json();
    for (const auto& op : drawing["ops"])
      if (op["op"] == "pointer") ++n;
    return n;
  };
  std::uint32_t desktop = d.hwndOf("Desktop");
  ASSERT_TRUE(d.waitUntil([&] { return drewText(d, desktop, "Norvex"); }));
  EXPECT_EQ(pointers(desktop), 1) << "the folder's icon from ZORVFOLD.ICO";
  ASSERT_EQ(d.velmar({"open", "<zorvfolder>"}).exitCode, 0);
  std::uint32_t folder = clientOf(d, d.hwndOf("Norvex Zorvank/2"));
  ASSERT_TRUE(d.waitUntil([&] { return drewText(d, folder, "Documentation"); }));
  EXPECT_EQ(pointers(folder), 1) << "README.ICO alone; the missing and the damaged file show the built-in picture";
}

// Delete on a selected icon asks first; a folder goes with what is in it,
// and its open window closes. `velmar objects delete` does the same.
TEST_F(OpenedObjects, DeleteAsksAndAFolderGoesWithEverythingInIt) {
  ASSERT_EQ(d.velmar({"open", "<zorvfolder>"}).exitCode, 0);
  ASSERT_EQ(d.velmar({"objects", "delete", "Zorvank/2 License"}).exitCode, 0);
  EXPECT_TRUE(objectTitled(d, "Zorvank/2 License").is_null());
  EXPECT_EQ(objects(d).size(), 4u);

  ASSERT_EQ(d.velmar({"activate", "Desktop"}).exitCode, 0);
  auto ask = [&] {
    EXPECT_EQ(d.velmar({"key", "delete"}).exitCode, 0);
    json box;
    EXPECT_TRUE(d.waitUntil([&] {
      box = d.velmar({"msgbox"}).json();
      return box.is_array() && !box.empty();
    }));
    return box.empty() ? std::string() : box[0]["text"].get<std::string>();
  };
  EXPECT_EQ(ask(), "Delete \"Norvex Zorvank/2\" and everything in it?");
  ASSERT_EQ(d.velmar({"answer", "no"}).exitCode, 0);
  EXPECT_EQ(objects(d).size(), 4u) << "No keeps it";

  EXPECT_EQ(ask(), "Delete \"Norvex Zorvank/2\" and everything in it?");
  ASSERT_EQ(d.velmar({"answer", "yes"}).exitCode, 0);
  EXPECT_TRUE(d.waitUntil([&] { return objects(d).empty(); }));
  EXPECT_TRUE(d.waitUntil([&] { return d.hwndOf("Norvex Zorvank/2") == 0; })) << "the folder's window closed";
  EXPECT_EQ(slurp(d.prefix() / "shell" / "objects").find("object "), std::string::npos) << "and it stays gone";
  EXPECT_EQ(d.velmar({"objects", "delete", "Norvex Zorvank/2"}).exitCode, 1);
}

// Started in a folder by someone other than the shell, the editor and the
// reader take a bare name from that folder, as the file calls do.
TEST_F(OpenedObjects, TheEditorAndTheReaderOpenABareNameInTheFolderTheyStartIn) {
  ASSERT_EQ(d.velmar({"run", "--cwd", "C:\\ZORVANK", "E.EXE", "README.ZRV"}).exitCode, 0);
  const std::string title = "C:\\ZORVANK\\README.ZRV";
  ASSERT_EQ(d.velmar({"wait", "window titled " + title + " exists"}).exitCode, 0);
  ASSERT_TRUE(d.waitUntil([&] { return drewText(d, clientOf(d, d.hwndOf(title)), "Read this first."); }));
  ASSERT_EQ(d.velmar({"run", "--cwd", "C:\\ZORVANK", "VIEW.EXE", "ZORVANK"}).exitCode, 0);
  ASSERT_EQ(d.velmar({"wait", "window titled ZORVANK.HLP exists"}).exitCode, 0);
}

// A read-only file is shown but not replaced by a save; the editor says why.
TEST_F(OpenedObjects, TheEditorDoesNotReplaceAReadOnlyFile) {
  fs::path file = d.prefix() / "drives" / "c" / "ZORVANK" / "README.ZRV";
  const std::string before = slurp(file);
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_EQ(d.velmar({"run", "--cwd", "C:\\ZORVANK", "E.EXE", "README.ZRV"}).exitCode, 0);
  ASSERT_EQ(d.velmar({"wait", "window titled C:\\ZORVANK\\README.ZRV is active"}).exitCode, 0);
  ASSERT_EQ(d.velmar({"key", "x", "f2"}).exitCode, 0);
  json box;
  ASSERT_TRUE(d.waitUntil([&] {
    box = d.velmar({"msgbox"}).json();
    return box.is_array() && !box.empty();
  }));
  EXPECT_EQ(box[0]["text"], "The file C:\\ZORVANK\\README.ZRV is read-only.");
  EXPECT_EQ(slurp(file), before);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(OpenedObjects, OpeningWhatIsNotThereFails) {
  auto r = d.velmar({"open", "No such object"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("No such object"), std::string::npos);
  EXPECT_EQ(d.velmar({"open"}).exitCode, 2);
}

}  // namespace
