// The shell's objects: setup strings taken strictly, the creation flags,
// locations, the test switch, and keeping the objects across desktops.
#include "server/ShellObjects.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace velmar::server {
namespace {

namespace fs = std::filesystem;
using protocol::CreateObject;

// The defaults describe one folder, <zorvfolder> on the desktop, and a test overrides only what it
// is about. The program helper below puts its objects into this folder unless told otherwise, so
// the two ids have to stay the same.
CreateObject folder(std::string setup = "OBJECTID=<zorvfolder>;ICONFILE=C:\\Z\\F.ICO;ICONNFILE=1,C:\\Z\\FA.ICO",
                    std::string title = "Norvex Zorvank/2", std::uint32_t flags = kUpdateIfExists) {
  return {"DKFolder", std::move(title), std::move(setup), "<DK_DESKTOP>", flags};
}

// A location must already exist when an object is created, so a test that keeps the default
// location has to create folder() first, or it gets kObjectNotFound.
CreateObject program(std::string title, std::string setup, std::string location = "<zorvfolder>",
                     std::uint32_t flags = kUpdateIfExists) {
  return {"DKProgram", std::move(title), std::move(setup), std::move(location), flags};
}

// One row of the table below: a setup string, the class it is parsed for, and whether
// parseSetupString should return 0 for it.
struct SetupCase {
  const char* setup;
  const char* className;
  bool valid;
};

class SetupString : public ::testing::TestWithParam<SetupCase> {};

TEST_P(SetupString, IsTakenOrRefused) {
  const SetupCase& c = GetParam();
  SetupFields fields;
  // Only zero or non-zero is compared, so the table does not fix which error code a refused string
  // gets. The string is printed on failure because the rows have no names.
  EXPECT_EQ(parseSetupString(c.setup, c.className, fields) == 0, c.valid) << c.setup;
}

// The class decides as much as the text: an EXENAME field is taken for DKProgram but refused for
// DKFolder and for the class WPShredder. One ";" may end the string, but "EXENAME=A;;" holds an
// empty field and is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetupString,
    ::testing::Values(
        SetupCase{"", "DKProgram", true}, SetupCase{"EXENAME=E.EXE;PARAMETERS=;ICONFILE=;STARTUPDIR=C:\\Z\\.;", "DKProgram", true},
        SetupCase{"OBJECTID=<a>;ICONFILE=x;ICONNFILE=1,y", "DKFolder", true},  // the last ";" may be left out
        SetupCase{"exename=E.EXE", "DKProgram", true},                          // keys without regard to case
        SetupCase{"FOO=1", "DKProgram", false},                                 // a key no class knows
        SetupCase{"EXENAME=E.EXE", "DKFolder", false},                          // a key of the other class
        SetupCase{"ICONNFILE=1,x", "DKProgram", false},
        SetupCase{"EXENAME=A;EXENAME=B", "DKProgram", false},  // a key twice
        SetupCase{"EXENAME", "DKProgram", false}, SetupCase{"=x", "DKProgram", false},
        SetupCase{"EXENAME=A;;", "DKProgram", false}, SetupCase{"OBJECTID=zorv", "DKFolder", false},
        SetupCase{"OBJECTID=<>", "DKFolder", false}, SetupCase{"OBJECTID=<a;b>", "DKFolder", false},
        SetupCase{"ICONNFILE=C:\\X", "DKFolder", false},  // the open icon names its index
        SetupCase{"PARAMETERS=a\nb", "DKProgram", false}, SetupCase{"EXENAME=E.EXE", "WPShredder", false}));

// A plain TEST may share the name SetupString with the suite above, because the table's tests are
// registered under the prefix Cases/.
TEST(SetupString, ValuesAndTheWholeStringAreBounded) {
  SetupFields fields;
  // The limit applies to the value alone: exactly kMaxValueLength characters after "EXENAME=" are
  // taken, and one more is refused.
  EXPECT_EQ(parseSetupString("EXENAME=" + std::string(kMaxValueLength, 'x'), "DKProgram", fields), 0u);
  EXPECT_NE(parseSetupString("EXENAME=" + std::string(kMaxValueLength + 1, 'x'), "DKProgram", fields), 0u);
  std::string longSetup;
  while (longSetup.size() <= kMaxSetupLength) longSetup += "PARAMETERS=x;";
  EXPECT_NE(parseSetupString(longSetup, "DKProgram", fields), 0u);
}

