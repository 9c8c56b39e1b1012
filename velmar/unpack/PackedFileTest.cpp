// The packed format: round trips, and every way a packed file can be bad.
#include "unpack/PackedFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>
#include <string>

namespace velmar::unpack {
namespace {

// A FILE over a string, read or written in memory.
std::FILE* reader(const std::string& bytes) {
  // A tmpfile vanishes when it is closed, so the caller's fclose is all the cleanup needed.
  std::FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

// Rewinds first, so it returns the whole file wherever the last write left the position. The
// stream stays open for the caller to close.
std::string contents(std::FILE* f) {
  std::rewind(f);
  std::string out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

std::string packed(const std::string& content, const std::string& name) {
  std::FILE* in = reader(content);
  std::FILE* out = std::tmpfile();
  EXPECT_TRUE(pack(in, name, out).ok());
  std::string bytes = contents(out);
  std::fclose(in);
  std::fclose(out);
  return bytes;
}

// When headerOk is false the other fields keep their defaults, so a fault of None says nothing by
// itself; the tests on damaged bodies assert headerOk first.
struct Unpacked {
  bool headerOk = false;
  std::string name;
  UnpackFault fault = UnpackFault::None;
  std::string content;
};

Unpacked unpackBytes(const std::string& bytes) {
  Unpacked u;
  std::FILE* in = reader(bytes);
  auto header = readHeader(in);
  if (header) {
    u.headerOk = true;
    u.name = header->name;
    std::FILE* out = std::tmpfile();
    u.fault = unpackBody(in, *header, out).fault;
    // Taken even after a fault, so content may then be just the part written before it.
    u.content = contents(out);
    std::fclose(out);
  }
  std::fclose(in);
  return u;
}

// The standard fixes the sequence mt19937 gives for a seed, so the same seed yields the same bytes
// on each run.
std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

TEST(PackedFile, RoundTripsByteForByte) {
  // Repetitive text that compresses well, in contrast to the random case, so that a small input
  // expands into a larger output.
  const std::string text = [] {
    std::string s;
    for (int i = 0; i < 5000; ++i) s += "line " + std::to_string(i) + " of the readme\r\n";
    return s;
  }();
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"empty", ""},
      {"one byte", std::string(1, '\0')},
      {"text", text},
      // Incompressible and bigger than a 1.44 MB diskette: several stream blocks.
      {"over a diskette", randomBytes(1474560 + 4096, 7)},
  };
  for (const auto& c : cases) {
    const std::string bytes = packed(c.content, "ZORVANK.EXE");
    Unpacked u = unpackBytes(bytes);
    ASSERT_TRUE(u.headerOk) << c.what;
    EXPECT_EQ(u.name, "ZORVANK.EXE") << c.what;
    EXPECT_EQ(u.fault, UnpackFault::None) << c.what;
    // EXPECT_TRUE with a count of bytes, since EXPECT_EQ would print the contents on failure, up
    // to 1.4 MB of them.
    EXPECT_TRUE(u.content == c.content) << c.what << ": " << u.content.size() << " bytes back of " << c.content.size();
  }
}

TEST(PackedFile, KeepsANameWithBlanks) {
  Unpacked u = unpackBytes(packed("x", "READ ME.TXT"));
  EXPECT_EQ(u.name, "READ ME.TXT");
  EXPECT_EQ(u.content, "x");
}

TEST(PackedFile, DamagedOrCutShortInputIsTheInputsFault) {
  // The random part hardly shrinks, so the packed file is some 3000 bytes long and its middle lies
  // well past the 27 bytes of the naming frame. Flipping or cutting there leaves the header
  // readable.
  const std::string content = randomBytes(3000, 1) + std::string(20000, 'a');
  const std::string good = packed(content, "A.DLL");
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x40;
  std::string badChecksum = good;
  // A zstd frame with a checksum ends in its four bytes, so changing the last byte spoils the
  // checksum and leaves the compressed data alone.
  badChecksum.back() ^= 0x01;
  // The sum 8 + 4 + 1 + 1 + 5 + 8 = 27 is the naming frame for A.DLL: magic and length, tag,
  // version, name length, name, content size. What follows it is the compressed frame.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a byte flipped", flipped},
      {"checksum wrong", badChecksum},
      {"cut in the body", good.substr(0, good.size() / 2)},
      {"last byte missing", good.substr(0, good.size() - 1)},
      {"header only", good.substr(0, 8 + 4 + 1 + 1 + 5 + 8)},
      {"something after the frame", good + "x"},
      {"a second frame after it", good + good.substr(8 + 4 + 1 + 1 + 5 + 8)},
  };
  for (const auto& c : cases) {
    Unpacked u = unpackBytes(c.bytes);
    // The header has to be accepted, or the fault checked next would be the default and not the
    // verdict of unpackBody.
    ASSERT_TRUE(u.headerOk) << c.what;
    EXPECT_EQ(u.fault, UnpackFault::Input) << c.what;
  }
}

TEST(PackedFile, RejectsHeadersThatAreNotOurs) {
  const std::string good = packed("abc", "A.TXT");
  std::string foreignTag = good;
  // The payload starts at byte 8, after the magic number and the length, and the tag is its first
  // field.
  foreignTag[8] = 'Q';
  std::string newer = good;
  // Byte 12 is the version, right after the four bytes of the tag; readHeader accepts just the one
  // that pack writes.
  newer[12] = 9;
  std::string longName = good;
  longName[13] = 40;  // says the name is longer than the frame holds
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"plain text", "README for Zorvank/2\r\n"},
      {"cut in the header", good.substr(0, 10)},
      {"another tag", foreignTag},
      {"newer version", newer},
      {"name length wrong", longName},
  };
  for (const auto& c : cases) EXPECT_FALSE(unpackBytes(c.bytes).headerOk) << c.what;
}

