// The resource compiler on scripts written to a scratch folder: what a good
// script becomes, and where a bad one is reported.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "rc/Compiler.h"
#include "velmar/gpi.h"
#include "velmar/win.h"

namespace fs = std::filesystem;
using namespace velmar;

namespace {

// Gives a test its own folder, so scripts can include files by bare name and parallel test runs
// don't overwrite each other's files. The folder lives as long as the object, so compile while it
// is in scope.
class Scratch {
 public:
  Scratch() {
    // The process id separates test programs running at once; the counter separates the Scratch
    // objects within one program.
    dir_ = fs::temp_directory_path() / ("velmar-rc-test-" + std::to_string(getpid()) + "-" + std::to_string(next_++));
    fs::create_directories(dir_);
  }
  ~Scratch() {
    std::error_code ec;
    // The error_code overload reports a failed removal instead of throwing, because an exception
    // leaving a destructor would end the whole test program.
    fs::remove_all(dir_, ec);
  }
  std::string write(const std::string& name, const std::string& text) const {
    fs::path p = dir_ / name;
    // Lets a name carry a folder, as "pics/LAMP.TXI" does.
    fs::create_directories(p.parent_path());
    // Binary mode writes the bytes as given, which RAW.BIN depends on. The temporary stream closes
    // at the end of this statement, so the file is complete before the compiler opens it.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  // Only builds the name and doesn't create the file; BadScripts uses it to predict the file named
  // in a message.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  static inline int next_ = 0;
  fs::path dir_;
};

// Taken from the path the compiler was given for this source. If that path is relative, the
// headers are found only when the tests run from the folder it is relative to.
std::string sourceDir() { return fs::path(__FILE__).parent_path().string(); }

// The options the build gives every script: the desktop's headers, win.h first.
rc::Options buildOptions() {
  rc::Options o;
  o.includeDirs.push_back(sourceDir() + "/../include");
  // Found through the include folder above. It supplies names such as VK_F11 and MIS_TEXT, which
  // the test scripts use without including anything.
  o.preincludes.push_back("velmar/win.h");
  return o;
}

using Table = std::map<std::pair<std::uint32_t, std::uint32_t>, resfmt::Bytes>;

// Indexes the resources by type and id. A failed compile is recorded with EXPECT, since ASSERT
// can't be used in a function that returns a value, and the table comes back empty. The caller's
// lookups with [] then yield empty bytes instead of crashing.
Table compileOk(const std::string& script, const rc::Options& options = buildOptions()) {
  auto result = rc::compileScript(script, options);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
  Table table;
  if (result.ok())
    for (auto& r : result->resources) table[{r.type, r.id}] = r.data;
  return table;
}

std::string text(const resfmt::Bytes& b) { return std::string(b.begin(), b.end()); }

// Three pixels wide and two high, with only the last pixel of the top row transparent. That single
// pixel lets the icon test see the row order, and makes the picture unusable as a BITMAP.
const char* kLamp =
    "image 3 2 4\n"
    "colour . transparent\n"
    "colour g 00ff00\n"
    "colour y ffff00\n"
    "rows\n"
    "gy.\n"
    "yyg\n"
    "end\n";

TEST(ResourceCompiler, GoodScriptBuildsEveryKindOfResource) {
  Scratch s;
  // A header is read more leniently than a script. IDM_BASE must evaluate to 303 - 3 = 300, the
  // macro with parameters and the cast must do no harm while unused, and the commented-out define
  // must not replace 303.
  s.write("IDS.H",
          "#pragma once\n#include \"velmar.h\"  // not found: skipped\n"
          "#define IDM_HIDE 303\n#define IDM_BASE (IDM_HIDE - 3)\n"
          "#define MAKEWORD(a, b) ((a) | ((b) << 8))\n#define HCAST ((HWND)1)\n"
          "/* #define IDM_HIDE 999 inside a comment */\n");
  s.write("MORE.RC", "STRINGTABLE { 7, \"from the included script\" }\n");
  s.write("pics/LAMP.TXI", kLamp);
  // The explicit length keeps the zero byte, where a plain C string would end.
  s.write("RAW.BIN", std::string("\x01\x00\xff", 3));
  // A raw literal, so escapes such as \x10 and \t reach the resource compiler as written and its
  // own lexer has to decode them.
  std::string script = s.write("TEST.RC", R"(// a test module
#include "IDS.H"
#include "MORE.RC"
#define IDS_TAB 5
STRINGTABLE
BEGIN
  1, "Zorvank/2"
  2 "Toggle Sessions-\x10"        /* comma optional */
  3, "a" "b"  "\"c\"\\"           // adjacent strings join
  IDS_TAB, "one\ttwo"
  6000 + 1, "ctrl-'"
END
MESSAGETABLE { 9, "a message" }
MENU IDM_BASE
{
  SUBMENU "~Actions", 302 { MENUITEM "~Hide\tAlt+F11", IDM_HIDE }
  SUBMENU "~Help", 308
  {
    MENUITEM "Help ~index", 0x8013, HELP
    MENUITEM SEPARATOR
    MENUITEM "~Checked", 311, MIS_TEXT, MIA_CHECKED | MIA_DISABLED
    MENUITEM "~Off", 312, DISABLED
  }
}
ACCELTABLE 300
{
  VK_F11, IDM_HIDE, VIRTUALKEY, ALT
  "q", 304, CONTROL
  0x3F, 305, SCANCODE, SHIFT
  "x", 306, AF_CHAR | AF_SHIFT, CONTROL
}
HELPTABLE 301 { HELPITEM 301, 502, 501  HELPITEM 413, 413, 310 }
HELPSUBTABLE 502 { HELPSUBITEM 302, 302  HELPSUBITEM 0x8014, 503 }
ICON 301 "pics/LAMP.TXI"
RESOURCE RT_RCDATA, 12 "RAW.BIN"
)");
  Table t = compileOk(script);

  EXPECT_EQ(text(t[{RT_STRING, 1}]), "Zorvank/2");
  EXPECT_EQ(text(t[{RT_STRING, 2}]), "Toggle Sessions-\x10");
  EXPECT_EQ(text(t[{RT_STRING, 3}]), "ab\"c\"\\");
  EXPECT_EQ(text(t[{RT_STRING, 5}]), "one\ttwo");
  // The id is the constant expression 6000 + 1 from the script.
  EXPECT_EQ(text(t[{RT_STRING, 6001}]), "ctrl-'");
  EXPECT_EQ(text(t[{RT_STRING, 7}]), "from the included script");
  EXPECT_EQ(text(t[{RT_MESSAGE, 9}]), "a message");

  // The script names this menu IDM_BASE, so finding it under 300 also proves that the header's
  // expression was evaluated.
  auto menu = resfmt::decodeMenu(t[{RT_MENU, 300}]);
  ASSERT_TRUE(menu);
  // The size checks use ASSERT because the lines after them index into the vector.
  ASSERT_EQ(menu->size(), 2u);
  EXPECT_EQ((*menu)[0].text, "~Actions");
  // MIS_SUBMENU is added by the SUBMENU keyword; the script gives no style here.
  EXPECT_EQ((*menu)[0].style, MIS_TEXT | MIS_SUBMENU);
  ASSERT_EQ((*menu)[0].submenu.size(), 1u);
  EXPECT_EQ((*menu)[0].submenu[0].text, "~Hide\tAlt+F11");
  EXPECT_EQ((*menu)[0].submenu[0].id, 303);
  const auto& help = (*menu)[1].submenu;
  ASSERT_EQ(help.size(), 4u);
  // The short keywords go to different fields: HELP is added to the style, while DISABLED on the
  // last item ends up in the attribute.
  EXPECT_EQ(help[0].style, MIS_TEXT | MIS_HELP);
  EXPECT_EQ(help[0].id, 0x8013);
  EXPECT_EQ(help[1].style, MIS_SEPARATOR);
  EXPECT_EQ(help[2].attribute, MIA_CHECKED | MIA_DISABLED);
  EXPECT_EQ(help[3].attribute, MIA_DISABLED);

  auto accel = resfmt::decodeAccelTable(t[{RT_ACCELTABLE, 300}]);
  ASSERT_TRUE(accel);
  ASSERT_EQ(accel->size(), 4u);
  EXPECT_EQ((*accel)[0].fs, AF_VIRTUALKEY | AF_ALT);
  EXPECT_EQ((*accel)[0].key, VK_F11);
  EXPECT_EQ((*accel)[0].cmd, 303);
  // A quoted key counts as AF_CHAR when the entry names no kind. A numeric key has no such
  // default, as the AccelNumberWithoutKind case shows.
  EXPECT_EQ((*accel)[1].fs, AF_CHAR | AF_CONTROL);
  EXPECT_EQ((*accel)[1].key, 'q');
  EXPECT_EQ((*accel)[2].fs, AF_SCANCODE | AF_SHIFT);
  EXPECT_EQ((*accel)[2].key, 0x3F);
  // AF_ constants and keywords may be mixed in one entry, and their flags are combined.
  EXPECT_EQ((*accel)[3].fs, AF_CHAR | AF_SHIFT | AF_CONTROL);

  // The help manager's word layout, byte for byte.
  resfmt::Bytes helpTable = {0x2D, 0x01, 0xF6, 0x01, 0xFF, 0xFF, 0xF5, 0x01,
                             0x9D, 0x01, 0x9D, 0x01, 0xFF, 0xFF, 0x36, 0x01, 0x00, 0x00};
  // Words are stored low byte first: window 301 is 0x012D, so 2D 01. Each item takes four words,
  // window, subtable, 0xFFFF and extended panel, and a zero word ends the table.
  EXPECT_EQ((t[{RT_HELPTABLE, 301}]), helpTable);
  // After the leading word 2 come pairs of item and panel, such as 302 and 302 as 2E 01 2E 01, and
  // then a zero word.
  resfmt::Bytes subtable = {0x02, 0x00, 0x2E, 0x01, 0x2E, 0x01, 0x14, 0x80, 0xF7, 0x01, 0x00, 0x00};
  EXPECT_EQ((t[{RT_HELPSUBTABLE, 502}]), subtable);

  // ICON resources are stored under RT_POINTER, which is why an ICON and a POINTER can't share an
  // id.
  auto icon = resfmt::decodeImages(t[{RT_POINTER, 301}]);
  ASSERT_TRUE(icon);
  EXPECT_EQ((*icon)[0].cx, 3);
  // Rows are stored from the bottom up. The lower row "yyg" gives 0, 0, 0 and comes first; the
  // upper row "gy." gives 0, 0, 1.
  EXPECT_EQ((*icon)[0].mask, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 1}));