// Each test gets a directory of its own, so no kept objects pass from one test to another. The
// "shell" folder inside it is not made here: ShellObjects has to make it when it first writes its
// file.
class ShellObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, since mkdtemp writes the name it chose over the
    // X's.
    char templ[] = "/tmp/shell-objects-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    file_ = dir_ / "shell" / "objects";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Creates an object and checks on each call that a handle comes back exactly when the result is
  // 0. A refusal is returned as handle 0 and its code is lost, so tests that expect a certain code
  // call objects.create themselves.
  std::uint32_t create(ShellObjects& objects, const CreateObject& req) {
    std::uint32_t handle = 0;
    std::uint32_t rc = objects.create(req, handle);
    EXPECT_EQ(rc == 0, handle != 0);
    return rc == 0 ? handle : 0;
  }

  fs::path dir_, file_;
};

TEST_F(ShellObjectsTest, UpdateIfExistsKeepsOneFolderPerObjectId) {
  ShellObjects objects(file_);
  std::uint32_t first = create(objects, folder());
  ASSERT_NE(first, 0u);
  // The id differs from the first one only in case and still finds the same folder. The title and
  // ICONFILE are given and so replaced; ICONNFILE is left out.
  std::uint32_t again = create(objects, folder("OBJECTID=<ZORVFOLDER>;ICONFILE=C:\\NEW.ICO", "Renamed"));
  EXPECT_EQ(again, first);
  ASSERT_EQ(objects.all().size(), 1u);
  EXPECT_EQ(objects.all()[0].title, "Renamed");
  EXPECT_EQ(objects.all()[0].iconFile, "C:\\NEW.ICO");
  EXPECT_EQ(objects.all()[0].iconNFile, "1,C:\\Z\\FA.ICO");  // a field not given stays
}

// The kept file is written anew (a new file put in place), and the shell
// told, only when an object changes: a reinstallation that remakes its
// objects as they are leaves both alone.
TEST_F(ShellObjectsTest, AnUpdateThatChangesNothingLeavesTheFileAlone) {
  // The inode tells whether the file was replaced, even when two writes come too close together
  // for their times to differ. "struct" is needed in the declaration because stat is also the name
  // of the function.
  auto inode = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(file_.c_str(), &st), 0);
    return st.st_ino;
  };
  ShellObjects objects(file_);
  std::uint32_t first = create(objects, folder());
  ASSERT_NE(first, 0u);
  const auto kept = inode();
  std::uint32_t handle = 0;
  // Starts as true so that the check for false below passes only if create really writes to it.
  // The later check for true works the same way, starting from that false.
  bool changed = true;
  EXPECT_EQ(objects.create(folder(), handle, &changed), kObjectOk);
  EXPECT_EQ(handle, first);
  EXPECT_FALSE(changed);  // nor is the shell told of a change
  EXPECT_EQ(inode(), kept);
  EXPECT_EQ(objects.create(folder("OBJECTID=<ZORVFOLDER>", "Renamed"), handle, &changed), kObjectOk);
  EXPECT_EQ(handle, first);
  EXPECT_TRUE(changed);
  EXPECT_NE(inode(), kept);
  // A second object reads the file afresh, which shows that the new title reached the disk and not
  // just the first object's memory.
  ShellObjects reread(file_);
  reread.load();
  ASSERT_EQ(reread.all().size(), 1u);
  EXPECT_EQ(reread.all()[0].title, "Renamed");
}

TEST_F(ShellObjectsTest, TheOtherCreationFlags) {
  ShellObjects objects(file_);
  std::uint32_t first = create(objects, folder());
  std::uint32_t handle = 0;
  // The string and title would make a good update; the flag alone turns the call into a refusal,
  // and the title stays as it was.
  EXPECT_EQ(objects.create(folder("OBJECTID=<zorvfolder>", "Again", kFailIfExists), handle), kObjectExists);
  EXPECT_EQ(objects.all()[0].title, "Norvex Zorvank/2");
  // Replace puts a new set-up in place of the whole old one.
  EXPECT_EQ(create(objects, folder("OBJECTID=<zorvfolder>", "Replaced", kReplaceIfExists)), first);
  // The replacing string gave only an OBJECTID, so the icon is emptied. Under kUpdateIfExists the
  // same string would have kept it.
  EXPECT_EQ(objects.all()[0].iconFile, "");
  // The setup string is well formed and the id is new, so it is the flag value 7 that is refused.
  EXPECT_EQ(objects.create(folder("OBJECTID=<x>", "x", 7), handle), kObjectBadSetup);
}

