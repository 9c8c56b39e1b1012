// The key table against the keyboard: every entry's code must be the scan
// code of the key named, with the bits of the modifiers its name carries.
// The expectation is built here from the keys, their scan codes and their
// modifier groups, independently of the table.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "HOTSTORE.H"

namespace {

// Builds the expected names and codes of the hot key table from a plain list of keys, then holds
// hksInitial and its lookup functions to them. Keyboard lists the keys, ExpectedCodes turns each
// key and modifier group into a name and a code, and the KeyTable tests compare by index, name and
// code. A code has the scan code in its high byte and the modifier bits in its low byte, so these
// enum values go in unchanged: Shift with Ctrl is 4 | 2 = 6. The Store tests check the rest of the
// initial image and the title slots.
enum Group : unsigned { kNone = 0, kAlt = 1, kCtrl = 2, kShift = 4, kShiftCtrl = 6 };

struct Key {
  std::string name;
  unsigned scan;
  std::vector<Group> groups;
};

// Each group in a list stands for one table entry of the key. No list joins Alt with Shift or
// Ctrl.
const std::vector<Group> kAllFive = {kNone, kAlt, kCtrl, kShift, kShiftCtrl};
const std::vector<Group> kNoShift = {kNone, kAlt, kCtrl, kShiftCtrl};
const std::vector<Group> kNoAlt = {kNone, kCtrl, kShift, kShiftCtrl};

// The groups given here add up to 437 names: 72 keys with five groups, 18 with four, enter with
// three, esc and space with one each. ExpectedCodes adds the other four, so a new key or a changed
// group list also changes the 441 the tests count on.
std::vector<Key> Keyboard() {
  std::vector<Key> keys;
  const char* digits = "1234567890";
  for (unsigned i = 0; i < 10; i++) {
    // The digit row begins with 1 at 0x02 and ends with 0: i = 9 gives 0x0B.
    keys.push_back({std::string(1, digits[i]), 0x02 + i, kAllFive});
  }
  // The keys of a letter row have consecutive scan codes, so the string must keep their order on
  // the keyboard: e, at i = 2 of the first row, gets 0x12.
  auto row = [&](const char* letters, unsigned first) {
    for (unsigned i = 0; letters[i]; i++) keys.push_back({std::string(1, letters[i]), first + i, kAllFive});
  };
  row("qwertyuiop", 0x10);
  row("asdfghjkl", 0x1E);
  row("zxcvbnm", 0x2C);
  for (auto [name, scan] : std::vector<std::pair<std::string, unsigned>>{
           {"minus", 0x0C}, {"=", 0x0D}, {"[", 0x1A}, {"]", 0x1B}, {";", 0x27}, {"'", 0x28}, {"`", 0x29},
           {"\\", 0x2B}, {",", 0x33}, {".", 0x34}, {"/", 0x35}, {"scrollock", 0x46}, {"padslash", 0x5C},
           {"pause", 0x5F}, {"home-enh", 0x60}, {"up-enh", 0x61}, {"pgup-enh", 0x62}, {"left-enh", 0x63},
           {"right-enh", 0x64}, {"end-enh", 0x65}, {"down-enh", 0x66}, {"pgdn-enh", 0x67}, {"ins-enh", 0x68},
           {"del-enh", 0x69}}) {
    keys.push_back({name, scan, kAllFive});
  }
  // F1 starts at 0x3B, so f5 gets 0x3F. F11 and F12 do not continue this run and are added singly.
  for (unsigned i = 1; i <= 10; i++) keys.push_back({"f" + std::to_string(i), 0x3A + i, kAllFive});
  keys.push_back({"f11", 0x57, kAllFive});
  keys.push_back({"f12", 0x58, kAllFive});

  keys.push_back({"backspace", 0x0E, kNoShift});
  keys.push_back({"padstar", 0x37, kNoShift});
  keys.push_back({"padminus", 0x4A, kNoShift});
  keys.push_back({"padplus", 0x4E, kNoShift});

  for (auto [name, scan] : std::vector<std::pair<std::string, unsigned>>{
           {"tab", 0x0F}, {"home (keypad 7)", 0x47}, {"up (keypad 8)", 0x48}, {"pgup (keypad 9)", 0x49},
           {"left (keypad 4)", 0x4B}, {"pad5", 0x4C}, {"right (keypad 6)", 0x4D}, {"end (keypad 1)", 0x4F},
           {"down (keypad 2)", 0x50}, {"pgdn (keypad 3)", 0x51}, {"ins", 0x52}, {"del", 0x53},
           {"prtsc-enh", 0x5D}, {"enter-enh", 0x5A}}) {
    keys.push_back({name, scan, kNoAlt});
  }
  keys.push_back({"enter", 0x1C, {kNone, kCtrl, kShiftCtrl}});
  keys.push_back({"esc", 0x01, {kNone}});
  keys.push_back({"space", 0x39, {kNone}});
  return keys;
}

std::string Prefix(Group g) {
  switch (g) {
    case kAlt: return "alt-";
    case kCtrl: return "ctrl-";
    case kShift: return "shift-";
    case kShiftCtrl: return "shift-ctrl-";
    default: return "";
  }
}

// In the Alt and Ctrl groups the keypad operators have short names.
std::string KeyNameIn(const std::string& key, Group g) {
  static const std::map<std::string, std::string> shortNames = {
      {"padstar", "pad*"}, {"padplus", "pad+"}, {"padminus", "pad-"}, {"padslash", "pad/"}};
  auto it = shortNames.find(key);
  // Shift+Ctrl counts as a group of its own here, so scan code 0x37 is ctrl-pad* but
  // shift-ctrl-padstar.
  if ((g == kAlt || g == kCtrl) && it != shortNames.end()) return it->second;
  return key;
}

std::map<std::string, unsigned> ExpectedCodes() {
  std::map<std::string, unsigned> expected;
  for (const Key& key : Keyboard()) {
    for (Group g : key.groups) {
      // For ctrl-f5 this stores (0x3F << 8) | 2 = 0x3F02. A name built twice would overwrite its
      // first entry, and the size check in the first test would then fail.
      expected[Prefix(g) + KeyNameIn(key.name, g)] = (key.scan << 8) | g;
    }
  }
  // PrtSc reports another scan code while Alt is held.
  expected["alt-prtsc-enh"] = 0x5401;
  // Right Ctrl is itself a Ctrl key: its names carry only the other key's
  // prefix, its codes always the Ctrl bit.
  expected["right-ctrl"] = 0x5B02;
  expected["shift-right-ctrl"] = 0x5B06;
  expected["alt-right-ctrl"] = 0x5B03;
  return expected;
}

// The lookup goes from the table to the map, so by itself it finds wrong or unknown names but not
// a missing one. Together with the next test it covers that too: 441 distinct names, all found
// among 441 expected ones, are the whole set.
TEST(KeyTable, EveryNameCarriesTheCodeOfItsKeyAndModifiers) {
  std::map<std::string, unsigned> expected = ExpectedCodes();
  ASSERT_EQ(expected.size(), 441u);
  const HotKeyStore& hks = hksInitial;
  for (LONG i = 0; i < HK_KEYCOUNT; i++) {
    PCSZ pszName = KeyNameFromIndex(i);
    // This has to end the test on null, because the lookup below builds a std::string from the
    // pointer.
    ASSERT_NE(pszName, nullptr) << i;
    auto it = expected.find(pszName);
    ASSERT_NE(it, expected.end()) << "index " << i << " has the unknown name " << pszName;
    EXPECT_EQ(hks.keycodes[i], it->second) << "index " << i << " " << pszName;
  }
}

TEST(KeyTable, CodesAndNamesAreAllDistinct) {
  std::set<unsigned> codes;
  std::set<std::string> names;
  for (LONG i = 0; i < HK_KEYCOUNT; i++) {
    codes.insert(hksInitial.keycodes[i]);
    names.insert(KeyNameFromIndex(i));
  }
  EXPECT_EQ(codes.size(), 441u);
  EXPECT_EQ(names.size(), 441u);
  EXPECT_EQ(KeyNameFromIndex(-1), nullptr);
  EXPECT_EQ(KeyNameFromIndex(441), nullptr);
}

TEST(KeyTable, OnlyTheFiveModifierGroupsOccurExceptRightCtrl) {
  for (LONG i = 0; i < HK_KEYCOUNT; i++) {
    unsigned low = hksInitial.keycodes[i] & 0xFF;
    unsigned scan = hksInitial.keycodes[i] >> 8;
    if (scan == 0x5B) {
      // Right Ctrl sets the Ctrl bit itself, so holding Alt with it gives 1 | 2 = 3, a value no
      // other scan code may have.
      EXPECT_TRUE(low == 2 || low == 3 || low == 6) << i;
    } else {
      EXPECT_TRUE(low == 0 || low == 1 || low == 2 || low == 4 || low == 6) << i;
    }
  }
}

// Anchors of the fixed index order, which is also the order of the profile
// record of the bindings, and the pairs that look alike.
TEST(KeyTable, IndexOrderAnchors) {
  struct Case {
    LONG index;
    const char* name;
    unsigned code;
  };
  const Case cases[] = {
      {0, "'", 0x2800},          {20, "`", 0x2900},           {21, "a", 0x1E00},
      {22, "alt-'", 0x2801},     {84, "alt-prtsc-enh", 0x5401}, {87, "alt-right-ctrl", 0x5B03},
      {102, "ctrl-'", 0x2802},   {117, "ctrl-;", 0x2702},     {145, "ctrl-f5", 0x3F02},
      {166, "ctrl-pad*", 0x3702}, {232, "padstar", 0x3700},   {245, "right-ctrl", 0x5B02},
      {248, "shift-'", 0x2804},  {263, "shift-;", 0x2704},    {310, "shift-padslash", 0x5C04},
      {320, "shift-right-ctrl", 0x5B06}, {334, "shift-ctrl-'", 0x2806}, {339, "shift-ctrl-0", 0x0B06},
      {349, "shift-ctrl-;", 0x2706}, {398, "shift-ctrl-padstar", 0x3706}, {425, "space", 0x3900},
      {436, "alt-pause", 0x5F01}, {440, "shift-ctrl-pause", 0x5F06},
  };
  // Checking index to name, index to code and name back to index catches an entry moved past an
  // anchor even when its own name and code still agree.
  for (const Case& c : cases) {
    EXPECT_STREQ(KeyNameFromIndex(c.index), c.name) << c.index;
    EXPECT_EQ(hksInitial.keycodes[c.index], c.code) << c.index;
    EXPECT_EQ(KeyIndexFromName(c.name), c.index) << c.name;
  }
  EXPECT_EQ(KeyIndexFromName("alt-shift-a"), -1);
  EXPECT_EQ(KeyIndexFromName(nullptr), -1);
}

// Combinations outside the table pass through: no entry carries their code.
TEST(KeyTable, CombinationsOutsideTheTableHaveNoEntry) {
  const unsigned absent[] = {
      0x5B00, 0x5B01,  // right Ctrl without its own Ctrl bit
      0x5D01,          // PrtSc with Alt reports 0x54
      0x0E04,          // Shift+Backspace
      0x0F01, 0x1C01, 0x0101, 0x3901,  // Alt+Tab, Alt+Enter, Alt+Esc, Alt+Space
      0x3704,          // Shift+keypad star
      0x1E05,          // Alt+Shift+A
      0x0000,
  };
  for (unsigned code : absent) {
    for (LONG i = 0; i < HK_KEYCOUNT; i++) {
      // The base set by std::hex stays in force on the stream, so std::dec is needed before the
      // index.
      EXPECT_NE(hksInitial.keycodes[i], code) << std::hex << code << " at " << std::dec << i;
    }
  }
}

TEST(Store, InitialImageIsZeroExceptTheKeyTableAndTheShowKey) {
  const HotKeyStore& hks = hksInitial;
  for (LONG i = 0; i < HK_KEYCOUNT; i++) {
    EXPECT_EQ(hks.defs[i], i == HK_INDEX_SHOWMAIN ? 1 : 0) << i;
  }
  EXPECT_STREQ(KeyNameFromIndex(HK_INDEX_SHOWMAIN), "shift-ctrl-0");
  // Walking the raw bytes covers whatever lies from sessname to the end of the store without
  // naming the fields. It depends on the field order: keycodes and defs hold non-zero values and
  // must stay in front of sessname.
  const BYTE* pb = reinterpret_cast<const BYTE*>(&hks.sessname);
  const BYTE* pbEnd = reinterpret_cast<const BYTE*>(&hks + 1);
  for (; pb < pbEnd; pb++) {
    ASSERT_EQ(*pb, 0) << "offset " << (pb - reinterpret_cast<const BYTE*>(&hks));
  }
}

// Titles are cut to 83 characters and always terminated.
TEST(Store, TitleSlotsAreCutAndTerminated) {
  struct Case {
    std::string in;
    std::string stored;
  };
  const Case cases[] = {
      {"", ""},
      {"MAIL", "MAIL"},
      {std::string(83, 'x'), std::string(83, 'x')},
      {std::string(84, 'y'), std::string(83, 'y')},
      {std::string(300, 'z'), std::string(83, 'z')},
  };
  for (const Case& c : cases) {
    CHAR slot[HK_TITLESLOT];
    // The filler makes stale bytes visible: the loop below requires zeros from the end of the
    // title to the end of the slot, not just one terminator.
    std::memset(slot, '#', sizeof slot);
    StoreSetTitle(slot, c.in.c_str());
    EXPECT_EQ(std::string(slot), c.stored);
    for (size_t i = c.stored.size(); i < HK_TITLESLOT; i++) EXPECT_EQ(slot[i], 0) << i;

    CHAR out[HK_TITLESLOT];
    EXPECT_EQ(StoreGetTitle(slot, HK_TITLESLOT, out, sizeof out), c.stored.size());
    EXPECT_EQ(std::string(out), c.stored);
  }
}

TEST(Store, ReadingAnUnterminatedSlotStopsAtItsEnd) {
  CHAR slot[HK_TITLESLOT];
  std::memset(slot, 'q', sizeof slot);
  CHAR out[200];
  // With 200 bytes of room in out, the limit of 83 comes from the slot. With small it comes from
  // the output buffer: four characters and the terminator, and the result counts the characters
  // copied, not those available.
  EXPECT_EQ(StoreGetTitle(slot, HK_TITLESLOT, out, sizeof out), 83u);
  EXPECT_EQ(std::string(out), std::string(83, 'q'));
  CHAR small[5];
  EXPECT_EQ(StoreGetTitle(slot, HK_TITLESLOT, small, sizeof small), 4u);
  EXPECT_STREQ(small, "qqqq");
}

}  // namespace
