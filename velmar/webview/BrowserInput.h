// What a page sends as the desktop's keyboard and mouse. The page speaks in
// short lines of words, one event a message:
//
//   key down CODE | key up CODE    a key by KeyboardEvent.code; a held key's
//                                  further downs are its auto-repeat
//   move X Y                       the pointer, in the canvas (top left 0 0)
//   button down|up B X Y           B as MouseEvent.button: 0 left, 1 middle, 2 right
//   wheel NOTCHES X Y              turns of the wheel, positive towards the user
//   blur                           the page lost the keyboard
//
// The desktop's mouse has no wheel: a notch scrolls as the cursor keys do,
// one line a notch, Down towards the user.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "protocol/Protocol.h"
#include "viewing/HostInput.h"

namespace velmar::webview {

class BrowserInput {
 public:
  BrowserInput(std::int32_t screenCx, std::int32_t screenCy) : screenCx_(screenCx), host_(screenCy), screenCy_(screenCy) {}

  // The input records of one message; nullopt for a message that is not one
  // of the above (the page is not trusted to be ours).
  std::optional<std::vector<protocol::InputRecord>> take(std::string_view message);

  bool held(std::uint8_t key) const { return host_.held(key); }

 private:
  bool onScreen(long x, long y) const { return x >= 0 && y >= 0 && x < screenCx_ && y < screenCy_; }

  std::int32_t screenCx_;
  viewing::HostInput host_;
  std::int32_t screenCy_;
};

}  // namespace velmar::webview
