// The bindings as text and back, with the library's own key and action
// names (built into this test as into the tool), and the tool itself on
// profile files of a scratch folder.
#include "Bindings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sqlite3.h>
#include <sys/wait.h>

#include "velmar.h"

namespace zorvbind {
namespace {

namespace fs = std::filesystem;

// Loaded once, on first use. Strings are pushed in the order of their ids, so a position in either
// vector is the key index or action code that Bindings stores.
const Names& names() {
  static const Names n = [] {
    Names out;
    char buf[256];
    for (ULONG i = 0; i < kKeys; ++i) {
      WinLoadString(0, 0, 6000 + i, sizeof buf, buf);
      out.keys.push_back(buf);
    }
    for (ULONG c = 0; c < kActions; ++c) {
      WinLoadString(0, 0, 5000 + c, sizeof buf, buf);
      out.actions.push_back(buf);
    }
    return out;
  }();
  return n;
}

// ADD_FAILURE marks the test as failed but lets it run on, so 0 is returned to keep the caller's
// array access in range.
std::size_t indexOf(const std::string& key) {
  for (std::size_t i = 0; i < kKeys; ++i)
    if (names().keys[i] == key) return i;
  ADD_FAILURE() << "no key " << key;
  return 0;
}

// Other tests write the indexes 145 and 339 as bare numbers, and 43 is the last action code. A
// table that has shifted shows up here first.
TEST(BindingText, TheLibraryNamesAreThere) {
  EXPECT_EQ(names().keys[145], "ctrl-f5");
  EXPECT_EQ(names().keys[339], "shift-ctrl-0");
  EXPECT_EQ(names().actions[2], "Toggle Forward");
  EXPECT_EQ(names().actions[43], "not defined 32");
}

TEST(BindingText, ReadsKeysSessionsAndTheRing) {
  // Two of the key names hold an equals sign, to show that a line is split at the sign with blanks
  // around it and not at the first one.
  auto b = fromText(
      "# mine\n"
      "ctrl-f5 = \"Mail\" maximize\n"
      "alt-f1 = \"mail\" maximize\n"  // the same definition
      "ctrl-f6 = \"Mail - Inbox\" exact\n"
      "shift-ctrl-0 = Make Zorvank/2 Visible\n"
      "home (keypad 7) = Toggle Forward\n"
      "= = Lockup System\n"
      "ctrl-= = not defined 05\n"
      "\n"
      "ring = \"editor__  \"\n"
      "ring = \"MAIL\"\n"
      "ring-maximize = yes\n"
      "skip-minimized = yes\n",
      names());
  ASSERT_TRUE(b.ok()) << b.error().message;
  // Definition 4 is taken by its label, so the titles fill 0 and 1.
  EXPECT_EQ(b->defs[indexOf("ctrl-f5")], 12);
  // Both spellings normalize to "MAIL" and carry the same flag, so the two keys share code 12,
  // definition 0.
  EXPECT_EQ(b->defs[indexOf("alt-f1")], 12);
  EXPECT_EQ(b->defs[indexOf("ctrl-f6")], 13);
  EXPECT_EQ(b->sessname[0], "MAIL");
  // Definition 0 has its flags at index 1; index 0 is the ring's.
  EXPECT_EQ(b->sessflag[1], 1);
  EXPECT_EQ(b->exacflag[1], 0);
  EXPECT_EQ(b->sessname[1], "MAIL - INBOX");
  EXPECT_EQ(b->exacflag[2], 1);
  EXPECT_EQ(b->defs[indexOf("shift-ctrl-0")], 1);
  EXPECT_EQ(b->defs[indexOf("home (keypad 7)")], 2);
  EXPECT_EQ(b->defs[indexOf("=")], 10);
  // Code 16 is 12 + 4: the label "not defined 05" picks definition 4 directly.
  EXPECT_EQ(b->defs[indexOf("ctrl-=")], 16);
  EXPECT_EQ(b->sessname[4], "not defined 05");
  // A key without a line keeps No Action.
  EXPECT_EQ(b->defs[indexOf("a")], 0);
  EXPECT_EQ(b->togname[0], "EDITOR");
  EXPECT_EQ(b->togname[1], "MAIL");
  EXPECT_EQ(b->togname[2], "");
  EXPECT_EQ(b->sessflag[0], 1);
  EXPECT_EQ(b->exacflag[0], 0);
  EXPECT_EQ(b->skipflag, 1u);
}

// Each case breaks one rule of fromText. The cases with a comment, a blank or a good line first
// show that all lines are counted.
TEST(BindingText, BadLinesAreRefusedWithTheirNumber) {
  const struct {
    std::string text;
    // Part of the message only; it is searched for, so the hint that may follow is not pinned
    // down.
    std::string said;
  } cases[] = {
      {"ctrl-f5 = Toggle Forward\nctrl-f13 = Toggle Forward\n", "line 2: unknown key 'ctrl-f13'"},
      {"# c\n\nctrl-f5 = Toggle Fwd\n", "line 3: unknown action 'Toggle Fwd'"},
      {"ctrl-f5 = Toggle Forward\nctrl-f5 = Lockup System\n", "line 2: key 'ctrl-f5' is bound already on line 1"},
      {"ctrl-f5 = \"MAIL\" sideways\n", "line 1: unknown flag 'sideways'"},
      {"ctrl-f5 = \"MAIL\n", "line 1: the title has no closing double quote"},
      {"ctrl-f5 = \"___\"\n", "line 1: the title is empty"},
      {"ctrl-f5 = Lockup System maximize\n", "line 1: maximize and exact belong to session titles"},
      {"ctrl-f5 Toggle Forward\n", "line 1: expected KEY = ACTION"},
      {"ring = MAIL\n", "line 1: a title stands in double quotes"},
      {"skip-minimized = maybe\n", "line 1: 'maybe' is neither yes nor no"},
      {"ctrl-f5 = \"" + std::string(84, 'X') + "\"\n", "longer than 83"},
  };
  for (const auto& c : cases) {
    auto b = fromText(c.text, names());
    // ASSERT ends the test at once, so error() is read only from a result that failed.
    ASSERT_FALSE(b.ok()) << c.text;
    EXPECT_NE(b.error().message.find(c.said), std::string::npos) << b.error().message;
  }

  std::string lines;
  for (int i = 0; i < 33; ++i) lines += names().keys[static_cast<std::size_t>(i)] + " = \"T" + std::to_string(i) + "\"\n";
  auto tooMany = fromText(lines, names());
  ASSERT_FALSE(tooMany.ok());
  EXPECT_NE(tooMany.error().message.find("line 33: more than 32"), std::string::npos) << tooMany.error().message;
}

TEST(BindingText, RecordsAndTextGoRoundTrip) {
  Bindings b;
  // 15 is 12 + 3, so the title goes into sessname[3] and the flags into index 4.
  b.defs[145] = 15;  // ctrl-f5: definition 3
  b.defs[339] = 1;
  b.defs[20] = 43;   // definition 31 with its label
  b.defs[440] = 4;
  b.sessname[3] = "MAIL";
  b.sessname[31] = "not defined 32";
  b.sessflag[4] = 1;
  b.exacflag[4] = 1;
  b.togname[0] = "EDITOR";
  b.togname[2] = "BEHIND A GAP";
  b.exacflag[0] = 1;
  b.skipflag = 1;

  Records records = toRecords(b);
  EXPECT_EQ(records.size(), 7u);
  // 441 keys of 2 bytes make 882, 32 slots of 84 bytes make 2688, and 33 flags of 2 bytes make 66.
  EXPECT_EQ(records["defs"].size(), 882u);
  EXPECT_EQ(records["sessname"].size(), 2688u);
  EXPECT_EQ(records["sessflag"].size(), 66u);
  EXPECT_EQ(records["togname"].size(), 2688u);
  EXPECT_EQ(records["skipflag"].size(), 4u);
  // 0xDC is 220. The length is given because the string would otherwise end at its first NUL.
  EXPECT_EQ(records["inilevel"], std::string("\xDC\0\0\0", 4));
  auto back = fromRecords(records);
  ASSERT_TRUE(back.ok()) << back.error().message;
  // Records keep the slot numbers, so the arrays can be compared directly.
  EXPECT_EQ(back->defs, b.defs);
  EXPECT_EQ(back->sessname, b.sessname);
  EXPECT_EQ(back->togname, b.togname);

  std::string text = toText(*back, names(), "");
  EXPECT_NE(text.find("ctrl-f5 = \"MAIL\" maximize exact\n"), std::string::npos) << text;
  EXPECT_NE(text.find("` = not defined 32\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ring = \"\"\nring = \"BEHIND A GAP\"\n"), std::string::npos) << text;
  auto again = fromText(text, names());
  ASSERT_TRUE(again.ok()) << again.error().message;
  // The texts are compared and not the structs, because "MAIL" moves from definition 3 to 0 on the
  // way, and its key from code 15 to 12.
  EXPECT_EQ(toText(*again, names(), ""), text);
  // The ring does compare directly, since the gap at slot 1 was written as an empty title.
  EXPECT_EQ(again->togname, b.togname);
  EXPECT_EQ(again->sessname[31], "not defined 32");
  // A label keeps its slot, so this code survives the trip where that of "MAIL" does not.
  EXPECT_EQ(again->defs[20], 43);
}

TEST(BindingText, ProfilesTheToolCannotTrustAreRefused) {
  // Default bindings give a complete set of records, so each case below spoils just one thing.
  Records r = toRecords(Bindings{});
  Records old = r;
  old["inilevel"] = std::string("\xD4\0\0\0", 4);  // 212
  EXPECT_FALSE(fromRecords(old).ok());
  Records missing = r;
  missing.erase("togname");
  auto m = fromRecords(missing);
  ASSERT_FALSE(m.ok());
  EXPECT_NE(m.error().message.find("togname"), std::string::npos);
  // A code out of range reads as No Action, as ZORVANK reads it.
  Records wild = r;
  // Replaces the low byte of key 0's code while the high byte stays 0. The code is then 50, past
  // the last one, 43.
  wild["defs"][0] = 50;
  EXPECT_EQ(fromRecords(wild)->defs[0], 0);
}

// ---- the tool on real profile files ------------------------------------------------

struct Run {
  // The tool's exit code, or -1 when the command did not end by a normal exit.
  int exitCode;
  std::string out;
};

Run zorvbind(const std::string& args) {
  // One file per test: CTest runs the tests of this file side by side.
  std::string outFile = testing::TempDir() + "zorvbind-" + testing::UnitTest::GetInstance()->current_test_info()->name() + ".out";
  // The order of the redirections matters: standard error follows standard output into the file,
  // so `out` holds messages and exported text alike. system waits for the command, so the file is
  // complete when it is read.
  int status = std::system((std::string(ZORVBIND_PROGRAM) + " " + args + " >" + outFile + " 2>&1").c_str());
  std::ifstream in(outFile);
  std::stringstream s;
  s << in.rdbuf();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, s.str()};
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the tool is started.
void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

TEST(ZorvbindTool, ImportsExportsAndWritesNothingOnABadLine) {
  fs::path dir = fs::path(testing::TempDir()) / "zorvbind";
  // Clears what an earlier run left, so the first import has to create the profile.
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::path ini = dir / "ZORVANK.INI", text = dir / "keys.txt", bad = dir / "bad.txt";
  write(text, "ctrl-f5 = \"Mail\" maximize\nshift-ctrl-0 = Make Zorvank/2 Visible\nring = \"EDITOR\"\n");

  auto imported = zorvbind("import " + text.string() + " " + ini.string());
  ASSERT_EQ(imported.exitCode, 0) << imported.out;
  // The ring line is not counted as a key.
  EXPECT_NE(imported.out.find("2 keys bound"), std::string::npos) << imported.out;
  auto exported = zorvbind("export " + ini.string());
  ASSERT_EQ(exported.exitCode, 0) << exported.out;
  EXPECT_NE(exported.out.find("ctrl-f5 = \"MAIL\" maximize\n"), std::string::npos) << exported.out;
  EXPECT_NE(exported.out.find("ring = \"EDITOR\"\n"), std::string::npos) << exported.out;

  // The export of an export is the same text, also written to a file.
  fs::path copy = dir / "copy.txt";
  ASSERT_EQ(zorvbind("export " + ini.string() + " -o " + copy.string()).exitCode, 0);
  ASSERT_EQ(zorvbind("import " + copy.string() + " " + ini.string()).exitCode, 0);
  // The comparison takes in the heading too, so both exports are made from the same profile path.
  EXPECT_EQ(zorvbind("export " + ini.string()).out, exported.out);

  // A bad line: the line is named and the profile stays as it was.
  auto before = fs::last_write_time(ini);
  std::string bytesBefore = zorvbind("export " + ini.string()).out;
  // The first line is good, so a tool that wrote line by line would leave alt-f1 bound.
  write(bad, "alt-f1 = Toggle Forward\nctrl-f99 = Lockup System\n");
  auto refused = zorvbind("import " + bad.string() + " " + ini.string());
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.out.find("line 2: unknown key 'ctrl-f99'"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("nothing was written"), std::string::npos) << refused.out;
  EXPECT_EQ(fs::last_write_time(ini), before);
  EXPECT_EQ(zorvbind("export " + ini.string()).out, bytesBefore);
  // Into a profile that does not exist yet: none is made.
  EXPECT_EQ(zorvbind("import " + bad.string() + " " + (dir / "NEW.INI").string()).exitCode, 1);
  EXPECT_FALSE(fs::exists(dir / "NEW.INI"));

  EXPECT_EQ(zorvbind("export " + (dir / "NONE.INI").string()).exitCode, 1);
  // Exit code 2 stands for a command line that cannot be used, 1 for a command that was understood
  // but failed.
  EXPECT_EQ(zorvbind("frobnicate").exitCode, 2);
  EXPECT_EQ(zorvbind("import").exitCode, 2);
}

// A profile that refuses the last record the import writes: the import
// fails, and the six records before it are not left changed either.
TEST(ZorvbindTool, AnImportThatFailsHalfWayChangesNoRecord) {
  // A folder of its own, as the tests may run side by side.
  fs::path dir = fs::path(testing::TempDir()) / "zorvbind-set";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::path ini = dir / "ZORVANK.INI", first = dir / "first.txt", second = dir / "second.txt";
  write(first, "ctrl-f5 = \"Mail\"\nring = \"EDITOR\"\n");
  // Differs from the first text in a key, a session title with its flag, the ring and the skip
  // setting, so a changed record left behind would show in the export.
  write(second, "alt-f1 = Toggle Forward\nctrl-f5 = \"Editor\" exact\nring = \"MAIL\"\nskip-minimized = yes\n");
  ASSERT_EQ(zorvbind("import " + first.string() + " " + ini.string()).exitCode, 0);
  std::string before = zorvbind("export " + ini.string()).out;

  sqlite3* db = nullptr;
  // The profile is an SQLite database, so the test can open it directly and plant a trigger in it.
  ASSERT_EQ(sqlite3_open(ini.c_str(), &db), SQLITE_OK);
  // Records come before "sessname" and after it in any order the tool
  // may take ("defs" before, "togname" after in key order).
  const char* refuse =
      "CREATE TRIGGER refuse_sessname BEFORE INSERT ON profile_record WHEN NEW.key = 'sessname' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END";
  // The trigger is stored in the file and still works after this connection closes. RAISE(ABORT)
  // undoes only the statement that failed; records written before it are restored only if the tool
  // rolls them back.
  ASSERT_EQ(sqlite3_exec(db, refuse, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);

  auto refused = zorvbind("import " + second.string() + " " + ini.string());
  EXPECT_EQ(refused.exitCode, 1) << refused.out;
  EXPECT_NE(refused.out.find("nothing was written"), std::string::npos) << refused.out;
  // Reads the profile through the tool again: bindings, ring and flags must all be those of the
  // first import.
  EXPECT_EQ(zorvbind("export " + ini.string()).out, before);
}

}  // namespace
}  // namespace zorvbind
