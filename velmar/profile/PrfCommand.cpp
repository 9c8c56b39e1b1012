/*
 * Carries out one profile command in three stages: the words are parsed and checked in full, the
 * profile name is turned into a ProfileFile, and then one record operation or listing runs on it.
 * Nothing of the machine is touched until the words have passed, so bad usage cannot change a
 * profile. Results go to out as one line of JSON, and messages for people go to err. Later stages
 * rely on the first: they index the positional words by count and take the hexadecimal value as
 * already valid.
 */
#include "profile/PrfCommand.h"

#include <charconv>
#include <optional>

#include "common/Json.h"
#include "profile/Profiles.h"

namespace velmar::profile {

namespace {

constexpr const char* kUsage =
    "usage: velmar prf PROFILE [APP [KEY]] [--set TEXT | --hex HEX | --int N | --delete]\n"
    "  PROFILE is user, system or a Velmar path on a drive (C:\\VELMAR\\ZORVANK.INI)\n";

enum class Action { Show, SetText, SetHex, SetInt, Delete };

// A checked command line. After parseArgs there are one to three positional words, and value is in
// the form its action needs.
struct Request {
  std::vector<std::string> positional;  // PROFILE [APP [KEY]]
  Action action = Action::Show;
  std::string value;
};

// Reads two digits to a byte and skips spaces and colons, so "01:00 80" gives the bytes 01 00 80.
// An odd number of digits or any other character fails; an empty text gives no bytes and is not an
// error.
std::optional<std::string> parseHex(std::string_view hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  // The first digit of a pair waiting for its second, or -1 between pairs. For "4b", 4 waits and
  // then 4 x 16 + 11 = 75 is stored.
  int high = -1;
  for (char c : hex) {
    if (c == ' ' || c == ':') continue;
    const int d = digit(c);
    if (d < 0) return std::nullopt;
    if (high < 0) {
      high = d;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + d));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return bytes;
}

std::string toHex(std::string_view bytes) {
  static const char* const digits = "0123456789abcdef";
  std::string hex;
  // Taken as unsigned so that a byte from 0x80 up gives a table index of 8 to 15 and not a
  // negative one.
  for (unsigned char c : bytes) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

// The whole text must be a number that fits a long long. from_chars takes a minus but no plus and
// no leading space, so "-42" passes while "+42", " 42" and "12x" do not.
bool isInteger(std::string_view s) {
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// A record written as a string: one NUL, at the end, and no control bytes.
std::optional<std::string_view> asText(std::string_view data) {
  // The empty check has to come first, because back() on an empty view is undefined.
  if (data.empty() || data.back() != '\0') return std::nullopt;
  data.remove_suffix(1);
  // With the last NUL removed, a NUL further in is below 0x20 and makes the record binary. Bytes
  // from 0x80 up pass as text; as signed char they would be negative and be refused.
  for (unsigned char c : data) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return std::nullopt;
  }
  return data;
}

std::optional<Request> parseArgs(const std::vector<std::string>& args, std::ostream& err) {
  Request r;
  bool actionSet = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Notes the action and, if it needs one, consumes the next word by advancing the loop's own
    // index. That word is taken as it is, even with dashes in front: "--int -42" works, and "--set
    // --delete" writes the text "--delete".
    auto takeAction = [&](Action action, bool needsValue) -> bool {
      if (actionSet) {
        err << "velmar prf: give only one of --set, --hex, --int and --delete\n";
        return false;
      }
      if (needsValue && i + 1 >= args.size()) {
        err << "velmar prf: " << a << " needs a value\n";
        return false;
      }
      actionSet = true;
      r.action = action;
      if (needsValue) r.value = args[++i];
      return true;
    };
    if (a == "--set") {
      if (!takeAction(Action::SetText, true)) return std::nullopt;
    } else if (a == "--hex") {
      if (!takeAction(Action::SetHex, true)) return std::nullopt;
    } else if (a == "--int") {
      if (!takeAction(Action::SetInt, true)) return std::nullopt;
    } else if (a == "--delete") {
      if (!takeAction(Action::Delete, false)) return std::nullopt;
    } else if (a == "--") {
      // After "--" the remaining words are positional, so an application or key whose name starts
      // with two dashes can still be given.
      r.positional.insert(r.positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      err << "velmar prf: unknown option " << a << "\n";
      return std::nullopt;
    } else {
      r.positional.push_back(a);
    }
  }
  if (r.positional.empty() || r.positional.size() > 3) {
    err << kUsage;
    return std::nullopt;
  }
  const std::size_t words = r.positional.size();
  if ((r.action == Action::SetText || r.action == Action::SetHex || r.action == Action::SetInt) && words != 3) {
    err << "velmar prf: writing needs PROFILE APP KEY\n";
    return std::nullopt;
  }
  if (r.action == Action::Delete && words < 2) {
    err << "velmar prf: --delete needs PROFILE APP [KEY]\n";
    return std::nullopt;
  }
  if (r.action == Action::SetInt && !isInteger(r.value)) {
    err << "velmar prf: --int needs a whole number, not \"" << r.value << "\"\n";
    return std::nullopt;
  }
  // The parsed bytes are dropped here and worked out again at the write. This check is what allows
  // runPrfCommand to dereference parseHex without testing it.
  if (r.action == Action::SetHex && !parseHex(r.value)) {
    err << "velmar prf: --hex needs pairs of hexadecimal digits, not \"" << r.value << "\"\n";
    return std::nullopt;
  }
  // Starts at 1 because the profile name is judged by resolveProfile, which refuses an empty one.
  for (std::size_t i = 1; i < words; ++i) {
    if (r.positional[i].empty()) {
      err << "velmar prf: application and key names must not be empty\n";
      return std::nullopt;
    }
  }
  return r;
}

// A Velmar path on one of the machine's drives: a drive letter and a
// colon, or a path from the root of the boot drive.
bool looksLikeVelmarPath(std::string_view s) {
  const bool drive = s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
  return drive || (!s.empty() && s[0] == '\\');
}

// The name is checked before the machine is asked for, so a misspelt word is refused without it.
// "user" and "system" give the machine's own shared objects and are matched in exactly this case;
// a path gets a ProfileFile of its own.
velmar::Result<std::shared_ptr<ProfileFile>> resolveProfile(const std::string& name) {
  const bool user = name == "user", system = name == "system";
  if (!user && !system && !looksLikeVelmarPath(name))
    return velmar::Error{"PROFILE is user, system or a Velmar path on a drive (C:\\VELMAR\\ZORVANK.INI), not \"" +
                         name + "\""};
  auto machine = currentMachine();
  if (!machine) return machine.error();
  if (user) return (*machine)->user;
  if (system) return (*machine)->system;
  auto host = (*machine)->prefix.hostPath(name);
  if (!host) return host.error();
  return std::make_shared<ProfileFile>(*host);
}

// Size and hex are there for every record; text and int appear only when the bytes allow them. The
// four bytes of "-42" with its NUL give size 4, hex "2d343200", text "-42" and int -42.
void writeRecordJson(JsonWriter& json, std::string_view data) {
  json.member("size", static_cast<std::int64_t>(data.size()));
  json.member("hex", toHex(data));
  if (auto text = asText(data)) {
    json.member("text", *text);
    long long v = 0;
    if (isInteger(*text) && std::from_chars(text->data(), text->data() + text->size(), v).ec == std::errc())
      json.member("int", static_cast<std::int64_t>(v));
  }
}

}  // namespace

int runPrfCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    out << kUsage;
    return 0;
  }
  auto request = parseArgs(args, err);
  if (!request) return 2;
  auto profile = resolveProfile(request->positional[0]);
  if (!profile) {
    err << "velmar prf: " << profile.error().message << "\n";
    return 1;
  }
  ProfileFile& file = **profile;
  const std::size_t words = request->positional.size();
  const std::string app = words > 1 ? request->positional[1] : std::string();
  const std::string key = words > 2 ? request->positional[2] : std::string();