  EXPECT_EQ((t[{RT_RCDATA, 12}]), (resfmt::Bytes{0x01, 0x00, 0xFF}));
}

TEST(ResourceCompiler, DialogTemplateKeepsFrameControlsTheirOrderAndFonts) {
  Scratch s;
  std::string script = s.write("DLG.RC",
                               "DLGTEMPLATE 413 {\n"
                               "  DIALOG \"Zorvank/2\", 413, 28, 16, 365, 188, WS_VISIBLE | WS_SAVEBITS, FCF_TITLEBAR | FCF_SYSMENU\n"
                               "    PRESPARAMS PP_FONTNAMESIZE, \"8.Helv\"\n"
                               "  {\n"
                               "    CONTROL \"\", 401, 64, 112, 237, 73, WC_STATIC, SS_FGNDFRAME | WS_GROUP\n"
                               "    CTEXT \"Zorvank/2\", -1, 0, 78, 365, 16\n"
                               "      PRESPARAMS PP_FONTNAMESIZE, \"18.Helv\"\n"
                               "    ICON 301, 301, 172, 94, 21, 16\n"
                               "    DEFPUSHBUTTON \"  ~OK\", DID_OK, 163, 2, 40, 13, WS_GROUP\n"
                               "    CONTROL \"x\", 7, -5, 0, 1, 1, \"MyClass\", 0\n"
                               "  }\n"
                               "}\n");
  // The options are extended in a lambda called on the spot, so gpi.h is read after win.h for this
  // script alone.
  Table t = compileOk(script, [] {
    rc::Options o = buildOptions();
    o.preincludes.push_back("velmar/gpi.h");
    return o;
  }());
  // Checked with count because the [] below would quietly insert an empty entry for a missing
  // dialog.
  ASSERT_EQ(t.count({RT_DIALOG, 413}), 1u);
  auto d = resfmt::decodeDialog(t[{RT_DIALOG, 413}]);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->frame.text, "Zorvank/2");
  EXPECT_EQ(d->frame.id, 413);
  EXPECT_EQ(d->frame.cx, 365);
  // PRESPARAMS belongs to the statement just before it: here the DIALOG line, further down the
  // CTEXT.
  EXPECT_EQ(d->frame.font, "8.Helv");
  EXPECT_EQ(d->frame.style, WS_VISIBLE | WS_SAVEBITS);
  EXPECT_EQ(d->frameFlags, FCF_TITLEBAR | FCF_SYSMENU);
  ASSERT_EQ(d->controls.size(), 5u);
  // A predefined class is kept as '#' and its number, WC_STATIC as "#5"; a class given as a string
  // keeps its name, as the last control shows.
  EXPECT_EQ(d->controls[0].cls, "#5");
  // CONTROL takes its style exactly as written. The short forms below, such as CTEXT, add their
  // own bits, WS_VISIBLE among them.
  EXPECT_EQ(d->controls[0].style, static_cast<std::uint32_t>(SS_FGNDFRAME | WS_GROUP));
  // The script's -1 is held as a 16-bit id.
  EXPECT_EQ(d->controls[1].id, 0xFFFF);
  EXPECT_EQ(d->controls[1].style, static_cast<std::uint32_t>(SS_TEXT | DT_CENTER | WS_VISIBLE));
  EXPECT_EQ(d->controls[1].font, "18.Helv");
  // The icon's number becomes text in the same '#' form.
  EXPECT_EQ(d->controls[2].text, "#301");
  EXPECT_EQ(d->controls[2].style, static_cast<std::uint32_t>(SS_ICON | WS_VISIBLE));
  EXPECT_EQ(d->controls[3].cls, "#3");
  EXPECT_EQ(d->controls[3].text, "  ~OK");
  // WS_GROUP from the script is added to the bits DEFPUSHBUTTON implies; it doesn't replace them.
  EXPECT_EQ(d->controls[3].style, static_cast<std::uint32_t>(BS_DEFAULT | WS_TABSTOP | WS_VISIBLE | WS_GROUP));
  EXPECT_EQ(d->controls[4].cls, "MyClass");
  // Positions may be negative, but sizes may not, as the DialogNegativeSize case checks.
  EXPECT_EQ(d->controls[4].x, -5);
  // A damaged template is refused rather than half read.
  resfmt::Bytes cut = t[{RT_DIALOG, 413}];
  cut.resize(cut.size() - 3);
  EXPECT_FALSE(resfmt::decodeDialog(cut));
}

