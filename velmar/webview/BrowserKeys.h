// A browser's keys as the desktop's keyboard: a key by its place on the
// keyboard (KeyboardEvent.code, which does not change with the layout) to
// the desktop's key id, through the host's key code.
#pragma once

#include <optional>
#include <string_view>

#include "keyboard/Keyboard.h"

namespace velmar::webview {

// nullopt for a key the 101-key keyboard does not have (the Windows keys,
// the 102nd key of international layouts, media keys).
std::optional<keyboard::KeyId> keyFromBrowserCode(std::string_view code);

}  // namespace velmar::webview