  if (request->action != Action::Show) {
    velmar::Result<void> done;
    switch (request->action) {
      // The closing NUL is stored as part of the record, which is how asText later tells text from
      // binary. A number is stored as its digits, in the same form.
      case Action::SetText: done = file.write(app, key, request->value + '\0'); break;
      case Action::SetInt: done = file.write(app, key, request->value + '\0'); break;
      case Action::SetHex: done = file.write(app, key, *parseHex(request->value)); break;
      case Action::Delete: done = words == 3 ? file.removeKey(app, key) : file.removeApplication(app); break;
      case Action::Show: break;
    }
    if (!done) {
      err << "velmar prf: " << done.error().message << "\n";
      return 1;
    }
    // A notice and not a failure: the write has succeeded, so it goes to err and the exit status
    // stays 0.
    if (auto aside = file.setAsidePath())
      err << "velmar prf: the damaged profile was kept as " << aside->string() << "\n";
    // What was written is what the caller gave: it is not echoed back.
    JsonWriter json;
    json.beginObject().member("profile", file.hostPath().string()).member("application", app);
    if (words == 3) json.member("key", key);
    if (request->action == Action::Delete) {
      json.member("deleted", true);
    } else {
      // Counts what was stored: a text of 10 characters is reported as 11 with its NUL, and
      // hexadecimal input by its bytes, not its digits.
      std::size_t size = request->action == Action::SetHex ? parseHex(request->value)->size() : request->value.size() + 1;
      json.member("written", true).member("size", static_cast<std::int64_t>(size));
    }
    out << json.endObject().str() << "\n";
    return 0;
  }

  // Filled in as the lookups go but printed only at the end of a successful path, so a failure
  // leaves out empty.
  JsonWriter json;
  json.beginObject().member("profile", file.hostPath().string());
  if (words == 1) {
    auto apps = file.applications();
    if (!apps) {
      err << "velmar prf: " << apps.error().message << "\n";
      return 1;
    }
    json.key("applications").beginArray();
    for (const std::string& name : *apps) json.value(name);
    json.endArray().endObject();
    out << json.str() << "\n";
    return 0;
  }
  json.member("application", app);
  if (words == 2) {
    auto keys = file.keys(app);
    if (!keys) {
      err << "velmar prf: " << keys.error().message << "\n";
      return 1;
    }
    // An application without keys is reported as not found, whereas a profile without applications
    // is a valid answer and prints an empty list.
    if (keys->empty()) {
      err << "velmar prf: no application \"" << app << "\" in " << file.hostPath().string() << "\n";
      return 1;
    }
    json.key("keys").beginArray();
    for (const std::string& name : *keys) json.value(name);
    json.endArray().endObject();
    out << json.str() << "\n";
    return 0;
  }
  auto data = file.read(app, key);
  if (!data) {
    err << "velmar prf: " << data.error().message << "\n";
    return 1;
  }
  // Two levels: the outer result says whether the profile could be read, the inner one whether the
  // key is there. Both exit with 1, but with different messages.
  if (!*data) {
    err << "velmar prf: no key \"" << key << "\" under \"" << app << "\" in " << file.hostPath().string() << "\n";
    return 1;
  }
  json.member("key", key);
  writeRecordJson(json, **data);
  json.endObject();
  out << json.str() << "\n";
  return 0;
}

}  // namespace velmar::profile
