// `velmar keys`: every key name `velmar key` accepts, with the key it names,
// its scan code and the characters it types (unshifted and with Shift).
#include <cstdio>
#include <string>

#include "cli/Command.h"
#include "keyboard/Keyboard.h"

namespace velmar::cli {
namespace {

using keyboard::KeyInfo;
using keyboard::KeyKind;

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
  return "";
}

// A character as a person reads it: the printable ones as they are, the
// few control characters by name, none as null.
void characterMember(JsonWriter& j, std::string_view name, char c) {
  j.key(name);
  switch (c) {
    case 0: j.null(); return;
    case '\r': j.value("CR"); return;
    case '\t': j.value("TAB"); return;
    case 0x08: j.value("BS"); return;
    case 0x1B: j.value("ESC"); return;
    default: j.value(std::string_view(&c, 1)); return;
  }
}

void writeName(JsonWriter& j, std::string_view name, const KeyInfo& key, const char* what) {
  char scan[8];
  std::snprintf(scan, sizeof scan, "0x%02X", key.id);
  j.beginObject().member("name", name).member("key", key.name).member("nameIs", what);
  j.member("scan", std::string_view(scan)).member("kind", kindName(key.kind));
  characterMember(j, "character", key.character);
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

}  // namespace
}  // namespace velmar::cli
