// ZORVHOOK.DLL's resources as the main program and the dialogs load them, and
// ZORVANK.EXE's own two, which this test program carries as the program does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "client/resources/Resources.h"
#include "velmar.h"

using namespace velmar::client;

namespace {

// Loads resources by type and id and compares them with values written out here: texts, menu,
// accelerator, help tables, bitmaps and pictures. The library is loaded once before the first test
// and freed after the last, and the tests share its handle in hmodLib. A handle of 0 means this
// test program itself, which is how the program's own icon and lamps are reached. The res loaders
// return an empty optional for an id that does not exist, and several tests use that to check
// where a range of ids ends.
class LibraryResources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(DosLoadModule(nullptr, 0, "ZORVHOOK", &hmodLib), NO_ERROR); }
  static void TearDownTestSuite() { DosFreeModule(hmodLib); }
  static inline HMODULE hmodLib = 0;

  // Uses the system's WinLoadString, where other checks use res::loadString because they must tell
  // a missing id from a text. The buffer takes 255 characters and the NUL.
  static std::string String(ULONG id) {
    CHAR sz[256];
    WinLoadString(0, hmodLib, id, sizeof sz, sz);
    return sz;
  }
};

TEST_F(LibraryResources, TheTextsThePartsQuote) {
  struct Text {
    ULONG id;
    const char* text;
  };
  for (Text t : {Text{4001, "Zorvank/2"},
                 Text{4002, "Help system error: HELP_SUBITEM_NOT_FOUND. Report this error to Zorvank/2 Support."},
                 Text{4003, "Version 2.2.0, 07/01/95"}, Text{4004, "Zorvank/2 Help"},
                 Text{4005, "    Actions    Options    Help   "}, Text{4007, "shift-"}, Text{4008, "ctrl-"},
                 Text{4009, "alt-"}, Text{4010, "shift-ctrl-"}, Text{4011, "Toggle Sessions-\x10"},
                 Text{4013, "Discard all the changes you have made to your options?"},
                 Text{4014, "Error loading Help file, Help not available."},
                 Text{4016, "ERROR - you have more than one toggle item with the same name."}}) {
    EXPECT_EQ(String(t.id), t.text) << "string " << t.id;
  }
  // 4 + 7 + 4 + 7 + 4 + 4 + 3 characters: the blanks around the three words count, so trimming the
  // text would change the width.
  EXPECT_EQ(String(4005).size(), 33u);  // the main window's width is measured on it
  EXPECT_FALSE(String(4012).empty());   // the credit line
  EXPECT_NE(String(4012), String(4003));
}

// The text of action c has the id 5000 + c. Actions 0 to 11 have fixed names, and 12 to 43 are the
// 32 session definitions with their default labels.
TEST_F(LibraryResources, ActionNamesAndTheDefaultLabelsOfTheSessionDefinitions) {
  const char* names[] = {"No Action",       "Make Zorvank/2 Visible", "Toggle Forward", "Toggle Backward",
                         "Toggle Minimize", "Toggle Maximize",        "Toggle Restore", "Minimize All",
                         "Maximize All",    "Restore All",            "Lockup System",  "Shutdown System"};
  for (ULONG c = 0; c < 12; c++) EXPECT_EQ(String(5000 + c), names[c]) << "action " << c;
  // Three labels are written out, so a mistake in the formula of the loop below cannot hide behind
  // itself.
  EXPECT_EQ(String(5012), "not defined 01");
  EXPECT_EQ(String(5020), "not defined 09");
  EXPECT_EQ(String(5043), "not defined 32");
  for (ULONG c = 12; c <= 43; c++) {
    char expected[20];
    // The label's number is c - 11 in two digits: c = 12 gives 01, c = 20 gives 09 and c = 43
    // gives 32.
    std::snprintf(expected, sizeof expected, "not defined %02u", static_cast<unsigned>(c - 11));
    EXPECT_EQ(String(5000 + c), expected);
  }
  EXPECT_EQ(res::loadString(hmodLib, 5044), std::nullopt);
}