TEST(ResourceCompiler, ListsEveryFileItReadAsDependencies) {
  Scratch s;
  s.write("A.H", "#define X 1\n#include \"B.H\"\n");
  s.write("B.H", "#define Y 2\n");
  s.write("INNER.RC", "BITMAP 2 \"P.TXI\"\n");
  s.write("P.TXI", "image 1 1 1\ncolour a 000000\nrows\na\nend\n");
  std::string script = s.write("M.RC", "#include \"A.H\"\n#include \"INNER.RC\"\nSTRINGTABLE { X, \"x\" Y, \"y\" }\n");
  // With no options there are no preincluded headers to appear in the list, and the files must be
  // found in the script's own folder.
  auto result = rc::compileScript(script, {});
  ASSERT_TRUE(result.ok()) << result.error().message;
  std::vector<std::string> names;
  // Only file names are compared, as the scratch folder differs on every run.
  for (const auto& d : result->dependencies) names.push_back(fs::path(d).filename().string());
  // Files are listed in the order they are reached, nested ones straight after the file naming
  // them: B.H follows A.H, and P.TXI follows INNER.RC.
  EXPECT_EQ(names, (std::vector<std::string>{"M.RC", "A.H", "B.H", "INNER.RC", "P.TXI"}));
}

struct BadScript {
  // Becomes part of the test's name, so it must be unique in the suite and hold only letters,
  // digits and underscores.
  const char* name;
  std::string script;
  int line;
  const char* message;  // a part of the message
};

