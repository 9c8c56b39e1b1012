// The client library's loaders on modules built by the resource compiler:
// every kind of resource round trip from script to module to loader, the
// cutting of WinLoadString, and modules that have no or damaged resources.
#include <gtest/gtest.h>

#include <cstring>

#include "client/resources/Resources.h"
#include "velmar.h"

using namespace velmar::client;

namespace {

// EXPECT_EQ is used because gtest's ASSERT macros need a function that returns void. After a
// failed load the test goes on with whatever handle was left, 0 if none was stored.
HMODULE load(const char* name) {
  HMODULE hmod = 0;
  EXPECT_EQ(DosLoadModule(nullptr, 0, name, &hmod), NO_ERROR) << name;
  return hmod;
}

// Each test loads the module afresh and frees it afterwards. gtest calls TearDown even when an
// ASSERT ends the test body early, so the handle is given back on that path too.
class Loaders : public ::testing::Test {
 protected:
  void SetUp() override { hmod = load("TESTRES"); }
  void TearDown() override { DosFreeModule(hmod); }
  HMODULE hmod = 0;
};

TEST_F(Loaders, StringsAndMessages) {
  EXPECT_EQ(res::loadString(hmod, 1), "Zorvank/2");
  EXPECT_EQ(res::loadString(hmod, 2), "Toggle Sessions-\x10");
  // Id 3 is present with empty text and id 4 is absent. The loader must keep the two apart: an
  // empty string against nullopt.
  EXPECT_EQ(res::loadString(hmod, 3), "");
  EXPECT_EQ(res::loadString(hmod, 4), std::nullopt);
  EXPECT_EQ(res::loadMessage(hmod, 100), "Disk full.");
  EXPECT_EQ(res::loadString(hmod, 100), std::nullopt);  // a message is not a string
  char buffer[32];
  // The result counts the characters without the terminator, and "Disk full." has ten.
  EXPECT_EQ(WinLoadMessage(0, hmod, 100, sizeof buffer, buffer), 10);
  EXPECT_STREQ(buffer, "Disk full.");
}

TEST_F(Loaders, WinLoadStringCutsToTheLimitLessOne) {
  struct Case {
    LONG cchMax;
    LONG length;
    const char* text;
  };
  // The limit includes the terminator: 8 leaves room for the seven characters of "Zorvank", and 10
  // is the exact fit for all nine of the string. With 84 the length stays 9, so the result is what
  // was copied and not the room given.
  for (Case c : {Case{1, 0, ""}, Case{2, 1, "Z"}, Case{8, 7, "Zorvank"}, Case{9, 8, "Zorvank/"}, Case{10, 9, "Zorvank/2"},
                 Case{84, 9, "Zorvank/2"}}) {
    char buffer[100];
    // The fill makes untouched bytes recognisable. The first byte past the limit, buffer[cchMax],
    // must still be 'x'; with 100 bytes even index 84 lies inside the array.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(WinLoadString(0, hmod, 1, c.cchMax, buffer), c.length) << "limit " << c.cchMax;
    EXPECT_STREQ(buffer, c.text) << "limit " << c.cchMax;
    EXPECT_EQ(buffer[c.cchMax], 'x') << "limit " << c.cchMax << ": wrote past the limit";
  }
}

TEST_F(Loaders, WinLoadStringOfAMissingStringGivesAnEmptyBuffer) {
  char buffer[16] = "left alone";
  // A length of 0 alone would not show that the old text was replaced, so the buffer starts with
  // some.
  EXPECT_EQ(WinLoadString(0, hmod, 4, sizeof buffer, buffer), 0);
  EXPECT_STREQ(buffer, "");
  std::strcpy(buffer, "left alone");
  EXPECT_EQ(WinLoadString(0, hmod, 1, 0, buffer), 0);  // no room, not even for the terminator
  EXPECT_STREQ(buffer, "left alone");
  EXPECT_EQ(WinLoadString(0, hmod, 1, 16, nullptr), 0);
}

TEST_F(Loaders, MenuWithSubmenuSeparatorAndHelpItem) {
  auto menu = res::loadMenu(hmod, 10);
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->size(), 2u);
  const res::MenuItem& file = (*menu)[0];
  EXPECT_EQ(file.id, 11);
  EXPECT_EQ(file.text, "~File");
  EXPECT_EQ(file.style, MIS_TEXT | MIS_SUBMENU);
  ASSERT_EQ(file.submenu.size(), 3u);
  EXPECT_EQ(file.submenu[0].text, "~Open...\tCtrl+O");
  EXPECT_EQ(file.submenu[0].id, 12);
  EXPECT_EQ(file.submenu[1].style, MIS_SEPARATOR);
  EXPECT_EQ(file.submenu[2].attribute, MIA_DISABLED);
  EXPECT_EQ((*menu)[1].style, MIS_TEXT | MIS_HELP);
  // 11 is the id of an item inside menu 10, not of a menu resource, so nothing may be found under
  // it.
  EXPECT_FALSE(res::loadMenu(hmod, 11));
}

