/*
 * Turns emulator sessions from text into Session values and back, and a Session into its 12-byte
 * descriptor. parseSessions splits each line of the file into words, while parseSessionText splits
 * a command argument at its colons. Both hand ordinary fields to sessionFrom and hex ones to
 * hexDescriptor, so the two notations obey the same limits. sessionsText writes a table in the
 * form parseSessions reads. No state is kept between calls.
 */
#include "emulator/Sessions.h"

#include <charconv>

namespace velmar::emulator {

namespace {

constexpr std::size_t kLongName = 8;

// A quote mark switches quoting on or off and is itself dropped, so blanks can stand inside a
// word. An empty pair still yields a word: session B "" P gives four, the third empty. Counting \r
// as a blank lets files with CRLF line ends parse.
std::vector<std::string> words(std::string_view line, bool& unclosed) {
  std::vector<std::string> out;
  std::size_t i = 0;
  unclosed = false;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    std::string word;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t' && line[i] != '\r'))) {
      if (line[i] == '"') {
        quoted = !quoted;
      } else {
        word.push_back(line[i]);
      }
      ++i;
    }
    // Inside quotes the inner loop stops only at the end of the line, so a word that ends while
    // quoted has no closing quote.
    if (quoted) unclosed = true;
    out.push_back(std::move(word));
  }
  return out;
}

// from_chars takes neither a sign nor leading blanks for an unsigned value, so "-1" and "" fail.
// The end check refuses "12x", and the range check refuses 70000, which parses but does not fit 16
// bits.
std::optional<std::uint16_t> number16(std::string_view s) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<Descriptor> hexDescriptor(std::string_view hex) {
  if (hex.size() != 24) return std::nullopt;
  Descriptor d{};
  for (std::size_t i = 0; i < 12; ++i) {
    unsigned byte = 0;
    auto [end, ec] = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, byte, 16);
    // The end check matters: for "1G" from_chars reads the 1 and reports no error, but stops one
    // digit short.
    if (ec != std::errc() || end != hex.data() + 2 * i + 2) return std::nullopt;
    d[i] = static_cast<std::uint8_t>(byte);
  }
  return d;
}

std::string hexOf(const Descriptor& d) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (std::uint8_t b : d) {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

// Fields left out keep the defaults of Session: type H, size 1920, connect code 0.
velmar::Result<Session> sessionFrom(const std::vector<std::string>& f) {
  // f: SHORT LONG [TYPE [SIZE [CONNECT]]]
  Session s;
  if (f.size() < 2 || f.size() > 5) return velmar::Error{"a session is SHORT LONG [TYPE [SIZE [CONNECT]]]"};
  if (f[0].size() != 1) return velmar::Error{"a session's short name is one character: \"" + f[0] + "\""};
  s.shortName = f[0][0];
  if (f[1].size() > kLongName) return velmar::Error{"a long name has at most 8 characters: \"" + f[1] + "\""};
  s.longName = f[1];
  if (f.size() > 2) {
    if (f[2].size() != 1) return velmar::Error{"a session's type is one letter (H for a host): \"" + f[2] + "\""};
    s.type = f[2][0];
  }
  if (f.size() > 3) {
    auto size = number16(f[3]);
    if (!size) return velmar::Error{"a presentation-space size is 0 to 65535: \"" + f[3] + "\""};
    s.size = *size;
  }
  if (f.size() > 4) {
    auto rc = number16(f[4]);
    if (!rc) return velmar::Error{"a connect return code is 0 to 65535: \"" + f[4] + "\""};
    s.connectRc = *rc;
  }
  return s;
}

}  // namespace