class BadScripts : public ::testing::TestWithParam<BadScript> {};

TEST_P(BadScripts, FailWithTheFileAndLineOfTheFault) {
  const BadScript& c = GetParam();
  Scratch s;
  // Contains a transparent colour, so an ICON or POINTER accepts it and a BITMAP must refuse it.
  s.write("BITMAP.TXI", kLamp);
  s.write("BROKEN.TXI", "image 2 2 4\ncolour a 000000\nrows\naa\nab\nend\n");
  s.write("INNER.RC", "STRINGTABLE {\n  1, \"ok\"\n  2, oops\n}\n");
  s.write("CAST.H", "#define HCAST ((HWND)1)\n");
  std::string script = s.write("BAD.RC", c.script);
  auto result = rc::compileScript(script, buildOptions());
  ASSERT_FALSE(result.ok());
  const std::string& m = result.error().message;
  std::string file = c.line < 0 ? s.path("INNER.RC") : script;
  int line = c.line < 0 ? -c.line : c.line;
  // rfind with position 0 tests for a prefix, so the message must begin with the location, such as
  // "BAD.RC:2: error: " after its folder.
  EXPECT_EQ(m.rfind(file + ":" + std::to_string(line) + ": error: ", 0), 0u) << m;
  EXPECT_NE(m.find(c.message), std::string::npos) << m;
}

