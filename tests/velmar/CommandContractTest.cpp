// The contract every `velmar` command keeps, checked over the commands as
// they are registered (`velmar commands`) and over a table of per-command
// cases: JSON on success, exit 1 for what is not there, 2 for bad usage,
// help from the registration, no desktop started by a query.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include <sstream>

#include "DesktopFixture.h"
#include "velmar.h"

namespace scenario {
namespace {

using nlohmann::json;

// Compared as the whole of standard error, with "velmar: " before it and a newline after it, so
// rewording the command's message means changing it here too.
const char kNotRunning[] = "the desktop is not running (start it with velmar up)";

// Reads the list from the program itself, so a newly registered command comes under the loops
// below without an edit here. It is also called after `down`, so `commands` has to answer without
// a desktop. EXPECT is used because googletest's ASSERT macros only work in functions returning
// void.
json registeredCommands(const Desktop& d) {
  auto r = d.velmar({"commands"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.json();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CommandContract, EveryCommandHasUsageExamplesAndHelp) {
  Desktop d;
  json all = registeredCommands(d);
  ASSERT_TRUE(all.is_array());
  // A floor rather than an exact count: commands may be added freely, but an empty or cut list
  // would let the loop below pass with little or nothing checked.
  ASSERT_GE(all.size(), 20u);
  for (const auto& c : all) {
    std::string name = c["name"];
    SCOPED_TRACE(name);
    EXPECT_FALSE(c["checksOwnArguments"].get<bool>())
        << "registered by name alone: register a CommandEntry with usage, examples and argument counts";
    EXPECT_FALSE(c["summary"].get<std::string>().empty()) << "registered without a summary";
    // Fatal, unlike the two checks before it, because the help check below reads examples[0],
    // which must exist.
    ASSERT_FALSE(c["examples"].empty()) << "registered without examples";
    // rfind with position 0 can only match at the very start, so a result of 0 means "begins
    // with". An example that merely mentions the command further on gives npos and fails.
    for (const auto& e : c["examples"]) EXPECT_EQ(e.get<std::string>().rfind("velmar " + name, 0), 0u) << e;

    // Both ways of asking must give the same kind of page: usage first, then the registered
    // examples. The first example is looked for word for word, which ties the printed help to the
    // registration.
    for (const auto& ask : {std::vector<std::string>{name, "--help"}, std::vector<std::string>{"help", name}}) {
      auto r = d.velmar(ask);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out.rfind("usage: velmar " + name, 0), 0u) << r.out;
      EXPECT_TRUE(contains(r.out, "examples:")) << r.out;
      EXPECT_TRUE(contains(r.out, c["examples"][0].get<std::string>())) << r.out;
    }
  }
}

// Bad usage is found before the desktop is asked anything: it holds with the
// desktop down, and starts none.
TEST(CommandContract, EveryCommandRefusesUnknownOptionsAndWrongArgumentCounts) {
  Desktop d;
  ASSERT_EQ(d.velmar({"down"}).exitCode, 0);
  for (const auto& c : registeredCommands(d)) {
    std::string name = c["name"];
    SCOPED_TRACE(name);
    if (c["checksOwnArguments"].get<bool>()) continue;  // the test above names it
    // The name is followed by nothing but the option, so for a command with required arguments
    // this also fixes the order of the checks: the unknown option has to be reported, not the
    // missing argument.
    auto unknown = d.velmar({name, "--no-such-option"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.out.empty()) << unknown.out;
    EXPECT_TRUE(contains(unknown.err, "unknown option --no-such-option")) << unknown.err;
    EXPECT_TRUE(contains(unknown.err, "usage: velmar " + name)) << unknown.err;

    // A null maxArgs means there is no upper bound to exceed. Otherwise the loop runs to maxArgs
    // inclusive and so adds one argument too many: with maxArgs 2, i takes 0, 1 and 2 and three
    // are passed.
    if (!c["maxArgs"].is_null()) {
      std::vector<std::string> extra{name};
      for (int i = 0; i <= c["maxArgs"].get<int>(); ++i) extra.push_back("1");
      auto r = d.velmar(extra);
      EXPECT_EQ(r.exitCode, 2) << r.err;
      EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // The bare name carries no arguments, which is too few only when at least one is required. A
    // command with minArgs 0 may be valid that way, so it is left out.
    if (c["minArgs"].get<int>() > 0) {
      auto r = d.velmar({name});
      EXPECT_EQ(r.exitCode, 2) << r.err;
      EXPECT_TRUE(contains(r.err, "usage: velmar " + name)) << r.err;
    }
  }
  // Asked once after the loop, so it covers the refused calls together: `status` exits 1 only
  // while no desktop runs. A failure here does not tell which command started one.
  EXPECT_EQ(d.velmar({"status"}).exitCode, 1) << "a refused command started the desktop";
}

TEST(CommandContract, BadValuesAreBadUsage) {
  Desktop d;
  // `said` is only a part of the expected message, enough to show that the right check refused the
  // arguments and not some other one that also exits 2.
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  // Several rows sit just past a limit. Row 768 is one below 767, which the success table clicks;
  // 0x10000 is one more than 16 bits hold; "TWELVE CHARS" has 12 characters where 11 are allowed.
  // The 1e300, 1e30 and inf rows are readable as floating-point numbers, so a check that only asks
  // whether the text parses would let them through.
  const Case cases[] = {
      {{"click", "5000", "5000"}, "off the screen"},
      {{"click", "1023", "768"}, "off the screen"},
      {{"click", "-1", "10"}, "not a screen position"},
      {{"move", "10", "x"}, "not a screen position"},
      {{"drag", "1", "1", "2000", "1"}, "off the screen"},
      {{"click", "1", "1", "--button", "4"}, "--button"},
      {{"passwd", "secret"}, "not taken as an argument"},
      {{"unlock", "velmar"}, "not taken as an argument"},
      {{"shot", "screen.jpg"}, "must end in .png"},
      {{"shot", "png"}, "must end in .png"},
      {{"key", "dwon"}, "close: down"},
      {{"key", "a", "--hold", "many"}, "--hold"},
      {{"key", "a", "--hold", "1e300"}, "--hold"},
      {{"click", "1e300", "5"}, "not a screen position"},
      {{"wait", "desktop", "is", "locked", "--timeout", "1e30"}, "--timeout"},
      {{"wait", "the", "moon", "is", "full"}, "unknown condition"},
      {{"wait", "window", "titled", "Nobody", "exists", "--timeout", "inf"}, "--timeout"},
      {{"windows", ""}, "no window named"},
      {{"activate", " ~ "}, "no window named"},
      {{"menu", "1", "0x10000"}, "not a menu item id"},
      {{"answer", "maybe"}, "unknown button"},
      {{"run"}, "missing"},
      {{"prf", "user", "A", "k", "--hex", "zz"}, "--hex"},
      {{"diskette", "spin"}, "unknown action spin"},
      {{"diskette", "insert"}, "needs the diskette's FOLDER"},
      {{"diskette", "eject", "/tmp"}, "takes no FOLDER"},
      {{"diskette", "status", "--capacity", "1K"}, "go with insert"},
      {{"diskette", "insert", "/tmp", "--capacity", "lots"}, "--capacity"},
      {{"diskette", "insert", "/tmp", "--capacity", "0"}, "--capacity"},
      {{"diskette", "insert", "/tmp", "--label", "TWELVE CHARS"}, "at most 11 characters"},
      {{"diskette", "insert", "/tmp", "--label", "A:B"}, "may not hold \":\""},
      {{"diskette", "status", "--drive", "AB"}, "--drive"},
      {{"printer", "sideways"}, "online, offline or status"},
      {{"emulator", "frob"}, "unknown action frob"},
      {{"emulator", "install", "extra"}, "takes no sessions"},
      {{"emulator", "sessions", "AB:x"}, "short name"},
      {{"emulator", "sessions", "--count", "70000"}, "--count"},
      {{"emulator", "log", "--count", "1"}, "go with sessions"},
      {{"emulator", "status", "--clear"}, "goes with log"},
  };
  for (const Case& c : cases) {
    auto r = d.velmar(c.args);
    // The code separates bad usage from things that are absent. A name that is empty or only
    // punctuation, as in `windows ""`, exits 2, while a plausible title that no window has exits 1
    // in WhatIsNotThereExitsOneWithOneWording.
    EXPECT_EQ(r.exitCode, 2) << c.args[0] << " " << c.args.back() << ": " << r.err;
    EXPECT_TRUE(contains(r.err, c.said)) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  // Refused before anything was done: no diskette went in, no sessions were written.
  EXPECT_FALSE(d.velmar({"diskette", "status"}).json()["inserted"].get<bool>());
  EXPECT_TRUE(d.velmar({"emulator", "status"}).json()["sessions"].empty());
}

TEST(CommandContract, WithoutADesktopQueriesFailAndStartNone) {
  Desktop d;
  ASSERT_EQ(d.velmar({"down"}).exitCode, 0);
  // The arguments here are well formed on purpose. Usage is checked before the desktop is looked
  // for, so a malformed row would exit 2 and never reach the answer this test is about.
  const std::vector<std::vector<std::string>> queries = {
      {"windows"},           {"switchlist"},  {"key", "a"},          {"activate", "1"},    {"menu", "1"},
      {"msgbox"},            {"alarms"},      {"help"},              {"draws", "1"},       {"shot", "/tmp/x.png"},
      {"click", "1", "1"},   {"move", "1", "1"}, {"drag", "1", "1", "2", "2"}, {"answer", "ok"},
      {"wait", "desktop", "is", "locked"},    {"unlock"},   {"objects"},         {"open", "Anything"},
  };
  for (const auto& q : queries) {
    auto r = d.velmar(q);
    EXPECT_EQ(r.exitCode, 1) << q[0];
    EXPECT_EQ(r.err, std::string("velmar: ") + kNotRunning + "\n") << q[0];
    EXPECT_TRUE(r.out.empty()) << q[0] << ": " << r.out;
  }
  // `status` differs from the queries above: a desktop that is down is an answer to it, so it
  // still prints JSON, and the exit code 1 lets a script test for it without parsing.
  auto status = d.velmar({"status"});
  EXPECT_EQ(status.exitCode, 1);
  EXPECT_EQ(status.json()["running"], false);
}

// What the desktop offers one SAMPLE.EXE window, for the success cases.
class ContractOnADesktop : public testing::Test {
 protected:
  // Runs before each test on a new fixture object, so no test sees another's desktop. A fatal
  // failure here makes googletest skip the test body, which may therefore rely on the window and
  // the folder.
  void SetUp() override {
    hwnd_ = d_.startSample("Contract");
    ASSERT_NE(hwnd_, 0u);
    png_ = (d_.prefix() / "shot.png").string();
    // A diskette to insert, and a folder on the desktop to open.
    disk_ = d_.prefix() / "disk";
    // The directory has to exist first, since ofstream does not create one. The file written into
    // it is 9 bytes, the eight characters of [script] and a newline, and
    // DeviceAndObjectCommandsAnswerWhatTheyDid expects exactly that as the used space.
    std::filesystem::create_directories(disk_);
    std::ofstream(disk_ / "INSTALL.INI") << "[script]\n";
    // The test process calls the API itself here instead of going through a command. This is the
    // one object the tests expect on the desktop, and CO_FAILIFEXISTS turns a leftover with the
    // same id into a failure instead of quietly reusing it.
    ASSERT_NE(WinCreateObject("DKFolder", "Contract Folder", "OBJECTID=<CONTRACT>", "<DK_DESKTOP>", CO_FAILIFEXISTS),
              NULLHANDLE);
  }
  // UIPROBE.EXE opens a message box when its client is sent 0x1001.
  void openMessageBox() {
    d_.runProgram("UIPROBE.EXE", {"Boxes"});
    auto record = d_.prefix() / "run" / "uiprobe" / "Boxes";
    std::string client;
    // The record is opened afresh on each try, because it may not exist yet or may be incomplete.
    // The chain is true only once three words could be read and the first is READY; the third is
    // the client's handle, kept as text because it is passed on as an argument.
    ASSERT_TRUE(d_.waitUntil([&] {
      std::ifstream in(record);
      std::string what, frame;
      return in >> what >> frame >> client && what == "READY";
    }));
    // 4097 is 0x1001 in decimal. The message is posted, so the program may end before the box is
    // up, which is why the box itself is waited for next.
    ASSERT_EQ(d_.velmar({"run", "--wait", "PROBE.EXE", "post", client, "4097", "0"}).exitCode, 0);
    ASSERT_TRUE(d_.waitUntil([&] { return !d_.velmar({"msgbox"}).json().empty(); }));
  }
  // DLGTEST.EXE's dialog with one of every control.
  void openDialog() {
    d_.runProgram("DLGTEST.EXE", {"a"});
    // The handle is stored from inside the condition, so the list that satisfied the wait is also
    // the one it is taken from. The first entry is used, so no other dialog may be open when this
    // is called.
    ASSERT_TRUE(d_.waitUntil([&] {
      auto list = d_.velmar({"dialogs"}).json();
      if (list.empty()) return false;
      dialog_ = list[0]["hwnd"];
      return true;
    }));
  }
  // Handles and paths are known only at run time, so the tables hold placeholders and this swaps
  // them just before a call. Only an argument that is a placeholder as a whole is replaced. The
  // vector is taken by value, which leaves the table row unchanged.
  std::vector<std::string> fill(std::vector<std::string> args) const {
    for (auto& a : args) {
      if (a == "{dialog}") a = std::to_string(dialog_);
      if (a == "{hwnd}") a = std::to_string(hwnd_);
      if (a == "{png}") a = png_;
      if (a == "{disk}") a = disk_.string();
    }
    return args;
  }
  Desktop d_;
  // Zero means no window yet. SetUp sets this one; dialog_ stays zero until openDialog has run, so
  // a row with {dialog} needs that call first.
  std::uint32_t hwnd_ = 0;
  std::uint32_t dialog_ = 0;
  std::string png_;
  std::filesystem::path disk_;
};

// The rows share one desktop and run from top to bottom, so their order matters: `prf` writes the
// value, then reads it, then deletes it; the diskette goes in before it is ejected; the emulator
// is installed before its sessions are set. `down` must stay last, because the rows before it use
// the running desktop.
TEST_F(ContractOnADesktop, SuccessPrintsOneJsonValueAndExitsZero) {
  // Each with what its JSON must hold: a member, or "[]" for an array.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"up"}, "running"},
      {{"status"}, "running"},
      {{"windows"}, "[]"},
      {{"windows", "{hwnd}"}, "[]"},
      {{"switchlist"}, "[]"},
      {{"key", "a", "down"}, "events"},
      {{"received", "{hwnd}"}, "[]"},
      {{"received", "{hwnd}", "--readable"}, "[]"},
      {{"activate", "{hwnd}"}, "active"},
      {{"wait", "window", "titled", "Contract", "exists"}, "condition"},
      {{"menu", "{hwnd}"}, "[]"},
      {{"msgbox"}, "[]"},
      {{"answer", "ok"}, "button"},
      {{"alarms"}, "[]"},
      {{"alarms", "--clear"}, "[]"},
      {{"help"}, "[]"},
      {{"help", "--all"}, "[]"},
      {{"draws", "{hwnd}"}, "ops"},
      {{"shot", "{png}"}, "file"},
      {{"shot", "{png}", "{hwnd}", "--no-pointer"}, "file"},
      {{"click", "1", "1"}, "clicks"},
      {{"click", "1023", "767", "--double"}, "clicks"},
      {{"drag", "1", "1", "5", "5", "--steps", "2"}, "steps"},
      {{"move", "3", "3"}, "x"},
      {{"commands"}, "[]"},
      {{"keys"}, "[]"},
      {{"prf", "user", "A", "k", "--hex", "0102"}, "written"},
      {{"prf", "user", "A", "k"}, "hex"},
      {{"prf", "user", "A", "k", "--delete"}, "deleted"},
      {{"run", "--wait", "PROBE.EXE"}, "exitCode"},
      {{"diskette", "status"}, "inserted"},
      {{"diskette", "insert", "{disk}", "--label", "contract"}, "label"},
      {{"diskette", "status", "--drive", "a:"}, "capacity"},
      {{"diskette", "eject"}, "ejected"},
      {{"spool"}, "text"},
      {{"spool", "--clear"}, "bytes"},
      {{"printer", "offline"}, "online"},
      {{"printer", "status"}, "online"},
      {{"printer", "online"}, "online"},
      {{"objects"}, "[]"},
      {{"open", "<contract>"}, "window"},
      {{"open", "Contract Folder"}, "opened"},
      {{"emulator"}, "installed"},
      {{"emulator", "install"}, "installed"},
      {{"emulator", "sessions", "A:hosta", "--log", "--count", "1"}, "sessions"},
      {{"emulator", "status"}, "sessions"},
      {{"emulator", "log", "--clear"}, "[]"},
      {{"emulator", "remove"}, "installed"},
      {{"dialogs"}, "[]"},
      {{"controls", "{dialog}"}, "[]"},
      {{"control", "{dialog}", "211", "check"}, "action"},
      {{"control", "{dialog}", "241", "set-text", "abc"}, "action"},
      {{"notifications", "{dialog}"}, "[]"},
      {{"type", "xyz"}, "typed"},
      {{"press", "1", "1"}, "down"},
      {{"release", "1", "1"}, "down"},
      {{"down"}, "running"},
  };
  // Both must be open before the rows run: the dialog supplies {dialog}, and the message box is
  // what `answer ok` presses. Without a box that command exits 1.
  openDialog();
  openMessageBox();
  // Gathers the command names that had a success case. At the end it is compared with the
  // registered commands, so registering a new one without adding a row here fails this test.
  std::set<std::string> covered;
  // The password commands read the password from standard input.
  for (const auto& [args, input, member] : std::vector<std::tuple<std::vector<std::string>, std::string, std::string>>{
           {{"passwd"}, "new password\n", "changed"}, {{"unlock"}, "new password\n", "locked"}}) {
    // `passwd` comes first and sets the password that `unlock` is then given, so the two rows
    // cannot be swapped.
    auto r = d_.velmarWithInput(args, input);
    covered.insert(args[0]);
    EXPECT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
    EXPECT_TRUE(r.json().contains(member)) << args[0] << ": " << r.out;
  }
  for (const auto& [args, member] : cases) {
    auto r = d_.velmar(fill(args));
    std::string what = args[0] + (args.size() > 1 ? " " + args[1] : "");
    covered.insert(args[0]);
    EXPECT_EQ(r.exitCode, 0) << what << ": " << r.err;
    // Exactly one newline means the answer is a single line that ends properly. JSON spread over
    // several lines would parse just as well but break scripts that read line by line.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << what << ": " << r.out;
    json j = r.json();
    ASSERT_FALSE(j.is_null()) << what << " printed no JSON: " << r.out;
    // Only the type is checked for an array, so an empty one passes too, as `alarms` may well give
    // when nothing is set.
    if (member == "[]")
      EXPECT_TRUE(j.is_array()) << what << ": " << r.out;
    else
      EXPECT_TRUE(j.contains(member)) << what << ": " << r.out;
  }
  // The write is not echoed: the answer does not carry the record's bytes.
  auto written = d_.velmar({"prf", "user", "A", "k2", "--hex", "0102"});
  EXPECT_FALSE(written.json().contains("hex")) << written.out;
  // The viewer and the bridge need a host display: their success cases are
  // in their own tests, on a private Xvfb.
  for (const auto& c : registeredCommands(d_))
    if (c["name"] != "view" && c["name"] != "bridge") {
      EXPECT_TRUE(covered.count(c["name"])) << "no success case for " << c["name"];
    }
}

TEST_F(ContractOnADesktop, WhatIsNotThereExitsOneWithOneWording) {
  // Written in hexadecimal so that the message shows whether the caller's own text is repeated. A
  // command that printed the parsed number would say 2147483632 and fail the comparison.
  const std::string none = "0x7ffffff0";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"windows", none}, {"activate", none}, {"draws", none}, {"menu", none}, {"shot", png_, none}}) {
    auto r = d_.velmar(args);
    EXPECT_EQ(r.exitCode, 1) << args[0];
    EXPECT_TRUE(r.out.empty()) << args[0] << ": " << r.out;
    // The handle as the caller wrote it.
    EXPECT_EQ(r.err, "velmar: no window " + none + "\n") << args[0];
  }
  // A condition that does not come true in time is exit 1, not bad usage. The timeout is short
  // because the test always waits it out, and the message joins the separate words back into one
  // condition.
  auto waited = d_.velmar({"wait", "window", "titled", "Nobody", "exists", "--timeout", "0.2"});
  EXPECT_EQ(waited.exitCode, 1);
  EXPECT_TRUE(contains(waited.err, "timed out waiting for: window titled Nobody exists")) << waited.err;
  // No message box is open in this test, so there is nothing to answer; the same arguments succeed
  // above once openMessageBox has run.
  EXPECT_EQ(d_.velmar({"answer", "ok"}).exitCode, 1);
  EXPECT_EQ(d_.velmar({"run", "NO-SUCH-PROGRAM.EXE"}).exitCode, 1);

  // Things of the machine that are not there, each said in its own words.
  const std::vector<std::pair<std::vector<std::string>, std::string>> missing = {
      {{"open", "Nobody"}, "no object Nobody (neither a title nor an object id)"},
      {{"windows", "not-a-title"}, "no window titled \"not-a-title\""},
      {{"activate", "-5"}, "no window titled \"-5\""},
      {{"controls", "4711"}, "no window with id 4711"},
      {{"diskette", "eject"}, "drive A: holds no diskette"},
      {{"diskette", "status", "--drive", "Q"}, "drive Q: does not exist"},
      {{"diskette", "status", "--drive", "C"}, "drive C: is not a diskette drive"},
      {{"diskette", "insert", (d_.prefix() / "no-such-folder").string()}, "is not a folder"},
  };
  // The `-5` row must be taken as a window title: read as an option it would be bad usage and exit
  // 2. Likewise drive Q is a well-formed letter that names nothing and exits 1, while "AB" in
  // BadValuesAreBadUsage is no drive letter at all and exits 2.
  for (const auto& [args, said] : missing) {
    auto r = d_.velmar(args);
    EXPECT_EQ(r.exitCode, 1) << args[0] << " " << args.back() << ": " << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_TRUE(contains(r.err, said)) << r.err;
  }
}

// What a script reads from the answers: the diskette it put in and took out,
// the window a folder opened in, the printer's state.
TEST_F(ContractOnADesktop, DeviceAndObjectCommandsAnswerWhatTheyDid) {
  // The label is given in lower case and is expected back in capitals. The capacity takes a K
  // suffix of 1024 bytes, so 720K is 720 * 1024 = 737280.
  auto in = d_.velmar({"diskette", "insert", disk_.string(), "--label", "zorvank 1", "--capacity", "720K"});
  ASSERT_EQ(in.exitCode, 0) << in.err;
  EXPECT_EQ(in.json()["inserted"], true);
  EXPECT_EQ(in.json()["label"], "ZORVANK 1");
  EXPECT_EQ(in.json()["capacity"], 737280);
  // Used space is the plain sum of file sizes, here the 9 bytes SetUp wrote, not rounded up to
  // disk sectors; free is then 737280 - 9 = 737271.
  EXPECT_EQ(in.json()["used"], 9);
  EXPECT_EQ(in.json()["free"], 737280 - 9);
  // The whole objects are compared, so `insert` and `status` must report the same members with the
  // same values, not just the ones checked above.
  EXPECT_EQ(d_.velmar({"diskette", "status"}).json(), in.json());
  auto out = d_.velmar({"diskette", "eject"});
  EXPECT_EQ(out.json()["inserted"], false);
  // The answer describes two moments: `inserted` at the top is the state after the eject, while
  // `ejected` holds what was in the drive before it.
  EXPECT_EQ(out.json()["ejected"]["label"], "ZORVANK 1");
  // The command reports the folder with symbolic links resolved, so the expected path is made
  // canonical too; otherwise a prefix reached through a link would fail the comparison.
  EXPECT_EQ(std::filesystem::path(out.json()["ejected"]["folder"].get<std::string>()),
            std::filesystem::canonical(disk_));
  EXPECT_EQ(d_.velmar({"diskette", "status"}).json()["inserted"], false);

  EXPECT_EQ(d_.velmar({"printer", "offline"}).json()["online"], false);
  EXPECT_EQ(d_.velmar({"spool"}).json()["online"], false);
  EXPECT_EQ(d_.velmar({"printer", "online"}).json()["online"], true);

  // The folder's window is open and active when open returns.
  auto opened = d_.velmar({"open", "<CONTRACT>"});
  ASSERT_EQ(opened.exitCode, 0) << opened.err;
  EXPECT_EQ(opened.json()["class"], "DKFolder");
  EXPECT_EQ(opened.json()["title"], "Contract Folder");
  auto window = d_.windowTitled("Contract Folder");
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ((*window)["hwnd"], opened.json()["window"]);
  EXPECT_EQ((*window)["active"], true);
  json tree = d_.velmar({"objects"}).json();
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree[0]["OBJECTID"], "<CONTRACT>");
  // `open` returns two different handles: `opened` is the object's and matches the entry in
  // `objects`, while `window` is that of the window showing it, compared above with the window
  // list.
  EXPECT_EQ(tree[0]["handle"], opened.json()["opened"]);
}

TEST_F(ContractOnADesktop, RunWaitReportsTheProgramsExitCode) {
  // SAMPLE.EXE refuses an unknown option with exit code 2.
  auto waited = d_.velmar({"run", "--wait", "SAMPLE.EXE", "--no-such-option"});
  // The command did its own work, so it exits 0 although the program ended with 2. With --wait
  // alone the program's code appears only in the JSON.
  EXPECT_EQ(waited.exitCode, 0) << waited.err;
  EXPECT_EQ(waited.json()["exitCode"], 2) << waited.out;
  EXPECT_GT(waited.json()["pid"].get<int>(), 0);
  // --exit-code passes it through; the program's own options stay its own.
  auto passed = d_.velmar({"run", "--exit-code", "SAMPLE.EXE", "--no-such-option"});
  EXPECT_EQ(passed.exitCode, 2);
  // 2 is also what `velmar` itself returns for bad usage, so the exit code alone would not prove
  // that the program ran. The JSON does.
  EXPECT_EQ(passed.json()["exitCode"], 2);
  auto help = d_.velmar({"run", "--wait", "SAMPLE.EXE", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.json().contains("exitCode")) << "--help after PROGRAM belongs to the program: " << help.out;
}

// No wait between the key and the look: the command returns once the
// program, slow to paint, has drawn what the key changed.
TEST(CommandContract, ACommandThatChangesTheScreenReturnsOnceTheScreenShowsIt) {
  Desktop d;
  d.runProgram("PROBE.EXE", {"slowpaint", "Slow"});
  std::uint32_t frame = 0, client = 0;
  // hwndOf gives 0 until the window exists, so the assignment inside the condition both polls for
  // the frame and keeps its handle.
  ASSERT_TRUE(d.waitUntil([&] { return (frame = d.hwndOf("Slow")) != 0; }));
  for (const auto& w : d.velmar({"windows", std::to_string(frame)}).json())
    if (w["class"] == "ProbeWindow") client = w["hwnd"];
  ASSERT_NE(client, 0u);
  ASSERT_EQ(d.velmar({"activate", std::to_string(frame)}).exitCode, 0);
  // The expected text changes with each key, "keys 1" to "keys 3", so a picture left over from the
  // round before cannot pass. Looking just once per key, without waitUntil, is what tests the
  // command's return.
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(d.velmar({"key", "x"}).exitCode, 0);
    std::string text = "keys " + std::to_string(i);
    bool shown = false;
    nlohmann::json drawn = d.velmar({"draws", std::to_string(client)}).json();
    // Not each drawing operation carries text; value() supplies an empty string for those that do
    // not, which never equals the text looked for.
    for (const auto& op : drawn["ops"]) shown = shown || op.value("text", "") == text;
    ASSERT_TRUE(shown) << "after key " << i << " the window does not show \"" << text << "\" yet";
  }
}

TEST(CommandContract, ADesktopKilledIsReportedNotRestartedByQueries) {
  Desktop d;
  // Kept from before the kill, because the log is later searched for the number of the desktop
  // that died, not of the one that replaces it.
  int pid = d.velmar({"status"}).json()["pid"];
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // kill returns once the signal is sent, not once the process is gone, so the end is waited for.
  // Without this the query below might still reach the dying desktop.
  ASSERT_TRUE(d.waitUntil([&] { return d.velmar({"status"}).exitCode == 1; }));

  auto query = d.velmar({"windows"});
  EXPECT_EQ(query.exitCode, 1);
  EXPECT_EQ(query.err, std::string("velmar: ") + kNotRunning + "\n");
  EXPECT_EQ(d.velmar({"status"}).exitCode, 1) << "the query started a desktop";

  // The earlier crash is a notice on standard error, not a failure: `up` still exits 0 with a new
  // desktop running.
  auto up = d.velmar({"up"});
  EXPECT_EQ(up.exitCode, 0) << up.err;
  EXPECT_TRUE(contains(up.err, "the previous desktop ended abnormally")) << up.err;
  std::ifstream log(d.prefix() / "run" / "desktop.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_TRUE(contains(text.str(), "(pid " + std::to_string(pid) + ") ended abnormally")) << text.str();

  // A desktop shut down in order is no abnormal end.
  ASSERT_EQ(d.velmar({"down"}).exitCode, 0);
  auto again = d.velmar({"up"});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_FALSE(contains(again.err, "abnormally")) << again.err;
}

}  // namespace
}  // namespace scenario
