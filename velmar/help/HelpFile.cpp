/*
 * Turns help source into a Document, a Document into the bytes of a help file, and such bytes back
 * into a Document. SourceReader walks the source line by line and gathers text until a blank line,
 * a list item or the next panel ends the paragraph. compile writes a header, a directory of
 * panels, the index and one string area, in that order. read checks the header and checksum before
 * it follows the offsets in the directory. Panels are kept in rising order of id throughout,
 * because Document::find searches by halving.
 */
#include "help/HelpFile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>

namespace velmar::help {

namespace {

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The index lists panels alphabetically, without regard to case.
std::vector<std::uint16_t> buildIndex(const std::vector<Panel>& panels) {
  std::vector<const Panel*> listed;
  for (const Panel& p : panels)
    if (p.inIndex) listed.push_back(&p);
  // Titles that differ only in case compare equal here, so the id decides between them and the
  // order does not depend on the input's.
  std::stable_sort(listed.begin(), listed.end(), [](const Panel* a, const Panel* b) {
    std::string la = lowerAscii(a->title), lb = lowerAscii(b->title);
    return la != lb ? la < lb : a->id < b->id;
  });
  std::vector<std::uint16_t> ids;
  for (const Panel* p : listed) ids.push_back(p->id);
  return ids;
}

// ---- source ------------------------------------------------------------------

class SourceReader {
 public:
  // Both views are kept without copying the characters, so the source and the file name must
  // outlive the reader.
  SourceReader(std::string_view source, std::string_view fileName) : source_(source), fileName_(fileName) {}

  Result<Document> run();

 private:
  Error at(std::size_t line, const std::string& message) const {
    return Error{std::string(fileName_) + ":" + std::to_string(line) + ": " + message};
  }
  std::optional<Error> directive(std::string_view text, std::size_t line);
  std::optional<Error> textLine(std::string_view text, std::size_t line);
  std::optional<Error> endPanel();
  void endParagraph();