Descriptor Session::descriptor() const {
  if (raw) return *raw;
  Descriptor d{};
  d[0] = static_cast<std::uint8_t>(shortName);
  for (std::size_t i = 0; i < kLongName; ++i)
    d[1 + i] = static_cast<std::uint8_t>(i < longName.size() ? longName[i] : ' ');
  d[9] = static_cast<std::uint8_t>(type);
  // The size goes low byte first whatever the host's byte order: 1920 is 0x0780 and becomes 0x80,
  // 0x07.
  d[10] = static_cast<std::uint8_t>(size & 0xFF);
  d[11] = static_cast<std::uint8_t>(size >> 8);
  return d;
}

// The first bad line ends the parse with an error and no table. Sessions add up in file order,
// whereas a repeated count or query_rc replaces the earlier value.
velmar::Result<SessionTable> parseSessions(std::string_view text) {
  SessionTable table;
  int line = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    // Blank lines and comments are counted too, so the number in a message matches the line in an
    // editor.
    ++line;
    auto fail = [&](const std::string& what) {
      return velmar::Error{std::string(kSessionsFile) + ":" + std::to_string(line) + ": " + what};
    };
    bool unclosed = false;
    std::vector<std::string> w = words(raw, unclosed);
    if (unclosed) return fail("a quote is not closed");
    if (w.empty() || w[0].front() == '#') continue;
    if (w[0] == "session") {
      auto s = sessionFrom(std::vector<std::string>(w.begin() + 1, w.end()));
      if (!s) return fail(s.error().message);
      table.sessions.push_back(*s);
    } else if (w[0] == "raw") {
      auto d = w.size() == 2 ? hexDescriptor(w[1]) : std::nullopt;
      if (!d) return fail("raw takes one descriptor of 24 hex digits");
      Session s;
      s.raw = *d;
      // The short name is copied out of the descriptor because sessions are looked up by this
      // field, not by the raw bytes. The connect code stays at its default of 0.
      s.shortName = static_cast<char>((*d)[0]);
      table.sessions.push_back(s);
    } else if (w[0] == "count" || w[0] == "query_rc") {
      auto n = w.size() == 2 ? number16(w[1]) : std::nullopt;
      if (!n) return fail(w[0] + " takes a number from 0 to 65535");
      (w[0] == "count" ? table.reportedCount : table.queryRc) = *n;
    } else if (w[0] == "log") {
      if (w.size() != 1) return fail("log takes nothing");
      table.log = true;
    } else {
      return fail("unknown line \"" + w[0] + "\" (session, raw, count, query_rc or log)");
    }
  }
  return table;
}

std::string sessionsText(const SessionTable& table) {
  std::string out =
      "# Sessions of the TAVROLIN terminal emulator, in the order it reports them:\n"
      "#   session SHORT \"LONG NAME\" TYPE SIZE CONNECT\n";
  for (const Session& s : table.sessions) {
    if (s.raw) {
      out += "raw " + hexOf(*s.raw) + "\n";
      continue;
    }
    // The name is quoted even when empty, otherwise the type would be read back in its place.
    out += std::string("session ") + s.shortName + " \"" + s.longName + "\" " + s.type + " " + std::to_string(s.size) +
           " " + std::to_string(s.connectRc) + "\n";
  }
  if (table.reportedCount) out += "count " + std::to_string(*table.reportedCount) + "\n";
  if (table.queryRc) out += "query_rc " + std::to_string(*table.queryRc) + "\n";
  if (table.log) out += "log\n";
  return out;
}

velmar::Result<Session> parseSessionText(std::string_view text) {
  if (text.rfind("raw:", 0) == 0) {
    auto d = hexDescriptor(text.substr(4));
    if (!d) return velmar::Error{"raw: takes a descriptor of 24 hex digits"};
    Session s;
    s.raw = *d;
    s.shortName = static_cast<char>((*d)[0]);
    return s;
  }
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    std::size_t colon = text.find(':', start);
    // The piece after the last colon is added even when empty: "A:" gives a session with an empty
    // long name, while "" gives a single field, which sessionFrom refuses.
    fields.emplace_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return sessionFrom(fields);
}

}  // namespace velmar::emulator
