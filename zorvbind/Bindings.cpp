/*
 * Converts key bindings between the profile's binary records, the Bindings struct and a text that
 * a person can edit. Both directions pass through Bindings: fromRecords then toText exports,
 * fromText then toRecords imports. The record side deals in fixed-size slots and 16-bit codes,
 * while the text side deals in names looked up through Names. Nothing is kept between calls, and
 * input that cannot be used comes back as a velmar::Error instead of a partly filled Bindings.
 * Session titles get their slot numbers only after the whole text is read, so the numbers may
 * differ after a trip through text.
 */
#include "Bindings.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace zorvbind {

namespace {

// "inilevel" is not in this list: without it fromRecords takes the level as 0 and answers with the
// message about an older format.
const char* const kRecordKeys[] = {"defs", "sessname", "sessflag", "exacflag", "togname", "skipflag"};

// Low byte first whatever the host: 300 (0x012C) is stored as 2C 01.
void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

// The caller makes sure that at + 1 is inside the record. The casts to unsigned char keep a byte
// of 0x80 or more from spreading its sign into the high byte.
std::uint16_t get16(std::string_view in, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(in[at]) |
                                    (static_cast<unsigned char>(in[at + 1]) << 8));
}

template <std::size_t N>
void readFlags(std::string_view record, std::array<std::uint16_t, N>& out) {
  // A value is read only when both its bytes are there: a record of 5 bytes fills out[0] and
  // out[1] and drops the odd byte. Entries past the end keep what they held.
  for (std::size_t i = 0; i < N && 2 * i + 1 < record.size(); ++i) out[i] = get16(record, 2 * i);
}

// A slot holds a string up to its first NUL; what follows it is not text.
template <std::size_t N>
void readSlots(std::string_view record, std::array<std::string, N>& out) {
  // The size check comes before substr, which throws when it starts past the end. A last slot that
  // is cut short is read as far as it goes.
  for (std::size_t i = 0; i < N && i * kSlot < record.size(); ++i) {
    std::string_view slot = record.substr(i * kSlot, kSlot);
    // With no NUL in the slot, find gives npos and the minimum falls back to 83 characters.
    out[i] = std::string(slot.substr(0, std::min(slot.find('\0'), kMaxTitle)));
  }
}

template <std::size_t N>
std::string slots(const std::array<std::string, N>& titles) {
  // The buffer starts as zeros and at most 83 of a slot's 84 bytes are copied over, so each title
  // ends in a NUL, and a longer one is cut.
  std::string out(N * kSlot, '\0');
  for (std::size_t i = 0; i < N; ++i)
    std::memcpy(out.data() + i * kSlot, titles[i].data(), std::min(titles[i].size(), kMaxTitle));
  return out;
}

