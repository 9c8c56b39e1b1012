// The one look of the standard controls: the colours, bevels and focus
// frame that buttons, statics, lists, entry fields, combo boxes, the MLE
// and scroll bars all draw with, in the greys of the desktop's own frame
// buttons and menus (draw/Color.h). Colours are given so that they mean the
// same in a space with the default colour table and in one put into RGB
// mode: system colours, or RGB values above the table's sixteen indexes.
#pragma once

#include "draw/Color.h"
#include "velmar/gpi.h"
#include "velmar/win.h"

namespace velmar::client::theme {

// A button's face, a scroll bar's arrows and thumb, a combo box's button.
inline constexpr LONG kFace = static_cast<LONG>(draw::ui::kButton);
// Behind statics and buttons, and inside a field that cannot be edited.
inline constexpr LONG kDialog = SYSCLR_DIALOGBACKGROUND;
// Inside entry fields, list boxes and the MLE.
inline constexpr LONG kField = SYSCLR_WINDOW;
inline constexpr LONG kText = SYSCLR_WINDOWTEXT;
inline constexpr LONG kDisabledText = 0x8C8C8C;
// The bevels: light above and left of a raised edge, shadow below and right.
inline constexpr LONG kLight = static_cast<LONG>(draw::ui::kButtonLight);
inline constexpr LONG kShadow = static_cast<LONG>(draw::ui::kButtonShadow);
// The default button's outline and the marks of check boxes and radio buttons.
inline constexpr LONG kDark = 0x303030;
// Inside a check box or radio button that is not held down.
inline constexpr LONG kWhite = 0xFFFFFF;
// A scroll bar's track.
inline constexpr LONG kTrack = 0xEFEFEF;
// A selected item or selected text.
inline constexpr LONG kSelectedBack = static_cast<LONG>(draw::ui::kMenuSelected);
inline constexpr LONG kSelectedText = static_cast<LONG>(draw::ui::kMenuSelectedText);

// A push button's raised edge is this wide; the border of a field, a check
// box and a small button (a scroll bar's arrow, a combo box's) is one pixel.
inline constexpr int kButtonBevel = 2;
inline constexpr int kBorderBevel = 1;

// The focus frame: a one-pixel outline in the shadow grey, or in the light
// one on a selected item.
inline constexpr LONG kFocus = kShadow;
inline constexpr LONG kFocusOnSelection = kLight;

}  // namespace velmar::client::theme
