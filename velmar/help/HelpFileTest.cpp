/*
 * Exercises the help format from three sides: parsing source text, compiling and reading back the
 * binary form, and running the helpc program itself. A shared sample source gives the document
 * that the round-trip, truncation and damage tests compile. The damage cases write at fixed byte
 * offsets, so a change to the header, the directory entry or the sample's panel count moves their
 * targets. The tool tests start helpc through the shell and judge it by exit code, error text and
 * output file.
 */
#include "help/HelpFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace velmar::help;

namespace {

// The panels stand in the order 20, 7, 999, so both sorted orders have to be worked out: 7, 20,
// 999 by id, and Apple before zebra by title.
constexpr const char* kSource = R"(# two panels and a hidden one
:panel 20 "zebra crossing"
First line of a paragraph
continues here.

Second paragraph.
- a list item
  that goes on
- another item
\- not an item, \:text

:panel 7 "Apple \"green\""
Only one paragraph.
:panel 999 "Help error" hidden
Something went wrong.
)";

Document sample() {
  auto doc = parseSource(kSource, "sample.hls");
  EXPECT_TRUE(doc.ok()) << (doc ? "" : doc.error().message);
  return *doc;
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Rewrites the checksum so that the reader looks past it at the damage.
void reseal(std::vector<std::uint8_t>& b) { put32(b, 12, crc32(std::span(b).subspan(16))); }

}  // namespace

TEST(HelpSource, ParagraphsListItemsAndEscapes) {
  Document doc = sample();
  ASSERT_EQ(doc.panels.size(), 3u);
  const Panel* p = doc.find(20);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->title, "zebra crossing");
  // An escaped line continues the paragraph; the backslash escapes only its first character.
  std::vector<std::string> want = {"First line of a paragraph continues here.", "Second paragraph.",
                                   "- a list item that goes on", "- another item - not an item, \\:text"};
  EXPECT_EQ(p->paragraphs, want);
  EXPECT_EQ(doc.find(7)->title, "Apple \"green\"");
  EXPECT_FALSE(doc.find(999)->inIndex);
  // The index is alphabetical and leaves hidden panels out.
  EXPECT_EQ(doc.index, (std::vector<std::uint16_t>{7, 20}));
}

TEST(HelpFile, CompiledFileReadsBackAsTheSource) {
  Document doc = sample();
  auto bytes = compile(doc);
  auto back = read(bytes);
  ASSERT_TRUE(back.ok()) << back.error().message;
  ASSERT_EQ(back->panels.size(), doc.panels.size());
  for (std::size_t i = 0; i < doc.panels.size(); ++i) {
    EXPECT_EQ(back->panels[i].id, doc.panels[i].id);
    EXPECT_EQ(back->panels[i].title, doc.panels[i].title);
    EXPECT_EQ(back->panels[i].paragraphs, doc.panels[i].paragraphs);
    EXPECT_EQ(back->panels[i].inIndex, doc.panels[i].inIndex);
  }
  EXPECT_EQ(back->index, doc.index);
  // 8 lies between the ids 7 and 20, so a lookup that returned the nearest panel would fail here.
  EXPECT_EQ(back->find(8), nullptr);
}

TEST(HelpSource, ErrorsNameFileAndLine) {
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"text first\n", "t.hls:1: text before the first :panel"},
      {":panel 1 \"A\"\nx\n:topic 2\n", "t.hls:3: unknown directive ':topic'"},
      {":panel\n", "t.hls:1: :panel needs a panel number"},
      {":panel 12x \"A\"\n", "t.hls:1: :panel needs a panel number"},
      {":panel 0 \"A\"\nx\n", "t.hls:1: panel number 0 is not between 1 and 65535"},
      {":panel 70000 \"A\"\nx\n", "t.hls:1: panel number 70000 is not between 1 and 65535"},
      {":panel 5 \"A\"\nx\n\n:panel 5 \"B\"\ny\n", "t.hls:4: panel 5 is defined twice (first at line 1)"},
      {":panel 5 A\nx\n", "t.hls:1: panel 5 needs a quoted title"},
      {":panel 5 \"A\nx\n", "t.hls:1: the title of panel 5 has no closing quote"},
      {":panel 5 \"  \"\nx\n", "t.hls:1: the title of panel 5 is empty"},
      {":panel 5 \"A\" shown\nx\n", "t.hls:1: unexpected 'shown' after the title"},
      {":panel 5 \"A\"\n\n:panel 6 \"B\"\ny\n", "t.hls:1: panel 5 has no text"},
      {":panel 5 \"A\"\nbell\a\n", "t.hls:2: control character 7 in the text"},
      {"# nothing\n", "t.hls:1: no panels"},
  };
  for (const Case& c : cases) {
    auto doc = parseSource(c.source, "t.hls");
    ASSERT_FALSE(doc.ok()) << c.source;
    EXPECT_EQ(doc.error().message, c.error) << c.source;
  }
}