// The names come from the same list as the store's key codes.
TEST_F(LibraryResources, KeyNamesAreTheKeyTablesNamesForAllEntries) {
  // HOTKEY keeps only the name here and drops the index, so the order of lines in KEYTABLE.DEF
  // alone decides which id a name is compared with.
  const char* table[] = {
#define HOTKEY(i, code, name) name,
#include "KEYTABLE.DEF"
#undef HOTKEY
  };
  // This must stop the test on failure, because the loop reads table[0] to table[440].
  ASSERT_EQ(std::size(table), 441u);
  std::set<std::string> seen;
  for (ULONG i = 0; i < 441; i++) {
    auto name = res::loadString(hmodLib, 6000 + i);
    ASSERT_TRUE(name) << "key " << i;
    EXPECT_EQ(*name, table[i]) << "key " << i;
    seen.insert(*name);
  }
  // A name used twice would leave fewer than 441 in the set. Keys are looked up by name, so a
  // second key of the same name could not be told from the first.
  EXPECT_EQ(seen.size(), 441u);
  EXPECT_EQ(res::loadString(hmodLib, 6441), std::nullopt);
  // A few as the Parts quote them, the escaped characters among them.
  EXPECT_EQ(String(6000), "'");
  EXPECT_EQ(String(6018), "\\");
  EXPECT_EQ(String(6020), "`");
  EXPECT_EQ(String(6202), "esc");
  EXPECT_EQ(String(6245), "right-ctrl");
  EXPECT_EQ(String(6339), "shift-ctrl-0");
  EXPECT_EQ(String(6440), "shift-ctrl-pause");
}

TEST_F(LibraryResources, MainMenu) {
  // The menu is flattened into rows, depth 0 for the bar and 1 for the entries below it, so that
  // order and nesting are compared in one pass.
  struct Item {
    int depth;
    USHORT id;
    USHORT style;
    const char* text;
  };
  const std::vector<Item> expected = {
      {0, 302, MIS_TEXT | MIS_SUBMENU, "~Actions"},  {1, 303, MIS_TEXT, "~Hide\tAlt+F11"},
      {0, 305, MIS_TEXT | MIS_SUBMENU, "~Options"},  {1, 306, MIS_TEXT, "~Configure..."},
      {1, 312, MIS_TEXT, "~View keys..."},           {0, 308, MIS_TEXT | MIS_SUBMENU, "~Help"},
      {1, 0x8013, MIS_TEXT | MIS_HELP, "Help ~index"}, {1, 0x8014, MIS_TEXT | MIS_HELP, "~General help"},
      {1, 0x8012, MIS_TEXT | MIS_HELP, "~Keys help"}, {1, 309, MIS_TEXT, "~Using help"},
      {1, 0, MIS_SEPARATOR, ""},                     {1, 310, MIS_TEXT, "~Product information"}};
  auto menu = res::loadMenu(hmodLib, 301);
  ASSERT_TRUE(menu);
  std::vector<Item> actual;
  for (const res::MenuItem& top : *menu) {
    // The rows keep pointers into the strings of menu, so menu must outlive actual.
    actual.push_back({0, top.id, top.style, top.text.c_str()});
    for (const res::MenuItem& item : top.submenu) actual.push_back({1, item.id, item.style, item.text.c_str()});
    EXPECT_EQ(top.attribute, 0);
  }
  // The loop below indexes both lists with one counter, so unequal sizes must end the test here.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); i++) {
    EXPECT_EQ(actual[i].depth, expected[i].depth) << i;
    EXPECT_EQ(actual[i].id, expected[i].id) << i;
    EXPECT_EQ(actual[i].style, expected[i].style) << i;
    EXPECT_STREQ(actual[i].text, expected[i].text) << i;
  }
}

TEST_F(LibraryResources, AltF11HidesTheMainWindow) {
  auto accel = res::loadAccelTable(hmodLib, 301);
  ASSERT_TRUE(accel);
  ASSERT_EQ(accel->size(), 1u);
  EXPECT_EQ((*accel)[0].fs, AF_VIRTUALKEY | AF_ALT);
  EXPECT_EQ((*accel)[0].key, VK_F11);
  // 303 is the id of the menu's Hide entry, whose text shows Alt+F11. Key and menu text have to be
  // changed together.
  EXPECT_EQ((*accel)[0].cmd, 303);
}