  std::string_view source_;
  std::string_view fileName_;
  Document doc_;
  std::map<std::uint16_t, std::size_t> seen_;  // panel id -> line of its :panel
  bool inPanel_ = false;  // the last panel of doc_ takes the text
  // Line of the open panel's directive. A panel without text is noticed only when it ends, and the
  // message has to point back here.
  std::size_t panelLine_ = 0;
  // Looked up afresh each time, because adding a panel can move the others in memory and leave a
  // stored pointer dangling.
  Panel* panel() { return inPanel_ ? &doc_.panels.back() : nullptr; }
  std::string paragraph_;
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Empty paragraphs are not stored, so calling this twice in a row does no harm and endPanel can
// take an empty list to mean no text.
void SourceReader::endParagraph() {
  if (panel() && !paragraph_.empty()) panel()->paragraphs.push_back(paragraph_);
  paragraph_.clear();
}

std::optional<Error> SourceReader::endPanel() {
  // The pending paragraph must be stored first, or a panel whose only text runs right up to the
  // next directive would count as empty.
  endParagraph();
  if (panel() && panel()->paragraphs.empty())
    return at(panelLine_, "panel " + std::to_string(panel()->id) + " has no text");
  inPanel_ = false;
  return std::nullopt;
}

// Handles a line such as :panel 12 "Copy" hidden. The new panel is added only after the whole line
// has passed its checks.
std::optional<Error> SourceReader::directive(std::string_view text, std::size_t line) {
  std::string_view rest = text.substr(1);
  std::size_t wordEnd = rest.find_first_of(" \t");
  std::string_view word = rest.substr(0, wordEnd);
  // The test for npos is needed because substr throws when its start lies beyond the end.
  rest = wordEnd == std::string_view::npos ? std::string_view() : trim(rest.substr(wordEnd));
  if (word != "panel") return at(line, "unknown directive ':" + std::string(word) + "'");
  if (auto e = endPanel()) return e;

  std::size_t idEnd = rest.find_first_of(" \t");
  std::string_view idText = rest.substr(0, idEnd);
  unsigned id = 0;
  auto [ptr, ec] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
  // The whole word up to the next blank must be digits, so 12x is refused, and so is a title that
  // follows the number without a blank.
  if (idText.empty() || ec != std::errc() || ptr != idText.data() + idText.size())
    return at(line, ":panel needs a panel number");
  // The range is checked before the casts to 16 bits below, where 65537 would turn into 1.
  if (id == 0 || id > 0xFFFF) return at(line, "panel number " + std::string(idText) + " is not between 1 and 65535");
  if (auto it = seen_.find(static_cast<std::uint16_t>(id)); it != seen_.end())
    return at(line, "panel " + std::to_string(id) + " is defined twice (first at line " +
                        std::to_string(it->second) + ")");
  rest = idEnd == std::string_view::npos ? std::string_view() : trim(rest.substr(idEnd));

  if (rest.empty() || rest.front() != '"') return at(line, "panel " + std::to_string(id) + " needs a quoted title");
  std::string title;
  std::size_t i = 1;
  for (; i < rest.size() && rest[i] != '"'; ++i) {
    // A backslash takes the next character as it is, so \" puts a quote into the title instead of
    // ending it.
    if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
    title += rest[i];
  }
  if (i >= rest.size()) return at(line, "the title of panel " + std::to_string(id) + " has no closing quote");
  if (trim(title).empty()) return at(line, "the title of panel " + std::to_string(id) + " is empty");
  if (title.size() > kMaxTitleLength)
    return at(line, "the title of panel " + std::to_string(id) + " is longer than " +
                        std::to_string(kMaxTitleLength) + " characters");
  std::string_view options = trim(rest.substr(i + 1));
  bool hidden = false;
  if (options == "hidden") hidden = true;
  else if (!options.empty()) return at(line, "unexpected '" + std::string(options) + "' after the title");

  seen_[static_cast<std::uint16_t>(id)] = line;
  doc_.panels.push_back(Panel{static_cast<std::uint16_t>(id), title, {}, !hidden});
  inPanel_ = true;
  panelLine_ = line;
  return std::nullopt;
}

// Lines of one paragraph are joined by a single blank. A list item starts a paragraph of its own
// and keeps its dash. A leading backslash is removed and makes the rest plain text, so \- does not
// start an item. The text must not be empty, which run ensures.
std::optional<Error> SourceReader::textLine(std::string_view text, std::size_t line) {
  if (!panel()) return at(line, "text before the first :panel");
  bool escaped = text.front() == '\\';
  if (escaped) text.remove_prefix(1);
  if (!escaped && (text.starts_with("- ") || text == "-")) endParagraph();
  if (!paragraph_.empty()) paragraph_ += ' ';
  paragraph_ += text;
  return std::nullopt;
}

Result<Document> SourceReader::run() {
  std::size_t line = 0;
  std::size_t pos = 0;
  while (pos < source_.size()) {
    ++line;
    std::size_t end = source_.find('\n', pos);
    if (end == std::string_view::npos) end = source_.size();
    // A copy, because tabs are replaced in place. The views taken from it last for this turn of
    // the loop only, so whatever is kept must be copied.
    std::string raw(source_.substr(pos, end - pos));
    pos = end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // This runs before comments are skipped, so they are checked too. It also keeps zero bytes out
    // of titles and text, which read would refuse.
    for (char& c : raw) {
      if (c == '\t') c = ' ';
      else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
        return at(line, "control character " + std::to_string(static_cast<unsigned char>(c)) + " in the text");
    }
    if (raw.starts_with("#")) continue;
    std::string_view text = trim(raw);
    if (text.empty()) {
      endParagraph();
      continue;
    }
    // The untrimmed line is tested, as for comments above, so an indented colon or # is ordinary
    // text.
    std::optional<Error> e = raw.starts_with(":") ? directive(text, line) : textLine(text, line);
    if (e) return *e;
  }
  // No directive follows the last panel, so it is closed here. This must come before the sort,
  // after which the last element need not be the open panel.
  if (auto e = endPanel()) return *e;
  if (doc_.panels.empty()) return Error{std::string(fileName_) + ":" + std::to_string(line) + ": no panels"};
  std::sort(doc_.panels.begin(), doc_.panels.end(), [](const Panel& a, const Panel& b) { return a.id < b.id; });
  doc_.index = buildIndex(doc_.panels);
  // doc_ is a member, so without the move it would be copied. The reader is spent afterwards.
  return std::move(doc_);
}

// ---- compiled form -------------------------------------------------------------

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
  // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit a
  // signed int.
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A line feed separates paragraphs in the file, so a paragraph that itself held one between other
// characters would be read back as two.
std::string joinParagraphs(const std::vector<std::string>& paragraphs) {
  std::string text;
  for (const std::string& p : paragraphs) {
    if (!text.empty()) text += '\n';
    text += p;
  }
  return text;
}

Error broken(const std::string& why) { return Error{"not a valid help file: " + why}; }

}  // namespace

const Panel* Document::find(std::uint16_t id) const {
  // Halving works only while the panels are sorted by id. The pointer returned refers into panels
  // and is null when the id is absent.
  auto it = std::lower_bound(panels.begin(), panels.end(), id, [](const Panel& p, std::uint16_t v) { return p.id < v; });
  return it != panels.end() && it->id == id ? &*it : nullptr;
}

// The common CRC-32 in its reflected form, one byte at a time through a table built on the first
// call. No bytes at all give 0.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

Result<Document> parseSource(std::string_view source, std::string_view fileName) {
  return SourceReader(source, fileName).run();
}

std::vector<std::uint8_t> compile(const Document& in) {
  // Sorting and indexing are done on a copy, and the index that came with the document is replaced
  // by one built from its panels.
  Document doc = in;
  std::sort(doc.panels.begin(), doc.panels.end(), [](const Panel& a, const Panel& b) { return a.id < b.id; });
  doc.index = buildIndex(doc.panels);

  // Strings are gathered apart while the directory is written, with offsets counted from the start
  // of their area. If the first panel has the title "Copy" and ten bytes of text, they lie at 0
  // and 4, and the next title at 14.
  std::string strings;
  std::vector<std::uint8_t> out = {'V', 'H', 'L', 'P'};
  put16(out, kFormatVersion);
  put16(out, static_cast<std::uint16_t>(kHeaderSize));
  put32(out, 0);  // file size, below
  put32(out, 0);  // checksum, below
  put32(out, static_cast<std::uint32_t>(doc.panels.size()));
  put32(out, static_cast<std::uint32_t>(doc.index.size()));
  put32(out, 0);  // string area offset, below
  put32(out, 0);  // string area size, below
  for (const Panel& p : doc.panels) {
    std::string text = joinParagraphs(p.paragraphs);
    put16(out, p.id);
    put16(out, p.inIndex ? kPanelInIndex : 0);
    put32(out, static_cast<std::uint32_t>(strings.size()));
    put32(out, static_cast<std::uint32_t>(p.title.size()));
    strings += p.title;
    put32(out, static_cast<std::uint32_t>(strings.size()));
    put32(out, static_cast<std::uint32_t>(text.size()));
    strings += text;
  }
  for (std::uint16_t id : doc.index) put16(out, id);
  // At this point the output ends exactly where the strings will start, so this must precede the
  // insert. Two panels, one of them indexed, give 32 + 2 * 20 + 2 = 74.
  set32(out, 24, static_cast<std::uint32_t>(out.size()));
  set32(out, 28, static_cast<std::uint32_t>(strings.size()));
  out.insert(out.end(), strings.begin(), strings.end());
  set32(out, 8, static_cast<std::uint32_t>(out.size()));
  // The checksum covers everything from byte 16 on, including the area's offset and size, so those
  // must be filled in first. The file size and the checksum itself lie outside it.
  set32(out, 12, crc32(std::span(out).subspan(16)));
  return out;
}

Result<Document> read(std::span<const std::uint8_t> b) {
  // This must come first: get16 and get32 do not check bounds, and the header is read at fixed
  // offsets.
  if (b.size() < kHeaderSize) return broken("shorter than its header");
  if (std::memcmp(b.data(), "VHLP", 4) != 0) return broken("wrong signature");
  if (get16(b, 4) != kFormatVersion) return broken("format version " + std::to_string(get16(b, 4)));
  if (get16(b, 6) != kHeaderSize) return broken("wrong header size");
  if (get32(b, 8) != b.size()) return broken("its size says " + std::to_string(get32(b, 8)) + " bytes, it has " +
                                             std::to_string(b.size()));
  if (get32(b, 12) != crc32(b.subspan(16))) return broken("checksum mismatch");
  // Held in 64 bits so that the products and sums below cannot wrap around.
  std::uint64_t panels = get32(b, 16), indexed = get32(b, 20);
  std::uint64_t areaAt = get32(b, 24), areaSize = get32(b, 28);
  if (panels == 0 || panels > 0xFFFF || indexed > panels) return broken("impossible panel counts");
  // With the next check this pins down the layout: directory and index exactly fill the space
  // between header and strings, so the loops below stay inside the bytes.
  if (areaAt != kHeaderSize + panels * kDirectoryEntrySize + indexed * 2) return broken("string area misplaced");
  if (areaAt + areaSize != b.size()) return broken("string area does not end the file");
  std::span<const std::uint8_t> area = b.subspan(static_cast<std::size_t>(areaAt));

  auto text = [&](std::uint32_t at, std::uint32_t size, std::string& out) {
    // Widening before the addition keeps a huge offset plus size from wrapping to a small number
    // that would pass.
    if (std::uint64_t{at} + size > areaSize) return false;
    out.assign(reinterpret_cast<const char*>(area.data()) + at, size);
    return out.find('\0') == std::string::npos;
  };

  Document doc;
  for (std::size_t i = 0; i < panels; ++i) {
    std::size_t e = kHeaderSize + i * kDirectoryEntrySize;
    Panel p;
    p.id = get16(b, e);
    p.inIndex = (get16(b, e + 2) & kPanelInIndex) != 0;
    std::string body;
    if (p.id == 0) return broken("panel number 0");
    // Strictly rising ids rule out duplicates and give doc.find, used for the index below, the
    // order it needs.
    if (!doc.panels.empty() && p.id <= doc.panels.back().id) return broken("panels out of order");
    if (!text(get32(b, e + 4), get32(b, e + 8), p.title) || p.title.empty() || p.title.size() > kMaxTitleLength)
      return broken("bad title of panel " + std::to_string(p.id));
    if (!text(get32(b, e + 12), get32(b, e + 16), body)) return broken("bad text of panel " + std::to_string(p.id));
    // Empty pieces are dropped: "a\n\nb" gives the two paragraphs a and b, and an empty body gives
    // none.
    for (std::size_t start = 0; start <= body.size();) {
      std::size_t nl = body.find('\n', start);
      if (nl == std::string::npos) nl = body.size();
      if (nl > start) p.paragraphs.push_back(body.substr(start, nl - start));
      start = nl + 1;
    }
    doc.panels.push_back(std::move(p));
  }
  std::size_t indexAt = kHeaderSize + static_cast<std::size_t>(panels) * kDirectoryEntrySize;
  for (std::size_t i = 0; i < indexed; ++i) {
    std::uint16_t id = get16(b, indexAt + 2 * i);
    const Panel* p = doc.find(id);
    if (!p || !p->inIndex) return broken("index names panel " + std::to_string(id) + ", which is not indexed");
    doc.index.push_back(id);
  }
  return doc;
}

}  // namespace velmar::help