TEST_F(ShellObjectsTest, ProgramsWithoutAnIdAreTheSameByTitleAndPlace) {
  ShellObjects objects(file_);
  create(objects, folder());
  std::uint32_t readme = create(objects, program("Zorvank/2 README", "EXENAME=E.EXE;PARAMETERS=README.ZRV;"));
  // Neither call gives an OBJECTID, so the equal title and folder make this an update of the first
  // object: the same handle, with new parameters.
  EXPECT_EQ(create(objects, program("Zorvank/2 README", "EXENAME=E.EXE;PARAMETERS=README.TXT;")), readme);
  EXPECT_EQ(objects.find(readme)->parameters, "README.TXT");
  // The same title on the desktop is another object.
  EXPECT_NE(create(objects, program("Zorvank/2 README", "EXENAME=E.EXE;", "<DK_DESKTOP>")), readme);
  EXPECT_EQ(objects.all().size(), 3u);
}

TEST_F(ShellObjectsTest, LocationsMustBeTheDesktopOrAFolder) {
  ShellObjects objects(file_);
  std::uint32_t handle = 0;
  EXPECT_EQ(objects.create(program("Lost", "EXENAME=E.EXE;", "<nowhere>"), handle), kObjectNotFound);
  std::uint32_t p = create(objects, program("Prog", "OBJECTID=<prog>;EXENAME=E.EXE;", "<dk_desktop>"));
  // The location was given in small letters and is stored in the desktop's own spelling, so later
  // comparisons see a single form.
  EXPECT_EQ(objects.find(p)->location, "<DK_DESKTOP>");
  // A program is no place to put things.
  EXPECT_EQ(objects.create(program("Inside", "EXENAME=E.EXE;", "<prog>"), handle), kObjectNotFound);
  // Nor may a folder go into itself, at any depth.
  create(objects, folder());
  create(objects, {"DKFolder", "Inner", "OBJECTID=<inner>", "<zorvfolder>", kUpdateIfExists});
  // <inner> already lies in <zorvfolder>, so this move would close a circle with neither folder
  // reachable from the desktop. The refused update must also leave the old location in place, as
  // the next check shows.
  EXPECT_EQ(objects.create({"DKFolder", "Outer", "OBJECTID=<zorvfolder>", "<inner>", kUpdateIfExists}, handle),
            kObjectBadSetup);
  EXPECT_EQ(objects.findByName("<zorvfolder>")->location, "<DK_DESKTOP>");
}

TEST_F(ShellObjectsTest, TitlesAndClassesAreChecked) {
  ShellObjects objects(file_);
  std::uint32_t handle = 0;
  EXPECT_EQ(objects.create(program("", "EXENAME=E.EXE;", "<DK_DESKTOP>"), handle), kObjectBadSetup);
  EXPECT_EQ(objects.create(program("two\nlines", "", "<DK_DESKTOP>"), handle), kObjectBadSetup);
  EXPECT_EQ(objects.create(program(std::string(kMaxTitleLength + 1, 't'), "", "<DK_DESKTOP>"), handle),
            kObjectBadSetup);
  create(objects, folder());
  // An object id names one object: a program cannot take a folder's.
  EXPECT_EQ(objects.create(program("P", "OBJECTID=<zorvfolder>;", "<DK_DESKTOP>"), handle), kObjectBadSetup);
  // Only the folder is there: none of the refused calls left an object behind.
  EXPECT_TRUE(objects.all().size() == 1u);
}

TEST_F(ShellObjectsTest, ARefusedClassIsNotCreated) {
  ShellObjects objects(file_);
  objects.refuse("DKProgram");
  // The folder is made so that the program's default location exists; the refusal below then comes
  // from the class and not from a missing place. It also shows that other classes are still
  // created.
  create(objects, folder());
  std::uint32_t handle = 0;
  EXPECT_EQ(objects.create(program("P", "EXENAME=E.EXE;"), handle), kObjectRefused);
  EXPECT_EQ(objects.all().size(), 1u);
}

TEST_F(ShellObjectsTest, ObjectsOutliveTheDesktop) {
  std::uint32_t f = 0, p = 0;
  {
    ShellObjects objects(file_);
    f = create(objects, folder());
    p = create(objects, program("Zorvank/2", "EXENAME=C:\\ZORVANK\\ZORVANK.EXE;PARAMETERS=;ICONFILE=;STARTUPDIR=C:\\ZORVANK\\.;"));
  }
  ShellObjects later(file_);
  // load returns a text describing what went wrong, and an empty one when the whole file was read.
  EXPECT_EQ(later.load(), "");
  ASSERT_EQ(later.all().size(), 2u);
  EXPECT_EQ(later.find(f)->objectId, "<zorvfolder>");
  EXPECT_EQ(later.find(p)->exeName, "C:\\ZORVANK\\ZORVANK.EXE");
  EXPECT_EQ(later.find(p)->startupDir, "C:\\ZORVANK\\.");
  // New objects get new handles, not those of the kept ones.
  std::uint32_t q = create(later, program("Another", "EXENAME=E.EXE;"));
  // Handles go on above the highest one kept, so a handle noted before the restart cannot come to
  // mean another object.
  EXPECT_GT(q, p);
}

