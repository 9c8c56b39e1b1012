// Naming things as a person sees them on the screen: a window by its
// handle, its title or its id (a dialog's template id), a control by its id
// or its text, a menu item by its id or its text. A name that fits several
// things is refused with the candidates listed, so that a script never acts
// on the wrong one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Command.h"

namespace velmar::cli {

// A text as a person reads it: without the mnemonic marks (~), without an
// accelerator's text after a tab, blanks folded, letters in lower case.
std::string plainText(std::string_view text);

// A window named by a handle (decimal or 0x hex), by its title (exactly,
// ignoring case and mnemonics; else by a part of it that fits one window
// alone) or, for a number below 0x10000, by the id of a top-level window
// (a dialog's template id). kOk with hwnd set, or the exit code after the
// message. A handle is taken as it is: whether it names a window is for the
// command to say.
int findWindow(const std::string& name, std::uint32_t& hwnd);

// A control of window dlg named by its id, by its text, or, for a control
// without text of its own (a list, an entry field), by the label (a static
// text or a group box) it is the first such control after. Statics are
// never chosen by text: they cannot be acted on.
int findControl(client::Connection& c, std::uint32_t dlg, const std::string& name, std::uint32_t& id);

struct NamedThing {
  std::uint32_t id = 0;
  std::string text;
};
// Chooses among things by their text as plainText reads it: an exact fit
// first, else the one thing whose text holds the name. kOk with index set;
// otherwise the message (naming what was looked for, `kind` in the singular
// and `kinds` in the plural, and the candidates) and the code.
int pickByText(const std::vector<NamedThing>& things, const std::string& name, const std::string& kind,
               const std::string& kinds, std::size_t& index);

}  // namespace velmar::cli