TEST_F(LibraryResources, HelpTableAndSubtables) {
  auto table = res::loadHelpTable(hmodLib, 301);
  ASSERT_TRUE(table);
  std::vector<std::vector<USHORT>> rows;
  for (const auto& r : *table) rows.push_back({r.window, r.subtable, r.extendedPanel});
  // Each row is window, subtable, extended panel. The main window 301 uses subtable 502 and panel
  // 501, while two of the dialogs use one number for all three.
  EXPECT_EQ(rows, (std::vector<std::vector<USHORT>>{{301, 502, 501}, {417, 417, 417}, {419, 419, 419}, {413, 413, 310}}));

  struct Subtable {
    ULONG id;
    std::vector<std::pair<USHORT, USHORT>> items;
  };
  // The lists are compared in order, so moving an entry fails the test as much as changing it. The
  // ids from 0x8012 to 0x8014 are those of the Help menu's entries.
  for (const Subtable& s : std::vector<Subtable>{
           {502,
            {{302, 302}, {303, 303}, {305, 305}, {306, 306}, {312, 312}, {308, 308}, {0x8014, 503}, {0x8013, 504},
             {0x8012, 511}, {309, 309}, {310, 310}}},
           {413, {{413, 310}}},
           {417,
            {{410, 410}, {403, 403}, {405, 405}, {408, 408}, {411, 411}, {412, 412}, {414, 414}, {415, 415},
             {416, 416}, {417, 417}, {418, 418}, {420, 510}, {421, 510}, {422, 510}, {423, 510}, {424, 510}, {2, 2}}},
           {419, {{419, 419}, {2, 2}, {406, 406}}}}) {
    auto sub = res::loadHelpSubtable(hmodLib, s.id);
    ASSERT_TRUE(sub) << "subtable " << s.id;
    std::vector<std::pair<USHORT, USHORT>> items;
    for (const auto& e : *sub) items.push_back({e.item, e.panel});
    EXPECT_EQ(items, s.items) << "subtable " << s.id;
  }
  // Each row is the window, the subtable id in the low word of a field whose
  // high word is 0xFFFF, and the panel; a zero word ends the table.
  auto raw = res::loadRaw(hmodLib, RT_HELPTABLE, 301);
  ASSERT_TRUE(raw);
  // Four rows of 8 bytes and the closing zero word make 34 bytes.
  ASSERT_EQ(raw->size(), 4u * 8 + 2);
  // Words are stored low byte first: 0x2D, 0x01 is 0x012D, or 301, followed in the same way by 502
  // and 501 around the 0xFFFF.
  EXPECT_EQ((std::vector<std::uint8_t>(raw->begin(), raw->begin() + 8)),
            (std::vector<std::uint8_t>{0x2D, 0x01, 0xF6, 0x01, 0xFF, 0xFF, 0xF5, 0x01}));
  auto rawSub = res::loadRaw(hmodLib, RT_HELPSUBTABLE, 413);
  // Comparing the optional itself is enough: a resource that cannot be loaded is unequal to the
  // bytes, and nothing is dereferenced.
  EXPECT_EQ(rawSub, (std::vector<std::uint8_t>{2, 0, 0x9D, 0x01, 0x36, 0x01, 0, 0}));
}

// How many pixels of an image have a colour near the one given.
int CountColour(const res::Image& image, std::uint32_t rgb) {
  int n = 0;
  for (std::size_t i = 0; i < image.pixels.size(); i++) {
    // A set mask entry means a transparent pixel, whose colour is not shown and so must not count.
    // An image without a mask is counted whole.
    if (!image.mask.empty() && image.mask[i]) continue;
    // A 24-bit image holds the colour in the pixel itself; at lower depths the pixel is an index
    // into the palette.
    std::uint32_t c = image.bitCount == 24 ? image.pixels[i] : image.palette[image.pixels[i]];
    // The comparison is exact: 0x00FE00 would not count as 0x00FF00.
    if (c == rgb) n++;
  }
  return n;
}

TEST_F(LibraryResources, BitmapsHaveTheSizesAndDepthsTheDialogsExpect) {
  auto picture = res::loadBitmap(hmodLib, 301);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->cx, 163);
  EXPECT_EQ(picture->cy, 153);
  EXPECT_EQ(picture->bitCount, 4u);
  // Four bits can name 16 colours, but the palette may hold fewer.
  EXPECT_LE(picture->palette.size(), 16u);

  auto logo = res::loadBitmap(hmodLib, 401);
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->cx, 290);
  EXPECT_EQ(logo->cy, 112);
  EXPECT_EQ(logo->bitCount, 1u);
  ASSERT_EQ(logo->palette.size(), 2u);
  // Set pixels are the lettering; a logo of one colour only would show nothing.
  std::size_t set = std::count(logo->pixels.begin(), logo->pixels.end(), 1u);
  // Of 290 * 112 = 32480 pixels, more than 3248 and fewer than 16240 must be set. This also fails
  // if lettering and background are swapped.
  EXPECT_GT(set, logo->pixels.size() / 10);
  EXPECT_LT(set, logo->pixels.size() / 2);

  // The lamps are ZORVANK.EXE's, not the library's.
  EXPECT_FALSE(res::loadBitmap(hmodLib, 299));
}

