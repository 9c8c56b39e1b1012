/*
 * Reads a machine's settings from INI-like text, and writes both the initial text and a changed
 * password hash. Parser goes line by line: a header selects the section, and each key goes to that
 * section's handler, which fills settings_. The first error stops the parse and is the one
 * reported. Checks that need the whole text, such as whether the boot drive exists, wait for
 * finish. withLockupPasswordHash edits the text directly instead of writing parsed settings back,
 * so comments and layout survive.
 */
#include "prefix/Settings.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace velmar::prefix {

namespace {

// Returns a view into the caller's text, valid only as long as that text is. Dropping '\r' lets
// files with CRLF line ends parse.
std::string_view trim(std::string_view s) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Changes ASCII letters only and keeps the length, so a position found in the result also fits the
// original; the screen key relies on that.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

char upperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The number must fill the whole view: "12x", " 12", "+12" and an empty view give nullopt, as does
// a value too large for T. Callers trim first where blanks are allowed.
template <class T>
std::optional<T> parseNumber(std::string_view s) {
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// An unknown word gives nullopt rather than false, so that a typing error is reported.
std::optional<bool> parseFlag(std::string_view s) {
  const std::string v = lower(s);
  if (v == "yes" || v == "true" || v == "on" || v == "1") return true;
  if (v == "no" || v == "false" || v == "off" || v == "0") return false;
  return std::nullopt;
}

enum class Section { None, Machine, Lockup, Drive, Lpt1, Host };

// Serves one text only: the line count, the sections seen and the error all carry over from line
// to line and are not reset by run.
class Parser {
 public:
  explicit Parser(std::string_view fileName) : fileName_(fileName) {}

  velmar::Result<Settings> run(std::string_view text) {
    // Only drives named in the text may count, whatever a fresh Settings holds.
    settings_.drives.clear();
    std::size_t start = 0;
    // The <= also handles a last line without a newline; after a final newline it parses one more
    // empty line, which does nothing.
    while (start <= text.size() && error_.empty()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      ++line_;
      parseLine(text.substr(start, end - start));
      start = end + 1;
    }
    if (error_.empty()) finish();
    if (!error_.empty()) return velmar::Error{error_};
    return settings_;
  }

 private:
  void fail(std::string_view what) {
    // Keeps the first message. parseSectionHeader goes on after closeSection has failed, and a
    // later complaint must not hide the earlier one.
    if (error_.empty()) error_ = fileName_ + ":" + std::to_string(line_) + ": " + std::string(what);
  }
  void failFile(std::string_view what) {
    if (error_.empty()) error_ = fileName_ + ": " + std::string(what);
  }

  void parseLine(std::string_view raw) {
    if (raw.find('\0') != std::string_view::npos) return fail("the line holds a NUL byte");
    std::string_view s = trim(raw);
    // A comment mark counts only at the start of a line; a '#' or ';' further on belongs to the
    // value.
    if (s.empty() || s.front() == '#' || s.front() == ';') return;
    if (s.front() == '[') return parseSectionHeader(s);
    // The first '=' separates, so a value may hold more of them. The key is lowered but the value
    // keeps its case, which matters for host paths and commands.
    const std::size_t eq = s.find('=');
    if (eq == std::string_view::npos) return fail("expected \"key = value\" or \"[section]\"");
    const std::string key = lower(trim(s.substr(0, eq)));
    const std::string_view value = trim(s.substr(eq + 1));
    if (key.empty()) return fail("a key name is missing before '='");
    if (section_ == Section::None) return fail("\"" + key + "\" is outside any [section]");
    // Repeats are refused rather than letting the last one win. The list is emptied at each
    // header, so [drive A] and [drive C] can both set "path".
    if (std::find(keysSeen_.begin(), keysSeen_.end(), key) != keysSeen_.end())
      return fail("\"" + key + "\" is set twice in this section");
    keysSeen_.push_back(key);
    switch (section_) {
      case Section::Machine: return machineKey(key, value);
      case Section::Lockup: return lockupKey(key, value);
      case Section::Drive: return driveKey(key, value);
      case Section::Lpt1: return lpt1Key(key, value);
      case Section::Host: return hostKey(key, value);
      case Section::None: return;
    }
  }

  void parseSectionHeader(std::string_view s) {
    // A lone "[" fails here too, so the substr below has at least two characters to strip.
    if (s.back() != ']') return fail("a section header must end with ']'");
    // Must come before the new section is entered, as that replaces the drive state closeSection
    // checks.
    closeSection();
    const std::string name = lower(trim(s.substr(1, s.size() - 2)));
    keysSeen_.clear();
    if (name == "machine") return enter(Section::Machine, machineSeen_);
    if (name == "lockup") return enter(Section::Lockup, lockupSeen_);
    if (name == "device lpt1") return enter(Section::Lpt1, lpt1Seen_);
    if (name == "host") return enter(Section::Host, hostSeen_);
    // The rest of the name is the letter, so "[drive C]", "[Drive c:]" and "[drive  C]" all reach
    // enterDrive with C in lower case.
    if (name.rfind("drive", 0) == 0) return enterDrive(trim(std::string_view(name).substr(5)));
    fail("unknown section [" + name + "]");
  }

  // The flag belongs to one section and is never cleared, so a second [machine] is refused even
  // with other sections in between.
  void enter(Section section, bool& seen) {
    if (seen) return fail("the section appears twice");
    seen = true;
    section_ = section;
  }

  void enterDrive(std::string_view letter) {
    if (!letter.empty() && letter.back() == ':') letter.remove_suffix(1);
    if (letter.size() != 1 || !isLetter(letter[0]))
      return fail("a drive section is named by one letter, as [drive C]");
    const char l = upperLetter(letter[0]);
    // The letter is raised first, so [drive c] after [drive C] counts as a repeat.
    if (settings_.drive(l)) return fail(std::string("drive ") + l + ": is defined twice");
    settings_.drives.push_back(Drive{l, {}, false, 0});
    section_ = Section::Drive;
    // Kept because a missing path is noticed only when the section ends, many lines later perhaps.
    driveLine_ = line_;
    drivePathSeen_ = false;
  }

  void closeSection() {
    if (section_ == Section::Drive && !drivePathSeen_) {
      // Points the message at the drive's header instead of the line that ended the section.
      // Moving line_ back does no harm, as the failure ends the parse.
      line_ = driveLine_;
      fail(std::string("drive ") + settings_.drives.back().letter + ": has no \"path\"");
    }
    section_ = Section::None;
  }

  void machineKey(const std::string& key, std::string_view value) {
    if (key == "boot_drive") {
      std::string_view v = value;
      if (!v.empty() && v.back() == ':') v.remove_suffix(1);
      if (v.size() != 1 || !isLetter(v[0])) return fail("boot_drive must be a drive letter, as C");
      settings_.bootDrive = upperLetter(v[0]);
      // Whether the drive exists cannot be judged yet, as its section may follow; finish does that
      // and uses this line for its message.
      bootLine_ = line_;
      return;
    }
    if (key == "screen") {
      // "1024x768" splits at position 4 into 1024 and 768. Blanks around the 'x' and a capital 'X'
      // are accepted, while a second 'x' makes the height fail to parse.
      const std::size_t x = lower(value).find('x');
      auto cx = x == std::string::npos ? std::nullopt : parseNumber<int>(trim(value.substr(0, x)));
      auto cy = x == std::string::npos ? std::nullopt : parseNumber<int>(trim(value.substr(x + 1)));
      if (!cx || !cy || *cx < 320 || *cy < 200 || *cx > 16384 || *cy > 16384)
        return fail("screen must be WIDTHxHEIGHT, from 320x200 to 16384x16384");
      settings_.screenCx = *cx;
      settings_.screenCy = *cy;
      return;
    }
    if (key == "logo_display_time") {
      auto ms = parseNumber<int>(value);
      if (!ms || *ms < 0) return fail("logo_display_time must be a number of milliseconds, 0 or more");
      settings_.logoDisplayTime = *ms;
      return;
    }
    if (key == "search_path") return pathList(value, settings_.searchPath);
    if (key == "module_path") return pathList(value, settings_.modulePath);
    fail("unknown key \"" + key + "\" in [machine]");
  }

  // "C:\A; D:\B": folders separated by semicolons, blanks around them ignored.
  static void pathList(std::string_view value, std::vector<std::string>& out) {
    // The value replaces the list instead of adding to it, so an empty value leaves no folders at
    // all.
    out.clear();
    std::size_t start = 0;
    while (start <= value.size()) {
      std::size_t end = value.find(';', start);
      if (end == std::string_view::npos) end = value.size();
      const std::string_view entry = trim(value.substr(start, end - start));
      // Doubled or trailing semicolons add nothing: "C:\A;;D:\B;" gives two entries.
      if (!entry.empty()) out.emplace_back(entry);
      start = end + 1;
    }
  }

  // Only the form is tested: a leading '$', at least four characters and no blanks. The messages
  // leave the value out, so a password typed here by mistake is not echoed.
  void lockupKey(const std::string& key, std::string_view value) {
    if (key == "password_hash") {
      // Only a crypt(3) hash belongs here; anything else would be a password
      // kept in the clear, which we refuse rather than accept silently.
      if (value.size() < 4 || value.front() != '$' || value.find_first_of(" \t") != std::string_view::npos)
        return fail("password_hash must be a salted hash made by \"velmar passwd\", not a password");
      settings_.lockupPasswordHash = std::string(value);
      return;
    }
    if (key == "password")
      return fail("the lock-up password is never kept in the clear; set it with \"velmar passwd\"");
    fail("unknown key \"" + key + "\" in [lockup]");
  }

  void driveKey(const std::string& key, std::string_view value) {
    // The current drive is the last one, since enterDrive appends it and nothing else adds drives
    // while the section is open.
    Drive& drive = settings_.drives.back();
    if (key == "path") {
      if (value.empty()) return fail("path must name a host directory");
      // Stored as written; a relative path is not joined to the machine's folder here.
      drive.host = std::filesystem::path(std::string(value));
      drivePathSeen_ = true;
      return;
    }
    if (key == "removable") {
      auto flag = parseFlag(value);
      if (!flag) return fail("removable must be yes or no");
      drive.removable = *flag;
      return;
    }
    if (key == "size") {
      auto size = parseByteSize(value);
      if (!size) return fail("size must be a number of bytes, optionally with K, M, G or T");
      drive.sizeBytes = *size;
      return;
    }
    fail("unknown key \"" + key + "\" in a drive section");
  }

  void lpt1Key(const std::string& key, std::string_view value) {
    if (key == "spool") {
      if (value.empty()) return fail("spool must name a file");
      settings_.lpt1Spool = std::string(value);
      return;
    }
    // Unlike spool, an empty command is accepted.
    if (key == "command") {
      settings_.lpt1Command = std::string(value);
      return;
    }
    fail("unknown key \"" + key + "\" in [device LPT1]");
  }

  void hostKey(const std::string& key, std::string_view value) {
    if (key == "lock_command") {
      settings_.hostLockCommand = std::string(value);
      return;
    }
    fail("unknown key \"" + key + "\" in [host]");
  }

  void finish() {
    // No header follows the last section, so a drive at the end of the text gets its path check
    // here.
    closeSection();
    if (!error_.empty()) return;
    if (settings_.drives.empty()) return failFile("no drive is defined; add a [drive C] section");
    if (!settings_.drive(settings_.bootDrive)) {
      const std::string what = std::string("the boot drive ") + settings_.bootDrive + ": is not defined";
      // Zero means that no boot_drive line was read and the default letter is in force, so there
      // is no line to name.
      if (bootLine_ == 0) return failFile(what);
      line_ = bootLine_;
      return fail(what);
    }
  }

  std::string fileName_;
  Settings settings_;
  std::string error_;
  int line_ = 0;
  Section section_ = Section::None;
  std::vector<std::string> keysSeen_;
  bool machineSeen_ = false, lockupSeen_ = false, lpt1Seen_ = false, hostSeen_ = false;
  int driveLine_ = 0, bootLine_ = 0;
  bool drivePathSeen_ = false;
};

}  // namespace

// Takes either case, given that the stored letters are capitals as the parser makes them. The
// pointer goes into the drives vector and is lost when that vector grows or is replaced; null
// means no such drive.
const Drive* Settings::drive(char letter) const {
  letter = upperLetter(letter);
  for (const Drive& d : drives) {
    if (d.letter == letter) return &d;
  }
  return nullptr;
}

velmar::Result<Settings> parseSettings(std::string_view text, std::string_view fileName) {
  return Parser(fileName).run(text);
}

std::string defaultSettingsText(std::string_view lockupPasswordHash) {
  std::string text =
      "# Settings of this Velmar machine. Lines starting with # or ; are comments.\n"
      "# Host paths are relative to this folder unless they are absolute.\n"
      "\n"
      "[machine]\n"
      "boot_drive = C\n"
      "screen = 1024x768\n"
      "# Velmar folders searched, in order, for a program given by name.\n"
      "search_path = C:\\VELMAR\\APPS;C:\\VELMAR\n"
      "# Velmar folders searched, in order, for a library loaded by name.\n"
      "module_path = C:\\VELMAR\\APPS\\DLL;C:\\VELMAR\\DLL\n"
      "# Milliseconds the start-up logos stay up; unset, the system profile decides.\n"
      "# logo_display_time = 60000\n"
      "\n"
      "[lockup]\n"
      "# A salted hash of the lock-up password, never the password itself.\n"
      "# The first password is \"velmar\"; change it with: velmar passwd\n"
      "password_hash = ";
  // The hash goes in unchecked, so it must be a single line that lockupKey accepts, or
  // parseSettings will refuse the text.
  text += lockupPasswordHash;
  text +=
      "\n"
      "\n"
      "[drive C]\n"
      "path = drives/c\n"
      "removable = no\n"
      "size = 2G\n"
      "\n"
      "[drive A]\n"
      "path = drives/a\n"
      "removable = yes\n"
      "size = 1474560\n"
      "\n"
      "[device LPT1]\n"
      "# What is printed is appended to the spool file, or piped to a command.\n"
      "spool = spool/LPT1.PRN\n"
      "# command = lpr\n"
      "\n"
      "[host]\n"
      "# The host's own lock-up, run when Lockup System is pressed on the host's\n"
      "# desktop through velmar bridge; unset, the bridge sounds the error alarm.\n"
      "# lock_command = loginctl lock-session\n";
  return text;
}

// Copies the text line by line and changes just the hash line. If [lockup] lacks the key, the line
// goes in before the next header, or at the end when no header follows; without a [lockup]
// section, both are appended. The text is not validated, and a last line without a newline gains
// one.
std::string withLockupPasswordHash(std::string_view text, std::string_view hash) {
  const std::string newLine = "password_hash = " + std::string(hash);
  std::string out;
  bool inLockup = false, sawLockup = false, replaced = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool hasNewline = end != std::string_view::npos;
    if (!hasNewline) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const std::string_view s = trim(line);
    if (!s.empty() && s.front() == '[') {
      // Reaching another header while still in [lockup] means the key was not there, so it is
      // added before the section is left.
      if (inLockup && !replaced) {
        out += newLine + "\n";
        replaced = true;
      }
      // The size test keeps a lone "[" from making the length wrap around.
      inLockup = lower(trim(s.substr(1, s.size() >= 2 ? s.size() - 2 : 0))) == "lockup";
      sawLockup = sawLockup || inLockup;
    }
    const std::size_t eq = s.find('=');
    // A commented "# password_hash = ..." does not match, because the '#' is part of the key being
    // compared. Once replaced is set, later lines are copied as they are.
    if (inLockup && !replaced && eq != std::string_view::npos && lower(trim(s.substr(0, eq))) == "password_hash") {
      out += newLine;
      replaced = true;
    } else {
      out += line;
    }
    out += '\n';
    start = end + 1;
  }
  // Reached when [lockup] is the last section and lacks the key, or when there is no such section;
  // only the second case needs the header.
  if (!replaced) {
    if (!out.empty() && out.back() != '\n') out += '\n';
    if (!sawLockup) out += "\n[lockup]\n";
    out += newLine + "\n";
  }
  return out;
}

// "2G" gives 2 * 2^30 = 2147483648, and a plain number counts bytes. An empty text, a suffix alone
// or a blank before the suffix, as in "2 G", gives nullopt.
std::optional<std::uint64_t> parseByteSize(std::string_view s) {
  std::uint64_t unit = 1;
  if (!s.empty()) {
    switch (s.back()) {
      case 'K': case 'k': unit = 1ull << 10; break;
      case 'M': case 'm': unit = 1ull << 20; break;
      case 'G': case 'g': unit = 1ull << 30; break;
      case 'T': case 't': unit = 1ull << 40; break;
      default: break;
    }
    if (unit != 1) s.remove_suffix(1);
  }
  auto n = parseNumber<std::uint64_t>(s);
  // Dividing the maximum tests for overflow before it can happen: for T the quotient is 16777215,
  // so "16777215T" passes and "16777216T", which would be 2^64, does not.
  if (!n || *n > std::numeric_limits<std::uint64_t>::max() / unit) return std::nullopt;
  return *n * unit;
}

}  // namespace velmar::prefix