TEST_F(ShellObjectsTest, ADamagedFileKeepsWhatCanBeReadAndACopy) {
  // An ofstream does not make missing folders, so the test makes the parent before writing the
  // file by hand.
  fs::create_directories(file_.parent_path());
  {
    std::ofstream out(file_);
    // Three records: a whole one, one whose handle is not a number, and one that stops before its
    // "end". Only the first is kept; the cut-off one is dropped although each line it has is
    // readable.
    out << "object 5\nclass DKFolder\ntitle Good\nlocation <DK_DESKTOP>\nOBJECTID <good>\nend\n"
        << "object x\nclass DKProgram\n"
        << "object 6\nclass DKProgram\ntitle Cut off\nlocation <good>\n";
  }
  ShellObjects objects(file_);
  EXPECT_NE(objects.load(), "");
  ASSERT_EQ(objects.all().size(), 1u);
  EXPECT_EQ(objects.all()[0].title, "Good");
  EXPECT_TRUE(fs::exists(file_.string() + ".damaged"));
}

TEST_F(ShellObjectsTest, AChangeThatCannotBeKeptIsNotMade) {
  fs::create_directories(dir_ / "blocked");
  // The objects' file is a folder: nothing can be written in its place.
  fs::create_directories(dir_ / "blocked" / "objects");
  ShellObjects objects(dir_ / "blocked" / "objects");
  std::uint32_t handle = 0;
  EXPECT_EQ(objects.create(folder(), handle), kObjectWriteFault);
  // A failed write must leave the list in memory as it was, or the desktop would show an object
  // that is gone after the next start.
  EXPECT_TRUE(objects.all().empty());
}

TEST_F(ShellObjectsTest, DestroyTakesAFolderWithEverythingInItAndKeepsTheRest) {
  ShellObjects objects(file_);
  std::uint32_t top = create(objects, folder());
  std::uint32_t inner = create(objects, {"DKFolder", "Inner", "OBJECTID=<inner>", "<zorvfolder>", kUpdateIfExists});
  create(objects, program("In the top", "EXENAME=A.EXE"));
  create(objects, program("In the inner one", "EXENAME=B.EXE", "<inner>"));
  std::uint32_t other = create(objects, program("On the desktop", "EXENAME=C.EXE", "<DK_DESKTOP>"));
  ASSERT_EQ(objects.all().size(), 5u);

  EXPECT_EQ(objects.destroy(0x7777), kObjectNotFound);
  // Takes the inner folder and the program in it, 5 - 2 = 3. Destroying the top folder then takes
  // itself and its one remaining program, 3 - 2 = 1.
  EXPECT_EQ(objects.destroy(inner), kObjectOk);
  EXPECT_EQ(objects.all().size(), 3u) << "the inner folder and what was in it";
  EXPECT_EQ(objects.destroy(top), kObjectOk);
  ASSERT_EQ(objects.all().size(), 1u);
  EXPECT_EQ(objects.all()[0].handle, other);

  ShellObjects again(file_);
  EXPECT_EQ(again.load(), "");
  ASSERT_EQ(again.all().size(), 1u) << "what was deleted stays deleted";
  EXPECT_EQ(again.all()[0].title, "On the desktop");
}

TEST(ShellObjectsText, RoundTrips) {
  std::vector<protocol::ObjectInfo> in(2);
  // The values follow the order of ObjectInfo's fields, the seventh being iconNFile and the ninth
  // parameters, so a field added in the middle shifts these lists.
  in[0] = {7, "DKFolder", "F", "<DK_DESKTOP>", "<f>", "C:\\I.ICO", "1,C:\\J.ICO", "", "", ""};
  // The double blanks and the one at the end of the title must survive: the parser may neither
  // trim a value nor split it at blanks.
  in[1] = {9, "DKProgram", "P  with  blanks ", "<f>", "", "", "", "E.EXE", "A B", "C:\\X\\."};
  std::string error;
  auto out = parseObjects(formatObjects(in), error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].title, "P  with  blanks ");
  EXPECT_EQ(out[1].parameters, "A B");
  EXPECT_EQ(out[0].iconNFile, "1,C:\\J.ICO");
}

}  // namespace
}  // namespace velmar::server