// The carriage return goes with the line end and the tab becomes one blank, so neither reaches the
// paragraph or counts as a control character error.
TEST(HelpSource, CrLfLinesAndTabsAreText) {
  auto doc = parseSource(":panel 3 \"T\"\r\none\ttwo\r\n", "t.hls");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->find(3)->paragraphs, (std::vector<std::string>{"one two"}));
}

// Cuts to every length from 0 to one byte short of the whole, so the boundaries between header,
// directory, index and string area are all among them.
TEST(HelpFile, EveryTruncationIsRefused) {
  auto bytes = compile(sample());
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(read(cut).ok()) << "accepted " << n << " of " << bytes.size() << " bytes";
  }
}

TEST(HelpFile, DamageIsRefusedEvenWithAMatchingChecksum) {
  // The sample's three panels fix the offsets: the directory runs from 32 to 92 in 20-byte
  // entries, the index of two ids starts at 32 + 60 = 92, and the string area at 96. Entries are
  // in id order, so writing 1 at 32 + 20 puts it after panel 7.
  const auto good = compile(sample());
  struct Case {
    const char* what;
    void (*damage)(std::vector<std::uint8_t>&);
    // False only for the flipped text byte, which the checksum itself must catch; the other cases
    // carry a matching checksum, so another check has to refuse them.
    bool resealed;
  } cases[] = {
      {"one flipped byte of text", [](std::vector<std::uint8_t>& b) { b[b.size() - 3] ^= 0x20; }, false},
      {"signature", [](std::vector<std::uint8_t>& b) { b[0] = 'X'; }, true},
      {"version", [](std::vector<std::uint8_t>& b) { b[4] = 2; }, true},
      {"size field", [](std::vector<std::uint8_t>& b) { put32(b, 8, static_cast<std::uint32_t>(b.size() + 1)); }, true},
      {"no panels", [](std::vector<std::uint8_t>& b) { put32(b, 16, 0); }, true},
      {"more indexed than panels", [](std::vector<std::uint8_t>& b) { put32(b, 20, 9); }, true},
      {"string area moved", [](std::vector<std::uint8_t>& b) { put32(b, 24, 40); }, true},
      {"title beyond the area", [](std::vector<std::uint8_t>& b) { put32(b, 32 + 4, 0xFFFFFFF0u); }, true},
      {"text length overflowing", [](std::vector<std::uint8_t>& b) { put32(b, 32 + 16, 0xFFFFFFFFu); }, true},
      {"panels out of order", [](std::vector<std::uint8_t>& b) { b[32 + 20] = 1; b[32 + 21] = 0; }, true},
      {"panel 0", [](std::vector<std::uint8_t>& b) { b[32] = 0; b[33] = 0; }, true},
      {"index names a missing panel", [](std::vector<std::uint8_t>& b) { b[32 + 60] = 0x34; b[32 + 61] = 0x12; }, true},
  };
  for (const Case& c : cases) {
    auto bytes = good;
    c.damage(bytes);
    if (c.resealed) reseal(bytes);
    EXPECT_FALSE(read(bytes).ok()) << c.what;
  }
}

// The build-time tool: errors with file and line, and no file left behind.
class HelpCompilerTool : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("helpc_test_" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  int run(const std::string& source, const std::string& out, std::string* err) {
    fs::path src = dir / "in.hls";
    // The temporary stream closes at the end of this statement, so the source is complete on disk
    // before helpc opens it.
    std::ofstream(src, std::ios::binary) << source;
    fs::path errFile = dir / "err.txt";
    std::string cmd = std::string(HELPC_PATH) + " " + src.string() + " -o " + (dir / out).string() + " 2>" +
                      errFile.string();
    int status = std::system(cmd.c_str());
    std::ifstream e(errFile);
    err->assign(std::istreambuf_iterator<char>(e), {});
    // The exit code, or -1 if the command did not exit normally, which matches no code the tests
    // expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(HelpCompilerTool, CompilesAReadableFile) {
  std::string err;
  ASSERT_EQ(run(kSource, "OUT.HLP", &err), 0) << err;
  std::ifstream in(dir / "OUT.HLP", std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto doc = read(bytes);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->panels.size(), 3u);
}

TEST_F(HelpCompilerTool, ReportsTheLineAndWritesNothing) {
  std::string err;
  // 1 is helpc's code for a source error; wrong arguments give 2. The repeated panel is on the
  // third line, and helpc parses before it opens its output, so BAD.HLP is never created.
  EXPECT_EQ(run(":panel 4 \"A\"\ntext\n:panel 4 \"B\"\nmore\n", "BAD.HLP", &err), 1);
  EXPECT_NE(err.find("in.hls:3: panel 4 is defined twice"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir / "BAD.HLP"));
}