// The naming frame written by hand, as a foreign or hostile tool could.
std::string handMadeHeader(const std::string& name) {
  // The tag, version and magic number are spelled out here instead of taken from the code, so a
  // change to the format there makes this test fail.
  std::string payload = "ZRVP";
  payload.push_back(1);
  payload.push_back(static_cast<char>(name.size()));
  payload += name;
  // The content size is left at zero and no compressed frame follows: readHeader looks at neither.
  payload += std::string(8, '\0');
  // The magic number 0x184D2A5F with its lowest byte first, as it lies in the file.
  std::string frame = "\x5F\x2A\x4D\x18";
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((payload.size() >> (8 * i)) & 0xFF));
  return frame + payload;
}

// A name from a packed file becomes a file in the target folder: a name with
// a folder in it would write elsewhere.
TEST(PackedFile, AHeaderNamingAPathIsRefused) {
  // A good name goes first: it shows that the handmade frame itself is accepted, so the refusals
  // below are due to the names.
  ASSERT_TRUE(unpackBytes(handMadeHeader("GOOD.TXT")).headerOk);
  for (const std::string& bad : std::vector<std::string>{"..\\AUTOEXEC.BAT", "../x", "C:X", "..", ".", "A\\B", "A/B", std::string("A\x01", 2)})
    EXPECT_FALSE(unpackBytes(handMadeHeader(bad)).headerOk) << bad;
  // Packing applies the same rule, so such a name does not get into a packed file in the first
  // place.
  std::FILE* in = reader("x");
  std::FILE* out = std::tmpfile();
  EXPECT_FALSE(pack(in, "DIR\\FILE", out).ok());
  std::fclose(in);
  std::fclose(out);
}

TEST(PackedFile, AFullDiskIsTheOutputsFault) {
  // Writes to this Linux device fail as on a full disk. Whether the error appears in a write or at
  // the final flush, unpackBody reports the output.
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full";
  std::FILE* in = reader(packed(randomBytes(200000, 3), "BIG.DAT"));
  auto header = readHeader(in);
  ASSERT_TRUE(header.ok());
  EXPECT_EQ(unpackBody(in, *header, full).fault, UnpackFault::Output);
  std::fclose(in);
  std::fclose(full);
}

// The drive's room bounds what is written, whatever the header says: past
// it the output is at fault, with no more than the room written.
TEST(PackedFile, MoreThanTheRoomIsTheOutputsFault) {
  // No room at all, room that ends early in the content, and one byte less than the 200000 needed.
  for (std::uint64_t room : {0ull, 1000ull, 199999ull}) {
    SCOPED_TRACE(room);
    std::FILE* in = reader(packed(randomBytes(200000, 4), "BIG.DAT"));
    auto header = readHeader(in);
    ASSERT_TRUE(header.ok());
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(unpackBody(in, *header, out, room).fault, UnpackFault::Output);
    std::fclose(in);
    std::fclose(out);
  }
  std::FILE* in = reader(packed(randomBytes(200000, 4), "BIG.DAT"));
  auto header = readHeader(in);
  std::FILE* out = std::tmpfile();
  // Room for exactly the content is enough: the limit is exceeded only from the next byte on.
  EXPECT_EQ(unpackBody(in, *header, out, 200000).fault, UnpackFault::None);
  std::fclose(in);
  std::fclose(out);
}

// Besides usual names, this covers one with no dot, one with a single-letter extension, which is
// replaced whole, and one that ends in its dot.
TEST(PackedFile, PackedNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"ZORVANK.EXE", "ZORVANK.EX_"}, {"ZORVHOOK.DLL", "ZORVHOOK.DL_"}, {"ZORVANK.HLP", "ZORVANK.HL_"},
      {"README", "README._"},         {"A.B", "A._"},                   {"X.", "X._"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(packedName(name), want) << name;
}

}  // namespace
}  // namespace velmar::unpack
