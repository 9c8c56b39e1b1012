// `zorvbind explain`: what a key does now and why, told from the hook's own
// decision on the running desktop, and the last keys the hook decided on.
#include <cstdio>
#include <sys/wait.h>

#include "HotKeySupport.h"

namespace {

using namespace hotkey;

// Result of one command-line run. exitCode keeps -1 when the pipe could not be opened or the tool
// ended by a signal, so a check against 0 or 1 fails in both cases.
struct ToolRun {
  int exitCode = -1;
  std::string out;
  // Parses on each call and throws when the output is not JSON, so callers check exitCode first.
  json data() const { return json::parse(out); }
};

// Wraps an argument in single quotes for the shell. A quote inside closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'. An empty argument becomes '' and still
// counts as an argument.
std::string shellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the build's own zorvbind through the shell and collects its standard output. Every argument
// is quoted, so a title such as Mail - Outbox arrives as one argument.
ToolRun zorvbind(const std::vector<std::string>& args) {
  std::string command = shellQuoted((scenario::Desktop::binDir() / "zorvbind").string());
  for (const std::string& a : args) command += " " + shellQuoted(a);
  ToolRun r;
  // The redirection is added after the quoting, so that the shell acts on it. Error text is
  // dropped and cannot mix with the JSON in out.
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  // Reads to the end before pclose: a tool with more output than the pipe holds would otherwise
  // block or be cut off.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
  int status = pclose(pipe);
  // pclose gives a wait status, not an exit code; the code is valid only after a normal exit.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Puts the subcommand first and --json last around the caller's arguments. A failed run is
// recorded as a test failure and gives an empty object, so that data() does not throw on output
// that is no JSON.
json explain(std::vector<std::string> args) {
  args.insert(args.begin(), "explain");
  args.push_back("--json");
  ToolRun r = zorvbind(args);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return r.exitCode == 0 ? r.data() : json::object();
}

// The windows compared with a stored title, in order, with whether they matched.
std::vector<std::pair<std::string, bool>> compared(const json& attempt) {
  // The order is kept because callers read back() as the window at which the comparing stopped.
  std::vector<std::pair<std::string, bool>> out;
  for (const json& c : attempt["compared"]) out.emplace_back(c["window"], c["match"]);
  return out;
}

// One desktop with a binding for each outcome the tests ask about. GoogleTest makes a new fixture
// object for each test, so keys pressed or a lock made in one test do not reach the next.
class Explain : public testing::Test {
 protected:
  void SetUp() override {
    // The numbers are offset from each other: action 15 uses session 3, 17 uses 5, so the action
    // is the session index plus 12. The flags count from one: --sessflag 4 belongs to --sess 3,
    // and --exacflag 7 to --sess 6.
    d_.startHost({"--bind", "ctrl-f5=15", "--sess", "3=Mail", "--sessflag", "4=1",  // partial, maximized
                  "--bind", "ctrl-f7=17", "--sess", "5=CALENDAR",                    // no such window
                  "--bind", "ctrl-f8=18", "--sess", "6=MAIL", "--exacflag", "7=1",   // exact
                  "--bind", "ctrl-f9=19", "--sess", "7=HIDDEN",                      // first match invisible
                  "--bind", "ctrl-f6=2", "--ring", "0=CLOCK", "--ring", "1=MAIL", "--ring", "2=EDITOR", "--skip", "1",
                  "--bind", "ctrl-f10=10"});
    // The order of the starts matters: Hidden one has to come before Hidden two to be the first
    // match for HIDDEN. The editor is activated last, which makes it the program with the focus
    // and puts the ring's active window in slot 2.
    mail_ = d_.startSample("Mail - Inbox");
    d_.startSample("Clock", {"--state", "minimized"});
    d_.startSample("Hidden one", {"--invisible"});
    d_.startSample("Hidden two");
    editor_ = d_.startSample("Editor - notes.txt");
    d_.activate(editor_);
  }

  HookDesk d_;
  std::uint32_t mail_ = 0, editor_ = 0;
};

// Each case runs explain for one key and compares the common fields, then its own extra checks. No
// key is pressed, so all cases can share one desktop; the checks after the loop prove that the
// desktop stayed as it was.
TEST_F(Explain, ATableOfKeysAndWhatTheyDoNow) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool bound;
    const char* result;  // nullptr: no action decided
    const char* window;  // the window switched to, or the first match refused; nullptr for none
    bool passesThrough;
    // Extra checks for this case; may be nullptr, which the loop tests before the call.
    std::function<void(const json&)> more;
  };
  const Case cases[] = {
      {"bound and matched, partial", {"ctrl-f5"}, true, "switched", "Mail - Inbox", false,
       [](const json& e) {
         // The host was given "Mail".
         EXPECT_EQ(e["session"]["title"], "MAIL") << "the stored title in its normal form";
         EXPECT_EQ(e["session"]["exact"], false);
         EXPECT_EQ(e["session"]["maximize"], true);
         // In switch-list order up to the first match, and no further.
         auto c = compared(e["session"]["attempt"]);
         // back() on an empty vector is undefined, so this has to stop the lambda first. ASSERT
         // leaves only the lambda; the loop goes on with the next case.
         ASSERT_GE(c.size(), 1u);
         EXPECT_EQ(c.back(), std::make_pair(std::string("Mail - Inbox"), true));
         for (std::size_t i = 0; i + 1 < c.size(); i++) EXPECT_FALSE(c[i].second) << c[i].first;
         EXPECT_EQ(e["swallowed"], true);
         EXPECT_EQ(e["reaches"], "hook");
       }},
      {"bound and passed through", {"ctrl-f7"}, true, "noMatch", nullptr, true,
       [](const json& e) {
         auto c = compared(e["session"]["attempt"]);
         // Without a match the search has to run through the whole list, so each window must
         // appear with false.
         for (const char* w : {"Mail - Inbox", "Clock", "Hidden one", "Hidden two", "Editor - notes.txt"})
           EXPECT_NE(std::find(c.begin(), c.end(), std::make_pair(std::string(w), false)), c.end()) << w;
         EXPECT_NE(e["verdict"].get<std::string>().find("passes through to the program with the focus (\"Editor - notes.txt\")"),
                   std::string::npos) << e["verdict"];
       }},
      {"exact: no window has the whole title", {"ctrl-f8"}, true, "noMatch", nullptr, true,
       [](const json& e) {
         EXPECT_EQ(e["session"]["exact"], true);
         auto c = compared(e["session"]["attempt"]);
         EXPECT_NE(std::find(c.begin(), c.end(), std::make_pair(std::string("Mail - Inbox"), false)), c.end());
       }},
      {"exact, for a window not there yet", {"ctrl-f8", "--title", "mail"}, true, "switched", "mail", false,
       [](const json& e) {
         // --title asks as if a window with this title were also open.
         EXPECT_EQ(e["askTitle"], "mail");
         // Mail - Inbox is compared earlier and fails the exact test; the added window ends the
         // search. "mail" equals the stored "MAIL", so exact means the whole title and not the
         // same case.
         EXPECT_EQ(compared(e["session"]["attempt"]).back(), std::make_pair(std::string("mail"), true));
       }},
      {"partial, for a window not there yet, behind an earlier match", {"ctrl-f5", "--title", "Mail - Outbox"}, true,
       "switched", "Mail - Inbox", false, nullptr},
      {"the first match is invisible", {"ctrl-f9"}, true, "invisible", "Hidden one", true,
       [](const json& e) { EXPECT_EQ(compared(e["session"]["attempt"]).back().first, "Hidden one"); }},
      {"ring: a minimized window is skipped", {"ctrl-f6"}, true, "switched", "Mail - Inbox", false,
       [](const json& e) {
         const json& ring = e["ring"];
         EXPECT_EQ(ring["skipMinimized"], true);
         // Slots 0 to 2 are filled, so the end is one past the last of them.
         EXPECT_EQ(ring["end"], 3);
         const json& forward = ring["forward"];
         EXPECT_EQ(forward["active"], "Editor - notes.txt");
         EXPECT_EQ(forward["activeSlot"], 2);
         // Forward from slot 2 would be slot 3, which is the end, so the search wraps to 0. Clock
         // in slot 0 is minimized and skipped, which leaves slot 1, Mail.
         EXPECT_EQ(forward["start"], 0) << "slot 3 is empty: the ring starts again";
         EXPECT_EQ(forward["skippedMinimized"], json::array({0}));
         EXPECT_EQ(forward["attempts"][0]["window"], "Clock");
         EXPECT_EQ(forward["slot"], 1);
         EXPECT_EQ(forward["window"], "Mail - Inbox");
         const json& backward = ring["backward"];
         // Backward from slot 2 is slot 1 at once, so Clock is not reached and nothing is skipped.
         EXPECT_EQ(backward["start"], 1);
         EXPECT_EQ(backward["skippedMinimized"], json::array());
         EXPECT_EQ(backward["slot"], 1);
       }},
      {"not bound", {"ctrl-f11"}, false, nullptr, nullptr, true,
       [](const json& e) {
         EXPECT_TRUE(e["action"].is_null());
         // rfind with position 0 can match only at the start, so this tests the beginning of the
         // verdict.
         EXPECT_EQ(e["verdict"].get<std::string>().rfind("not bound: the key goes to the program with the focus", 0), 0u)
             << e["verdict"];
       }},
      {"no key of the key table", {"alt-shift-a"}, false, nullptr, nullptr, true,
       [](const json& e) {
         EXPECT_EQ(e["key"]["passedWithoutBinding"], "noEntry");
         // The high byte is the scan code of A, 0x1E, and the low byte holds the modifiers, as in
         // 0x3F02 for ctrl-f5.
         EXPECT_EQ(e["key"]["keyCode"], 0x1E05);
       }},
      {"a modifier by itself", {"ctrl"}, false, nullptr, nullptr, true,
       [](const json& e) { EXPECT_EQ(e["key"]["passedWithoutBinding"], "loneModifier"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json e = explain(c.args);
    EXPECT_EQ(e["hook"]["installed"], true);
    EXPECT_EQ(e["locked"], false);
    EXPECT_EQ(e["bound"], c.bound);
    // A null pointer cannot be compared as a string, so "no result" needs its own branch; the same
    // holds for the window below.
    if (c.result)
      EXPECT_EQ(e["result"], c.result);
    else
      EXPECT_TRUE(e["result"].is_null()) << e["result"];
    if (c.window)
      EXPECT_EQ(e["window"], c.window);
    else
      EXPECT_TRUE(e["window"].is_null()) << e["window"];
    EXPECT_EQ(e["passesThrough"], c.passesThrough);
    if (c.more) c.more(e);
  }

  // Asking moved, posted to and switched to nothing.
  EXPECT_TRUE(d_.is(editor_, "active"));
  // ctrl-f5 pressed for real would have maximized Mail.
  EXPECT_FALSE(d_.is(mail_, "maximized"));
  EXPECT_EQ(d_.messagesReceived(editor_), 0);
}

// Compares the plain text with fixed lines and with the verdict of a JSON run. The two runs agree
// only while the desktop does not change between them.
TEST_F(Explain, TheTextTellsTheSameAsTheData) {
  json e = explain({"ctrl-f5"});
  ToolRun text = zorvbind({"explain", "ctrl-f5"});
  ASSERT_EQ(text.exitCode, 0);
  // The text counts sessions from one, so --sess 3 is definition 4. The last line stops before the
  // process number, which differs from run to run.
  for (std::string line : {std::string("Key \"ctrl-f5\": scan code 0x3F with Ctrl, key code 0x3F02, entry 145 of the key table."),
                           std::string("Bound to action 15, session definition 4: switch to the window titled \"MAIL\", maximized."),
                           std::string("contains \"Mail - Inbox\""),
                           "Now: " + e["verdict"].get<std::string>() + ".",
                           std::string("Desktop: not locked. ZORVANK's hook: installed by process ")})
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;

  // Slot 0 of the ring is entry 1 in the text.
  ToolRun ring = zorvbind({"explain", "ctrl-f6"});
  EXPECT_NE(ring.out.find("entry 1 \"CLOCK\", partial, minimized windows skipped: the first match, \"Clock\", is minimized "
                          "or hidden: skipped"),
            std::string::npos)
      << ring.out;
}

TEST_F(Explain, WhileLockedTheKeyGoesToTheLockScreen) {
  d_.key({"ctrl-f10"});
  // The lock comes some time after the key, so wait for it before asking; otherwise explain could
  // still see an open desktop.
  ASSERT_TRUE(d_.desk().waitUntil([&] { return d_.desk().velmar({"status"}).json()["locked"] == true; }));
  json e = explain({"ctrl-f5"});
  EXPECT_EQ(e["locked"], true);
  EXPECT_EQ(e["reaches"], "lock screen");
  // While locked the key does not get to the hook, so it is neither passed through nor swallowed.
  EXPECT_EQ(e["passesThrough"], false);
  EXPECT_EQ(e["swallowed"], false);
  EXPECT_EQ(e["result"], "switched") << "what it does once unlocked";
  EXPECT_EQ(e["verdict"].get<std::string>().rfind("the desktop is locked", 0), 0u) << e["verdict"];
}

TEST_F(Explain, TheLastKeysOfSeveralPrograms) {
  d_.key({"ctrl-f7"});  // passes through to the editor
  // Wait for the release of F7 (0x41) before the focus moves, so that this key is decided in the
  // editor and the next one in Mail.
  ASSERT_TRUE(d_.waitKeyUp(editor_, 0x41));
  d_.activate(mail_);
  d_.key({"ctrl-f7"});
  ASSERT_TRUE(d_.waitKeyUp(mail_, 0x41));
  d_.activate(editor_);
  d_.key({"ctrl-f5", "ctrl-f11"});  // switches to Mail; then an unbound key, no decision
  ASSERT_TRUE(d_.waitFor(mail_, "active"));

  ToolRun r = zorvbind({"explain", "--last", "--json"});
  ASSERT_EQ(r.exitCode, 0);
  json last = r.data();
  // Two ctrl-f7 and one ctrl-f5; the unbound ctrl-f11 leaves no entry.
  ASSERT_EQ(last.size(), 3u) << last;
  std::uint32_t editorPid = d_.window(editor_)["pid"], mailPid = d_.window(mail_)["pid"];
  // The process is the one that had the focus when the key was pressed. The last entry therefore
  // names the editor, although ctrl-f5 switched to Mail.
  const std::uint32_t pids[] = {editorPid, mailPid, editorPid};
  const char* keys[] = {"ctrl-f7", "ctrl-f7", "ctrl-f5"};
  const char* results[] = {"noMatch", "noMatch", "switched"};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(last[i]["number"], i + 1);
    EXPECT_EQ(last[i]["pid"], pids[i]);
    EXPECT_EQ(last[i]["program"], "SAMPLE.EXE");
    EXPECT_EQ(last[i]["key"], keys[i]);
    EXPECT_EQ(last[i]["result"], results[i]);
    // The two ctrl-f7 found no CALENDAR window and passed; ctrl-f5 was swallowed.
    EXPECT_EQ(last[i]["passedThrough"], i < 2);
  }
  EXPECT_EQ(last[0]["title"], "CALENDAR");
  EXPECT_EQ(last[2]["window"], "Mail - Inbox");

  ToolRun text = zorvbind({"explain", "--last"});
  EXPECT_NE(text.out.find("no window title contains \"CALENDAR\"; passed through"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("switched to \"Mail - Inbox\""), std::string::npos) << text.out;
}

TEST(ExplainWithoutHook, TheKeyGoesToTheProgramAndNothingStartsADesktop) {
  // No hook host is started here, so the binding reported below comes from the initial set.
  scenario::Desktop d;
  json e = explain({"shift-ctrl-0"});
  EXPECT_EQ(e["hook"]["installed"], false);
  EXPECT_EQ(e["bound"], true) << "the initial binding";
  EXPECT_EQ(e["passesThrough"], true);
  EXPECT_NE(e["verdict"].get<std::string>().find("ZORVANK's hook is not installed"), std::string::npos) << e["verdict"];

  // With no desktop running, explain says so and starts none.
  auto elsewhere = d.prefix() / "other";
  // The tool inherits this variable and looks for its desktop under a prefix where none runs.
  setenv("VELMAR_PREFIX", elsewhere.c_str(), 1);
  ToolRun r = zorvbind({"explain", "ctrl-f5"});
  EXPECT_EQ(r.exitCode, 1);
  // Still 1 after explain has run: it did not start a desktop there.
  EXPECT_EQ(d.velmar({"status"}).exitCode, 1);
  // The variable belongs to the whole process, so put it back before d is destroyed and other
  // tests run.
  setenv("VELMAR_PREFIX", d.prefix().c_str(), 1);
}

}  // namespace
