// The keyboard: `velmar key` types keys on the focus window as the keyboard
// would, `velmar received` shows what a SAMPLE.EXE window got of them, and
// `velmar keys` lists every key name `velmar key` accepts, with the key it
// names, its scan code and the characters it types (unshifted and with
// Shift).
#include <cstdio>
#include <fstream>
#include <string>

#include "cli/Command.h"
#include "cli/Names.h"
#include "client/connection/Connection.h"
#include "common/Json.h"
#include "keyboard/Keyboard.h"
#include "prefix/Prefix.h"

namespace velmar::cli {
namespace {

using keyboard::KeyInfo;
using keyboard::KeyKind;

// There is no default case, so a compiler that checks enum switches can point out a KeyKind
// missing here.
const char* kindName(KeyKind kind) {
  switch (kind) {
    case KeyKind::Plain: return "plain";
    case KeyKind::Letter: return "letter";
    case KeyKind::Keypad: return "keypad";
    case KeyKind::Shift: return "shift";
    case KeyKind::Ctrl: return "ctrl";
    case KeyKind::Alt: return "alt";
    case KeyKind::CapsLock: return "capslock";
    case KeyKind::NumLock: return "numlock";
  }
  // Reached only by a value outside the cases above, which would otherwise run off the end of the
  // function.
  return "";
}

// A character as a person reads it: the printable ones as they are, the
// few control characters by name, none as null.
void characterMember(JsonWriter& j, std::string_view name, char c) {
  // The key goes out first and each branch then writes exactly one value, so the member is
  // complete whichever case is taken.
  j.key(name);
  switch (c) {
    case 0: j.null(); return;
    case '\r': j.value("CR"); return;
    case '\t': j.value("TAB"); return;
    case 0x08: j.value("BS"); return;
    case 0x1B: j.value("ESC"); return;
    // The length is given because a lone char has no terminating zero to stop at.
    default: j.value(std::string_view(&c, 1)); return;
  }
}

// Writes one object per accepted name, so a key with an alias appears again under it: "name" is
// what can be typed, "key" the key's own name, and "nameIs" tells which of the two was listed. The
// caller must have an array open.
void writeName(JsonWriter& j, std::string_view name, const KeyInfo& key, const char* what) {
  char scan[8];
  // At least two digits: id 5 gives 0x05, id 28 gives 0x1C. The buffer has room for five, and
  // snprintf cuts longer output short instead of writing past the end.
  std::snprintf(scan, sizeof scan, "0x%02X", key.id);
  j.beginObject().member("name", name).member("key", key.name).member("nameIs", what);
  j.member("scan", std::string_view(scan)).member("kind", kindName(key.kind));
  characterMember(j, "character", key.character);
  // A keypad key passes 0 here, which characterMember writes as null, whatever its KeyInfo holds
  // in shifted.
  characterMember(j, "shifted", key.kind == KeyKind::Keypad ? 0 : key.shifted);
  j.endObject();
}

int cmdKeys(const Args&) {
  JsonWriter j;
  j.beginArray();
  for (const KeyInfo& key : keyboard::allKeys()) {
    writeName(j, key.name, key, "name");
    if (!key.alias.empty()) writeName(j, key.alias, key, "alias");
  }
  // These aliases point to their key by id; one whose id findKey does not know is left out.
  for (const keyboard::KeyAlias& alias : keyboard::keyAliases())
    if (const KeyInfo* key = keyboard::findKey(alias.id)) writeName(j, alias.name, *key, "alias");
  j.endArray();
  return succeed(j);
}

const Register registered{{
    .name = "keys",
    .run = cmdKeys,
    .summary = "Every key name velmar key accepts: the key it names, its scan code, its kind and the characters "
               "it types (keypad keys with Num Lock on). Combine names with modifiers: ctrl-f5, shift-ctrl-0, "
               "alt-shift-a, right-alt-x.",
    .examples = {"velmar keys"},
}};

using namespace velmar::protocol;
using velmar::client::Connection;

// Adds members to the object the caller has open and leaves it open. A release is reported as "up"
// even when the repeat flag is set too, because up is tested first.
void writeReadable(JsonWriter& j, std::uint32_t mp1, std::uint32_t mp2) {
  keyboard::CharDescription d = keyboard::describe({mp1, mp2});
  j.member("key", std::string_view(d.key))
      .member("combo", std::string_view(d.combo))
      .member("action", d.up ? "up" : d.repeat ? "repeat" : "down")
      .member("repeatCount", static_cast<int>(d.repeatCount))
      .member("scan", static_cast<int>(d.scan));
  if (d.character.empty())
    j.key("character").null();
  else
    j.member("character", std::string_view(d.character));
  j.member("virtualKey", static_cast<int>(d.virtualKey)).key("flags").beginArray();
  for (std::string_view f : d.flags) j.value(f);
  j.endArray();
}

int cmdReceived(const Args& args) {
  std::uint32_t hwnd = 0;
  bool readable = false;
  std::string handle;
  for (const std::string& a : args) {
    if (a == "--readable") readable = true;
    else handle = a;
  }
  if (int rc = findWindow(handle, hwnd)) return rc;
  auto prefix = prefix::Prefix::open();
  if (!prefix) return fail(prefix.error().message);
  // The file is named by the handle in decimal, so window 0x80000004 is looked up as
  // received/2147483652. findWindow does not check such a handle, so one that names no window also
  // ends at the message below.
  std::ifstream in(prefix->runDir() / "received" / std::to_string(hwnd));
  if (!in) return fail("no keys recorded for window " + handle);
  JsonWriter j;
  j.beginArray();
  std::uint64_t mp1 = 0, mp2 = 0;
  // Stops at the end of the file or at the first thing that is not a number; a last mp1 without
  // its mp2 is not printed.
  while (in >> mp1 >> mp2) {
    // Written as 64-bit values so that an mp1 or mp2 above 0x7FFFFFFF does not come out negative.
    j.beginObject().member("mp1", static_cast<std::int64_t>(mp1)).member("mp2", static_cast<std::int64_t>(mp2));
    if (readable) writeReadable(j, static_cast<std::uint32_t>(mp1), static_cast<std::uint32_t>(mp2));
    j.endObject();
  }
  j.endArray();
  print(j);
  return kOk;
}

int cmdKey(const Args& argsIn) {
  Args combos;
  int hold = 0;
  for (std::size_t i = 0; i < argsIn.size(); ++i) {
    if (argsIn[i] == "--hold") {
      double n = 0;
      // The upper limit is tested before the cast, so 1e12 never reaches it; 10000 itself passes.
      // The last test refuses fractions: 2.5 is cast to 2 and differs.
      if (i + 1 >= argsIn.size() || !parseNumber(argsIn[i + 1], n) || n > 10000 || n != static_cast<int>(n))
        return usage("--hold needs a whole number");
      hold = static_cast<int>(n);
      ++i;
      continue;
    }
    combos.push_back(argsIn[i]);
  }
  // Every combo is parsed before the desktop is contacted, so one wrong name means that no key is
  // typed at all.
  auto events = keyboard::parseCombos(combos, hold);
  if (!events) return usage(events.error().message);
  Connection* c = desktop();
  if (!c) return kNotFound;
  // The events of all combos travel in order in a single request.
  InjectInput req;
  for (const auto& e : *events)
    req.events.push_back(InputRecord{kKeyboard, e.key, static_cast<std::uint32_t>(e.action)});
  auto rep = c->call(req);
  if (!rep) return fail("the desktop did not answer");
  JsonWriter j;
  j.beginObject().key("keys").beginArray();
  for (const auto& combo : combos) j.value(combo);
  // Counts input records, not combos: pressing and releasing a key are separate records.
  j.endArray().member("events", static_cast<std::int64_t>(events->size())).endObject();
  return succeed(j);
}

// The flag beside each option tells whether a value follows it: --hold has one, --readable has
// none.
const Register typing[] = {
    {{.name = "received",
      .run = cmdReceived,
      .usage = "WINDOW [--readable]",
      .summary = "The WM_CHAR messages a SAMPLE.EXE window received: mp1 and mp2, and with --readable the key "
                 "name, down or up, repeat count, scan code, character and flags by name.",
      .examples = {"velmar received 0x80000004", "velmar received 0x80000004 --readable"},
      .minArgs = 1,
      .maxArgs = 1,
      .options = {{"--readable", false}}}},
    {{.name = "key",
      .run = cmdKey,
      .usage = "COMBO... [--hold N]",
      .summary = "Types keys on the focus window as the keyboard would (down, N auto-repeats, up); returns when "
                 "they have been taken. Key names: velmar keys.",
      .examples = {"velmar key ctrl-f5", "velmar key shift-ctrl-0", "velmar key h e l l o enter",
                   "velmar key right-ctrl --hold 3", "velmar key alt-prtsc-enh"},
      .minArgs = 1,
      .maxArgs = kAnyNumber,
      .options = {{"--hold", true}},
      .actsAsPerson = true}},
};

}  // namespace
}  // namespace velmar::cli