TEST_F(Loaders, AcceleratorsAndHelpTables) {
  auto accel = res::loadAccelTable(hmod, 10);
  ASSERT_TRUE(accel);
  ASSERT_EQ(accel->size(), 2u);
  EXPECT_EQ((*accel)[0].fs, AF_CHAR | AF_CONTROL);
  EXPECT_EQ((*accel)[0].key, 'o');
  EXPECT_EQ((*accel)[0].cmd, 12);
  EXPECT_EQ((*accel)[1].fs, AF_VIRTUALKEY | AF_SHIFT);
  EXPECT_EQ((*accel)[1].key, VK_F3);

  auto table = res::loadHelpTable(hmod, 20);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->size(), 1u);
  EXPECT_EQ((*table)[0].window, 10);
  // This is the id by which the subtable is loaded below.
  EXPECT_EQ((*table)[0].subtable, 21);
  EXPECT_EQ((*table)[0].extendedPanel, 500);
  auto sub = res::loadHelpSubtable(hmod, 21);
  ASSERT_TRUE(sub);
  ASSERT_EQ(sub->size(), 2u);
  EXPECT_EQ((*sub)[1].item, 13);
  EXPECT_EQ((*sub)[1].panel, 513);
  // The help manager reads the words themselves.
  auto raw = res::loadRaw(hmod, RT_HELPTABLE, 20);
  // The words are little-endian: window 10, subtable 21 with 0xFFFF as its high word, then panel
  // 500, which is 0x01F4 and so stored as F4 01. The last zero word ends the table.
  EXPECT_EQ(raw, (std::vector<std::uint8_t>{10, 0, 21, 0, 0xFF, 0xFF, 0xF4, 0x01, 0, 0}));
}

TEST_F(Loaders, PicturesKeepTheirSizeDepthPaletteAndOrientation) {
  auto bitmap = res::loadBitmap(hmod, 30);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->cx, 5);
  EXPECT_EQ(bitmap->cy, 2);
  EXPECT_EQ(bitmap->bitCount, 4u);
  // The pixels below are indexes into this list: 0 is red, 1 green and 2 blue.
  EXPECT_EQ(bitmap->palette, (std::vector<std::uint32_t>{0xFF0000, 0x00FF00, 0x0000FF}));
  // Bottom row first: the blue row, then red green blue red green.
  EXPECT_EQ(bitmap->pixels, (std::vector<std::uint32_t>{2, 2, 2, 2, 2, 0, 1, 2, 0, 1}));
  EXPECT_TRUE(bitmap->mask.empty());

  auto icon = res::loadIcon(hmod, 31);
  auto pointer = res::loadPointer(hmod, 32);
  ASSERT_TRUE(icon && pointer);
  EXPECT_EQ(icon->cx, 3);
  EXPECT_EQ(pointer->xHotspot, 0);
  // Hot spots are counted from the lower-left corner, so y 2 is the top row of a picture three
  // rows high.
  EXPECT_EQ(pointer->yHotspot, 2);
  EXPECT_EQ(pointer->mask, (std::vector<std::uint8_t>{0, 1, 1, 0, 0, 1, 0, 0, 1}));
  // One pointer resource can hold several sizes, and each image keeps a hot spot of its own: the
  // second has y 3.
  auto sizes = res::loadImages(hmod, RT_POINTER, 32);
  ASSERT_TRUE(sizes);
  ASSERT_EQ(sizes->size(), 2u);
  EXPECT_EQ((*sizes)[1].cx, 4);
  EXPECT_EQ((*sizes)[1].yHotspot, 3);
  EXPECT_FALSE(res::loadBitmap(hmod, 31));  // an icon is not a bitmap
}

TEST_F(Loaders, RawData) {
  auto raw = res::loadRaw(hmod, RT_RCDATA, 40);
  ASSERT_TRUE(raw);
  // The length is given because the data has a zero byte in the middle; without it the expected
  // string would end after "raw".
  EXPECT_EQ(std::string(raw->begin(), raw->end()), std::string("raw\0data", 8));
  EXPECT_FALSE(res::loadRaw(hmod, RT_RCDATA, 41));
}

// A damaged section must look to callers just like no section: lookups find nothing, and loading
// the module still succeeds.
TEST(LoaderModules, ModulesWithoutOrWithDamagedResourcesHaveNone) {
  for (const char* name : {"EMPTYRES", "BADRES"}) {
    HMODULE hmod = load(name);
    EXPECT_EQ(res::loadString(hmod, 1), std::nullopt) << name;
    EXPECT_FALSE(res::loadMenu(hmod, 10)) << name;
    char buffer[8] = "x";
    EXPECT_EQ(WinLoadString(0, hmod, 1, sizeof buffer, buffer), 0) << name;
    EXPECT_STREQ(buffer, "") << name;
    DosFreeModule(hmod);
  }
  // This test program has no resources of its own, and no module has handle 0x7777.
  EXPECT_EQ(res::loadString(0, 1), std::nullopt);
  EXPECT_EQ(res::loadString(0x7777, 1), std::nullopt);
}

// Both modules are loaded at the same time and asked for the same id, so an answer taken from the
// wrong module would show.
TEST(LoaderModules, ModulesAreToldApartByHandle) {
  HMODULE withResources = load("TESTRES");
  HMODULE without = load("EMPTYRES");
  EXPECT_EQ(res::loadString(withResources, 1), "Zorvank/2");
  EXPECT_EQ(res::loadString(without, 1), std::nullopt);
  DosFreeModule(without);
  DosFreeModule(withResources);
}

}  // namespace