TEST_F(LibraryResources, IconAndButtonPictures) {
  auto icon = res::loadIcon(hmodLib, 301);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->cx, 32);
  EXPECT_EQ(icon->cy, 32);
  ASSERT_EQ(icon->mask.size(), 32u * 32);

  struct Picture {
    ULONG id;
    std::uint32_t colour;  // a colour the picture shows
  };
  for (Picture p : {Picture{1, 0x00FF00}, Picture{2, 0xFF0000}, Picture{404, 0x0000FF}, Picture{406, 0xFFFFFF},
                    Picture{409, 0x008080}}) {
    auto sizes = res::loadImages(hmodLib, RT_POINTER, p.id);
    ASSERT_TRUE(sizes) << "pointer " << p.id;
    // Each pointer holds two sizes, and their order counts: 32 pixels first, then 40.
    ASSERT_EQ(sizes->size(), 2u) << "pointer " << p.id;
    const res::Image& small = (*sizes)[0];
    EXPECT_EQ(small.cx, 32);
    EXPECT_EQ((*sizes)[1].cx, 40);
    ASSERT_EQ(small.mask.size(), 32u * 32);
    // The opaque part lies within the lower-left 20 x 21 pixels, where the
    // button's text leaves room for it.
    int opaque = 0;
    for (int y = 0; y < 32; y++)
      for (int x = 0; x < 32; x++) {
        // The mask has one entry per pixel, and row 0 is the bottom row, so y < 21 means the lower
        // part of the picture.
        if (small.mask[y * 32 + x]) continue;
        opaque++;
        EXPECT_TRUE(x < 20 && y < 21) << "pointer " << p.id << " opaque at " << x << "," << y;
      }
    // A fully transparent picture would pass the position check without testing anything, so a
    // minimum of opaque pixels is asked for.
    EXPECT_GT(opaque, 40) << "pointer " << p.id;
    EXPECT_GT(CountColour(small, p.colour), 5) << "pointer " << p.id;
  }
}

TEST_F(LibraryResources, TheProgramsOwnIconAndLamps) {
  // Module 0 is this program, which carries ZORVANK.EXE's resources.
  auto own = res::loadIcon(0, 301);
  auto lib = res::loadIcon(hmodLib, 301);
  ASSERT_TRUE(own && lib);
  // Both modules carry an icon 301, and the two must stay the same picture, palette and mask
  // included.
  EXPECT_EQ(own->pixels, lib->pixels);
  EXPECT_EQ(own->palette, lib->palette);
  EXPECT_EQ(own->mask, lib->mask);

  auto lamps = res::loadBitmap(0, 299);
  ASSERT_TRUE(lamps);
  EXPECT_EQ(lamps->cx, 90);
  EXPECT_EQ(lamps->cy, 26);
  EXPECT_EQ(lamps->bitCount, 4u);
  // Across the middle: three green lamps, each framed in yellow, on teal.
  std::string across;
  for (int x = 0; x < lamps->cx; x++) {
    // Row 13 is the middle of the 26 rows; with 90 pixels a row it starts at index 1170.
    std::uint32_t c = lamps->palette[lamps->pixels[13 * lamps->cx + x]];
    char ch = c == 0x00FF00 ? 'g' : c == 0xFFFF00 ? 'y' : c == 0x008080 ? 't' : '-';
    // Only a change of colour adds a letter, so a run of any width becomes one: t, t, y, y, g
    // gives "tyg". The check holds the order of the colours, not their widths.
    if (across.empty() || across.back() != ch) across += ch;
  }
  EXPECT_EQ(across, "t-ygy-t-ygy-t-ygy-t");

  EXPECT_EQ(res::loadString(0, 4001), std::nullopt);  // the program's texts are the library's
}

}  // namespace