template <std::size_t N>
std::string flags(const std::array<std::uint16_t, N>& values) {
  std::string out;
  for (std::uint16_t v : values) put16(out, v);
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values other than EOF, hence the detour through unsigned
  // char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Escapes the two characters that takeQuoted treats specially, so that a title holding a quote or
// a backslash reads back unchanged.
std::string quoted(std::string_view title) {
  std::string out = "\"";
  for (char c : title) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// "not defined 04": the label of a session definition whose title is empty.
bool isDefaultLabel(std::string_view title, std::size_t session, const Names& names) {
  // The label is the action name of the definition's own code: session 3 is compared with
  // actions[15], "not defined 04".
  return title.empty() || title == names.actions[kFirstSession + session];
}

std::string yesNo(bool v) { return v ? "yes" : "no"; }

}  // namespace

// Only the end is trimmed: "editor__  " becomes "EDITOR", and "___" becomes empty. The comparison
// is unsigned, so that characters from 0x80 up are not mistaken for control characters.
std::string normalizeTitle(std::string_view title) {
  std::string out(title);
  while (!out.empty() && (static_cast<unsigned char>(out.back()) <= 0x20 || out.back() == '_')) out.pop_back();
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

velmar::Result<Bindings> fromRecords(const Records& records) {
  for (const char* key : kRecordKeys)
    if (!records.count(key)) return velmar::Error{std::string("the profile has no \"") + key + "\" record"};
  auto level = records.find("inilevel");
  // Stays 0 when the level record is absent or shorter than four bytes, and so fails the check
  // below like an old profile.
  std::uint32_t lv = 0;
  if (level != records.end() && level->second.size() >= 4)
    std::memcpy(&lv, level->second.data(), 4);  // little-endian, as the host
  if (lv < kLevel)
    return velmar::Error{"the profile has format level " + std::to_string(lv) + ", older than " +
                         std::to_string(kLevel) + ": let ZORVANK.EXE read it and save it (Options, OK) first"};
  Bindings b;
  const std::string& defs = records.at("defs");
  // Keys beyond the end of a short record stay at 0, No Action.
  for (std::size_t i = 0; i < kKeys && 2 * i + 1 < defs.size(); ++i) {
    std::uint16_t code = get16(defs, 2 * i);
    // The limit also keeps toText within names.actions, which it indexes by this code.
    b.defs[i] = code < kActions ? code : 0;  // as rpro: out of range is No Action
  }
  readSlots(records.at("sessname"), b.sessname);
  readFlags(records.at("sessflag"), b.sessflag);
  readFlags(records.at("exacflag"), b.exacflag);
  readSlots(records.at("togname"), b.togname);
  const std::string& skip = records.at("skipflag");
  if (skip.size() >= 4) std::memcpy(&b.skipflag, skip.data(), 4);
  return b;
}

Records toRecords(const Bindings& b) {
  Records r;
  std::string defs;
  for (std::uint16_t d : b.defs) put16(defs, d);
  r["defs"] = defs;
  r["sessname"] = slots(b.sessname);
  r["sessflag"] = flags(b.sessflag);
  r["exacflag"] = flags(b.exacflag);
  r["togname"] = slots(b.togname);
  std::string skip(4, '\0'), level(4, '\0');
  std::memcpy(skip.data(), &b.skipflag, 4);
  std::memcpy(level.data(), &kLevel, 4);
  r["skipflag"] = skip;
  r["inilevel"] = level;
  return r;
}

std::string toText(const Bindings& b, const Names& names, std::string_view source) {
  std::ostringstream out;
  out << "# Zorvank/2 key bindings";
  if (!source.empty()) out << " from " << source;
  out << "\n"
         "# KEY = ACTION [maximize] [exact]: ACTION is an action's name or, in double quotes, the title\n"
         "# (or part of it) of the window to switch to. Keys not listed do nothing.\n";
  for (std::size_t i = 0; i < kKeys; ++i) {
    std::uint16_t code = b.defs[i];
    // Left out because fromText leaves a key without a line at 0 as well.
    if (code == 0) continue;
    out << names.keys[i] << " = ";
    if (code < kFirstSession) {
      out << names.actions[code] << "\n";
      continue;
    }
    // Code 15 is definition 3. Its flags stand at index 4, since index 0 of both flag arrays
    // belongs to the ring.
    std::size_t k = code - kFirstSession;
    // An untitled definition is written by its label, which also fixes its slot on reading. A
    // quoted title carries no slot number.
    out << (isDefaultLabel(b.sessname[k], k, names) ? names.actions[code] : quoted(b.sessname[k]));
    if (b.sessflag[1 + k]) out << " maximize";
    if (b.exacflag[1 + k]) out << " exact";
    out << "\n";
  }
  out << "\n# The toggle ring, in order, and how its keys treat its windows.\n";
  // Only the empty slots at the end are dropped. With titles in slots 0 and 2, last is 3 and slot
  // 1 is written as an empty title, so the later one keeps its place.
  std::size_t last = kRingSlots;
  while (last > 0 && b.togname[last - 1].empty()) --last;
  for (std::size_t i = 0; i < last; ++i) out << "ring = " << quoted(b.togname[i]) << "\n";
  out << "ring-maximize = " << yesNo(b.sessflag[0]) << "\n"
      << "ring-exact = " << yesNo(b.exacflag[0]) << "\n"
      << "skip-minimized = " << yesNo(b.skipflag) << "\n";
  return out.str();
}

namespace {

// The text is a view into the string given to fromText, so a Line must not outlive that call.
struct Line {
  std::size_t number;
  std::string_view text;
  velmar::Error error(const std::string& what) const {
    return velmar::Error{"line " + std::to_string(number) + ": " + what};
  }
};

// A quoted title at the start of `rest`; moves `rest` past it.
std::optional<std::string> takeQuoted(std::string_view& rest) {
  // On failure `rest` is left as it was; it moves only when a closing quote is found.
  if (rest.empty() || rest[0] != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    // A backslash takes the next character as it is, so an escaped quote does not end the title.
    if (rest[i] == '\\' && i + 1 < rest.size()) {
      out.push_back(rest[++i]);
    } else if (rest[i] == '"') {
      rest.remove_prefix(i + 1);
      return out;
    } else {
      out.push_back(rest[i]);
    }
  }
  return std::nullopt;
}

// The carriage return is stripped at the end only, which lets files with CR LF line ends be read.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

velmar::Result<bool> parseYesNo(const Line& line, std::string_view value) {
  std::string v = lower(value);
  if (v == "yes" || v == "1" || v == "on") return true;
  if (v == "no" || v == "0" || v == "off") return false;
  return line.error("'" + std::string(value) + "' is neither yes nor no");
}

// An empty title is accepted here, because toText writes one for a gap in the ring. The length is
// checked after normalizing, so trailing blanks do not count towards the 83.
velmar::Result<std::string> parseTitle(const Line& line, std::string_view value) {
  std::string_view rest = value;
  auto title = takeQuoted(rest);
  if (!title) return line.error("a title stands in double quotes: " + std::string(value));
  if (!trim(rest).empty()) return line.error("unexpected '" + std::string(trim(rest)) + "' after the title");
  std::string normal = normalizeTitle(*title);
  if (normal.size() > kMaxTitle) return line.error("the title is longer than " + std::to_string(kMaxTitle) + " characters");
  return normal;
}

// A session binding waits for its definition's slot until every line is read.
struct SessionUse {
  // The key's index in defs, whose entry stays 0 until the title has its slot.
  std::size_t key;
  std::string title;
  bool maximize, exact;
  Line line;
};

}  // namespace

velmar::Result<Bindings> fromText(std::string_view text, const Names& names) {
  // Lookups use the typed name in lower case, so the key names in the table have to be in lower
  // case themselves.
  std::map<std::string, std::size_t> keyIndex;
  for (std::size_t i = 0; i < names.keys.size(); ++i) keyIndex[names.keys[i]] = i;

  Bindings b;
  std::vector<SessionUse> sessions;
  std::array<std::size_t, kKeys> boundAt{};  // the line that bound a key, 0 for none
  std::array<bool, kSessions> labelTaken{};  // a definition named by its "not defined NN" label
  std::size_t ring = 0;

  std::size_t number = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // Blank and comment lines are counted too, so the number in an error matches what an editor
    // shows.
    Line line{++number, trim(text.substr(0, end))};
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.text.empty() || line.text[0] == '#') continue;

    // The blanks are part of the separator because key names may hold an equals sign: "ctrl-= =
    // Lockup System" splits after "ctrl-=". A line with nothing after the sign loses its last
    // blank to trim and is refused here.
    std::size_t eq = line.text.find(" = ");
    if (eq == std::string_view::npos) return line.error("expected KEY = ACTION, not '" + std::string(line.text) + "'");
    std::string name(trim(line.text.substr(0, eq)));
    std::string_view value = trim(line.text.substr(eq + 3));

    if (name == "ring") {
      if (ring == kRingSlots) return line.error("the ring holds at most " + std::to_string(kRingSlots) + " titles");
      auto title = parseTitle(line, value);
      if (!title) return title.error();
      b.togname[ring++] = *title;
      continue;
    }
    // These settings may be repeated, and the last line wins; a key bound twice is an error.
    if (name == "ring-maximize" || name == "ring-exact" || name == "skip-minimized") {
      auto v = parseYesNo(line, value);
      if (!v) return v.error();
      if (name == "ring-maximize") b.sessflag[0] = *v;
      if (name == "ring-exact") b.exacflag[0] = *v;
      if (name == "skip-minimized") b.skipflag = *v;
      continue;
    }

    auto key = keyIndex.find(lower(name));
    if (key == keyIndex.end()) return line.error("unknown key '" + name + "' (key names as ZORVANK shows them, e.g. ctrl-f5)");
    std::size_t k = key->second;
    // Line numbers start at 1, which leaves 0 free to mean not bound.
    if (boundAt[k]) return line.error("key '" + name + "' is bound already on line " + std::to_string(boundAt[k]));
    boundAt[k] = line.number;

    // The action, then its flags.
    bool maximize = false, exact = false;
    // Sets the two variables above by reference. The flags may come in either order, in any case,
    // and more than once.
    auto takeFlags = [&](std::string_view rest) -> velmar::Result<void> {
      std::istringstream words{std::string(rest)};
      for (std::string w; words >> w;) {
        if (lower(w) == "maximize") maximize = true;
        else if (lower(w) == "exact") exact = true;
        else return line.error("unknown flag '" + w + "' (maximize, exact)");
      }
      return {};
    };
    if (!value.empty() && value[0] == '"') {
      std::string_view rest = value;
      auto title = takeQuoted(rest);
      if (!title) return line.error("the title has no closing double quote");
      if (auto ok = takeFlags(rest); !ok) return ok.error();
      std::string normal = normalizeTitle(*title);
      // An empty sessname marks an unused definition in the slot search below, so a bound title
      // must have text left after trimming.
      if (normal.empty()) return line.error("the title is empty");
      if (normal.size() > kMaxTitle) return line.error("the title is longer than " + std::to_string(kMaxTitle) + " characters");
      sessions.push_back({k, normal, maximize, exact, line});
      continue;
    }
    // The longest action name that starts the value; the rest are flags.
    std::optional<std::size_t> code;
    std::string lv = lower(value);
    for (std::size_t c = 0; c < names.actions.size(); ++c) {
      std::string an = lower(names.actions[c]);
      // The name must end where the value ends or at a blank, so "Toggle Forwards" does not pass
      // as "Toggle Forward".
      if (lv.compare(0, an.size(), an) != 0 || (lv.size() > an.size() && lv[an.size()] != ' ')) continue;
      if (!code || an.size() > names.actions[*code].size()) code = c;
    }
    if (!code) return line.error("unknown action '" + std::string(value) + "' (an action's name, or a title in double quotes)");
    // Lowering a string keeps its length, so the size of the matched name is also the right offset
    // into the value as typed.
    if (auto ok = takeFlags(value.substr(names.actions[*code].size())); !ok) return ok.error();
    b.defs[k] = static_cast<std::uint16_t>(*code);
    if (*code >= kFirstSession) {
      std::size_t s = *code - kFirstSession;
      labelTaken[s] = true;
      // Keys bound to the same label share one definition, so a flag given on one of their lines
      // holds for all of them.
      b.sessflag[1 + s] = b.sessflag[1 + s] || maximize;
      b.exacflag[1 + s] = b.exacflag[1 + s] || exact;
    } else if (maximize || exact) {
      return line.error("maximize and exact belong to session titles, not to '" + names.actions[*code] + "'");
    }
  }

  // One session definition per distinct title and flags, in order of first
  // use, in the slots no "not defined NN" line has taken.
  std::size_t next = 0;
  // This waits for the last line because a label further down may still claim a slot. With "not
  // defined 01" in use, the first title goes to slot 1.
  for (const SessionUse& use : sessions) {
    std::optional<std::size_t> slot;
    // Title and both flags must agree to share a slot: "MAIL" and "MAIL" exact take two.
    for (std::size_t s = 0; s < kSessions && !slot; ++s)
      if (!labelTaken[s] && !b.sessname[s].empty() && b.sessname[s] == use.title &&
          b.sessflag[1 + s] == use.maximize && b.exacflag[1 + s] == use.exact)
        slot = s;
    if (!slot) {
      while (next < kSessions && labelTaken[next]) ++next;
      // Slots claimed by labels count towards the limit as well.
      if (next == kSessions)
        return use.line.error("more than " + std::to_string(kSessions) + " different session titles");
      slot = next++;
      b.sessname[*slot] = use.title;
      b.sessflag[1 + *slot] = use.maximize;
      b.exacflag[1 + *slot] = use.exact;
    }
    b.defs[use.key] = static_cast<std::uint16_t>(kFirstSession + *slot);
  }
  // The dialog keeps the label as the title of a definition left empty.
  for (std::size_t s = 0; s < kSessions; ++s)
    if (b.sessname[s].empty() && labelTaken[s]) b.sessname[s] = names.actions[kFirstSession + s];
  return b;
}

}  // namespace zorvbind
