// A module's resources, as its resource script declared them and the
// resource compiler built them into the module. Module 0 is the program's
// own executable. Every loader answers nothing when the module has no such
// resource.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmar/types.h"

namespace velmar::client::res {

// A picture (bitmap, icon or pointer) at its own colour depth.
struct Image {
  std::int32_t cx = 0, cy = 0;
  std::uint32_t bitCount = 0;            // 1, 4, 8 or 24
  std::vector<std::uint32_t> palette;    // 0xRRGGBB per index (empty for 24 bits)
  std::vector<std::uint32_t> pixels;     // cx * cy, bottom row first; a palette index, or 0xRRGGBB for 24 bits
  std::vector<std::uint8_t> mask;        // icons and pointers: 1 = transparent, cx * cy; empty otherwise
  std::int32_t xHotspot = 0, yHotspot = 0;  // pointers
};

struct MenuItem {
  std::uint16_t id = 0;
  std::uint16_t style = 0;      // MIS_*
  std::uint16_t attribute = 0;  // MIA_*
  std::string text;             // "~" before the mnemonic, "\t" before the accelerator text
  std::vector<MenuItem> submenu;
};

struct AccelEntry {
  std::uint16_t fs = 0;   // AF_*
  std::uint16_t key = 0;  // character, virtual key or scan code, as fs says
  std::uint16_t cmd = 0;
};

struct HelpTableEntry {
  std::uint16_t window = 0;
  std::uint16_t subtable = 0;       // resource id of the help subtable
  std::uint16_t extendedPanel = 0;
};

struct HelpSubtableEntry {
  std::uint16_t item = 0;
  std::uint16_t panel = 0;
};

// A dialog template: the frame and its controls, in dialog units (origin
// lower left), which the dialog manager turns into pixels by the dialog's font.
struct DialogItem {
  std::string cls;               // "#3" for a standard class, or a program's class name
  std::string text;
  std::uint32_t style = 0;       // WS_* with the class's own bits
  std::uint16_t id = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::string font;              // PP_FONTNAMESIZE ("8.Helv"); empty: the dialog's
};
struct DialogTemplate {
  DialogItem frame;              // cls "#1"
  std::uint32_t frameFlags = 0;  // FCF_*
  std::vector<DialogItem> controls;  // in the template's order: tab and z-order
};

std::optional<std::string> loadString(HMODULE hmod, ULONG id);
std::optional<DialogTemplate> loadDialog(HMODULE hmod, ULONG id);
std::optional<std::vector<MenuItem>> loadMenu(HMODULE hmod, ULONG id);
std::optional<std::vector<AccelEntry>> loadAccelTable(HMODULE hmod, ULONG id);
std::optional<std::vector<HelpTableEntry>> loadHelpTable(HMODULE hmod, ULONG id);
std::optional<std::vector<HelpSubtableEntry>> loadHelpSubtable(HMODULE hmod, ULONG id);
std::optional<Image> loadBitmap(HMODULE hmod, ULONG id);
std::optional<Image> loadIcon(HMODULE hmod, ULONG id);
std::optional<Image> loadPointer(HMODULE hmod, ULONG id);
// A string of the module's message table.
std::optional<std::string> loadMessage(HMODULE hmod, ULONG id);
// Every size of a picture (type RT_BITMAP or RT_POINTER), the first one as
// the script's image file lists it; the single loaders above give that first one.
std::optional<std::vector<Image>> loadImages(HMODULE hmod, ULONG type, ULONG id);
// The compiled bytes of any resource (dialog templates arrive with the dialogs).
std::optional<std::vector<std::uint8_t>> loadRaw(HMODULE hmod, ULONG type, ULONG id);

}  // namespace velmar::client::res