// A negative line is a line of INNER.RC, which the script includes.
INSTANTIATE_TEST_SUITE_P(
    Compiler, BadScripts,
    ::testing::Values(
        BadScript{"UnknownStatement", "\nDIALOG 5 {}\n", 2, "unknown statement 'DIALOG'"},
        BadScript{"UnclosedBlock", "MENU 1\n{\n  MENUITEM \"a\", 2\n", 4, "block opened at line 2 not closed"},
        BadScript{"DuplicateString", "STRINGTABLE {\n 1, \"a\"\n 1, \"b\"\n}\n", 3, "defined twice (first at "},
        BadScript{"StringNotClosed", "STRINGTABLE {\n 1, \"abc\n}\n", 2, "string not closed"},
        BadScript{"UnknownEscape", "STRINGTABLE { 1, \"a\\q\" }\n", 1, "unknown escape \\q"},
        BadScript{"UnknownName", "STRINGTABLE {\n IDS_NOTHING, \"a\"\n}\n", 2, "unknown name 'IDS_NOTHING'"},
        BadScript{"IdAboveAWord", "STRINGTABLE { 70000, \"a\" }\n", 1, "outside 1 to 65535"},
        BadScript{"IdZero", "\n\nMENU 0 { }\n", 3, "outside 1 to 65535"},
        BadScript{"CastIsNotANumber", "#include \"CAST.H\"\nSTRINGTABLE { HCAST, \"a\" }\n", 2,
                  "'HCAST' (defined at "},
        BadScript{"DefineCycle", "#define A (B + 1)\n#define B A\nSTRINGTABLE { A, \"a\" }\n", 3, "is not a number"},
        BadScript{"DefineWithParameters", "#define F(x) x\n", 1, "with parameters"},
        BadScript{"UnknownDirective", "\n#ifdef X\n", 2, "unknown directive #ifdef"},
        BadScript{"MissingInclude", "#include \"NOWHERE.H\"\n", 1, "cannot find include file NOWHERE.H"},
        BadScript{"FaultInIncludedScript", "// first\n#include \"INNER.RC\"\n", -3, "expected a string"},
        BadScript{"MenuItemWithoutId", "MENU 1 {\n  MENUITEM \"a\"\n}\n", 3, "expected ','"},
        BadScript{"MenuIdTwice", "MENU 1 {\n MENUITEM \"a\", 5\n MENUITEM \"b\", 5\n}\n", 3, "used twice"},
        BadScript{"MenuIdTwiceAcrossSubmenus", "MENU 1 {\n SUBMENU \"a\", 5 {\n  MENUITEM \"b\", 5\n }\n}\n", 3,
                  "used twice"},
        BadScript{"AccelNumberWithoutKind", "ACCELTABLE 1 {\n  VK_F11, 303, ALT\n}\n", 2,
                  "CHAR, a VIRTUALKEY or a SCANCODE"},
        BadScript{"AccelCharAsVirtualKey", "ACCELTABLE 1 {\n \"a\", 3, VIRTUALKEY\n}\n", 2, "must be a CHAR"},
        BadScript{"AccelTwoKinds", "ACCELTABLE 1 { VK_F1, 3, VIRTUALKEY, SCANCODE }\n", 1, "one of CHAR"},
        BadScript{"AccelKeyTwice", "ACCELTABLE 1 {\n \"a\", 3\n \"a\", 4\n}\n", 3, "listed twice"},
        BadScript{"HelpSubitemZero", "HELPSUBTABLE 5 {\n HELPSUBITEM 0, 3\n}\n", 2, "item id 0 is outside"},
        BadScript{"HelpWindowTwice", "HELPTABLE 5 {\n HELPITEM 1, 2, 3\n HELPITEM 1, 4, 5\n}\n", 3, "listed twice"},
        BadScript{"BitmapWithTransparency", "\nBITMAP 1 \"BITMAP.TXI\"\n", 2, "no transparent colour"},
        BadScript{"MissingPicture", "ICON 1 \"NONE.TXI\"\n", 1, "cannot find NONE.TXI"},
        BadScript{"IconAndPointerShareIds", "ICON 1 \"BITMAP.TXI\"\nPOINTER 1 \"BITMAP.TXI\"\n", 2, "defined twice"},
        BadScript{"StrayCharacter", "STRINGTABLE { 1; \"a\" }\n", 1, "unexpected character ';'"},
        BadScript{"CommentNotClosed", "\n/* never closed\n", 2, "comment not closed"},
        BadScript{"DialogWithoutFrame", "DLGTEMPLATE 5 {\n CONTROL \"a\", 1, 0, 0, 1, 1, WC_BUTTON, 0\n}\n", 2,
                  "expected DIALOG"},
        BadScript{"DialogUnknownClassName",
                  "DLGTEMPLATE 5 { DIALOG \"d\", 5, 0, 0, 9, 9, 0 {\n CONTROL \"a\", 1, 0, 0, 1, 1, WC_KNOB, 0\n} }\n", 2,
                  "expected a control class"},
        BadScript{"DialogIdTwice",
                  "DLGTEMPLATE 5 { DIALOG \"d\", 5, 0, 0, 9, 9, 0 {\n PUSHBUTTON \"a\", 1, 0, 0, 1, 1\n"
                  " LTEXT \"b\", 1, 0, 0, 1, 1\n} }\n",
                  3, "control id 1 is used twice"},
        BadScript{"DialogNegativeSize",
                  "DLGTEMPLATE 5 { DIALOG \"d\", 5, 0, 0, 9, 9, 0 {\n LTEXT \"b\", 1, 0, 0, -1, 1\n} }\n", 2,
                  "cannot be negative"},
        BadScript{"DialogFontWithoutSize",
                  "DLGTEMPLATE 5 { DIALOG \"d\", 5, 0, 0, 9, 9, 0 {\n LTEXT \"b\", 1, 0, 0, 1, 1\n"
                  "  PRESPARAMS PP_FONTNAMESIZE, \"Helv\"\n} }\n",
                  3, "size.face"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResourceCompiler, AFaultInAPictureIsReportedAtThePicturesLine) {
  Scratch s;
  std::string picture = s.write("BROKEN.TXI", "image 2 2 4\ncolour a 000000\nrows\naa\nab\nend\n");
  std::string script = s.write("BAD.RC", "BITMAP 1 \"BROKEN.TXI\"\n");
  auto result = rc::compileScript(script, {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message.rfind(picture + ":5: error: character 'b' has no colour", 0), 0u)
      << result.error().message;
}

TEST(ResourceCompiler, GeneratedSourcePutsTheChunkIntoTheResourceSection) {
  // Only the generated text is examined: the section name, the bytes in hex, and the array length,
  // 4 for these four bytes.
  std::string source = rc::generateSource({0x56, 0x52, 0x45, 0x53}, "X.RC");
  EXPECT_NE(source.find("section(\".velmar.res\")"), std::string::npos);
  EXPECT_NE(source.find("0x56, 0x52, 0x45, 0x53,"), std::string::npos);
  EXPECT_NE(source.find("[4]"), std::string::npos);
}

}  // namespace
