/*
 * Turns a face name and point size into a shared font and renders its characters on demand.
 * parseFont yields a choice; Font::get finds the family's file through fontconfig, opens it with
 * FreeType and keeps the font for later callers; glyph renders a character once and reuses it, and
 * measure adds up the advances. The opened fonts, the file paths and the FreeType handle sit in
 * one process-wide Library, whose mutex get and glyph hold.
 */
#include "draw/Font.h"

#include <array>
#include <cctype>
#include <charconv>
#include <map>
#include <mutex>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace velmar::draw {

namespace {

// Screen resolution the point sizes are taken at.
constexpr int kDpi = 96;

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, which a plain char above 0x7F can be, hence the
  // cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<Family> familyOf(std::string_view face) {
  std::string f = lower(face);
  if (f == "helv" || f == "helvetica" || f == "system proportional" || f == "sans") return Family::Sans;
  if (f == "tms rmn" || f == "times new roman" || f == "serif") return Family::Serif;
  if (f == "system monospaced" || f == "courier" || f == "mono") return Family::Mono;
  return std::nullopt;
}

const char* fontconfigFamily(Family f) {
  switch (f) {
    case Family::Serif: return "serif";
    case Family::Mono: return "monospace";
    case Family::Sans: break;
  }
  return "sans-serif";
}

// The one FreeType library of the process, with the faces opened so far.
// FreeType objects are not thread-safe: everything touching them holds `m`.
struct Library {
  std::mutex m;
  FT_Library ft = nullptr;
  std::map<int, std::string> paths;  // by family
  std::map<std::pair<int, int>, std::shared_ptr<Font>> fonts;

  Library() {
    if (FT_Init_FreeType(&ft) != 0) ft = nullptr;
  }

  // The caller holds `m`. An empty path is remembered too, so a family without a file is looked up
  // once and not again.
  std::string pathFor(Family family) {
    auto it = paths.find(static_cast<int>(family));
    if (it != paths.end()) return it->second;
    std::string path;
    if (FcInit()) {
      FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(fontconfigFamily(family)));
      FcConfigSubstitute(nullptr, pat, FcMatchPattern);
      FcDefaultSubstitute(pat);
      FcResult result = FcResultNoMatch;
      FcPattern* match = FcFontMatch(nullptr, pat, &result);
      FcChar8* file = nullptr;
      if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
        path = reinterpret_cast<const char*>(file);
      // The file name belongs to the match, so it has to be copied into path before the match is
      // destroyed.
      if (match) FcPatternDestroy(match);
      FcPatternDestroy(pat);
    }
    paths[static_cast<int>(family)] = path;
    return path;
  }
};

Library& library() {
  static Library* lib = new Library();  // lives as long as the process: fonts are used until exit
  return *lib;
}

}  // namespace

struct Font::Impl {
  FT_Face face = nullptr;
  // One slot per byte value, filled on first use; mutable because the const glyph() does the
  // filling.
  mutable std::array<std::unique_ptr<Glyph>, 256> glyphs;
  ~Impl() {
    if (face) FT_Done_Face(face);
  }
};

std::optional<FontChoice> parseFont(std::string_view name) {
  FontChoice choice;
  auto dot = name.find('.');
  std::string_view face = name;
  if (dot != std::string_view::npos) {
    int points = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + dot, points);
    // The number must reach right up to the dot, so "1x.Helv" is refused although from_chars reads
    // its 1.
    if (ec != std::errc() || end != name.data() + dot || points < 1 || points > 144) return std::nullopt;
    choice.points = points;
    face = name.substr(dot + 1);
  }
  auto family = familyOf(face);
  if (!family) return std::nullopt;
  choice.family = *family;
  return choice;
}

std::string fontName(const FontChoice& choice) {
  const char* face = choice.family == Family::Serif ? "Tms Rmn" : choice.family == Family::Mono ? "System Monospaced" : "Helv";
  return std::to_string(choice.points) + "." + face;
}

// The face must already be open and sized, as the metrics depend on the size. They are in 64ths of
// a pixel and are rounded up so that no part of a line is cut: 750 becomes (750 + 63) >> 6 = 12.
// FreeType gives the descender as negative, hence the sign change.
Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  FT_Face f = impl_->face;
  pixelSize_ = static_cast<int>(f->size->metrics.y_ppem);
  ascent_ = static_cast<int>((f->size->metrics.ascender + 63) >> 6);
  descent_ = static_cast<int>((-f->size->metrics.descender + 63) >> 6);
}

Font::~Font() = default;

std::shared_ptr<Font> Font::get(const FontChoice& choice) {
  Library& lib = library();
  std::lock_guard lock(lib.m);
  auto key = std::make_pair(static_cast<int>(choice.family), choice.points);
  auto it = lib.fonts.find(key);
  if (it != lib.fonts.end()) return it->second;
  if (!lib.ft) return nullptr;
  std::string path = lib.pathFor(choice.family);
  auto impl = std::make_unique<Impl>();
  if (path.empty() || FT_New_Face(lib.ft, path.c_str(), 0, &impl->face) != 0) return nullptr;
  // A point is 1/72 inch, so 18 points at 96 dpi make 1764 / 72 = 24 pixels and 10 points make 996
  // / 72 = 13.
  int px = (choice.points * kDpi + 36) / 72;
  if (FT_Set_Pixel_Sizes(impl->face, 0, static_cast<FT_UInt>(px)) != 0) return nullptr;
  auto font = std::make_shared<Font>(std::move(impl));
  // Fonts enter the map only when complete; after a failure a later call tries to open the face
  // again.
  lib.fonts.emplace(key, font);
  return font;
}

namespace {

// The desktop's character set: bytes 0x01 to 0x1F and 0x7F are the
// pictures of code page 437 (arrows, triangles, card suits), which
// captions such as a keyboard's cursor keys use; the others are Latin-1,
// whose bytes are the first 256 code points.
FT_ULong codePointOf(unsigned char ch) {
  static constexpr char32_t kLowPictures[32] = {
      0,      0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
      0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
      0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
  if (ch < 0x20) return kLowPictures[ch];
  if (ch == 0x7F) return 0x2302;
  return ch;
}

}  // namespace

// The lock covers loading as well as the cache, because FreeType renders into the one slot of the
// face. A filled entry is not replaced, so the reference stays valid as long as the font does.
const Glyph& Font::glyph(unsigned char ch) const {
  Library& lib = library();
  std::lock_guard lock(lib.m);
  auto& slot = impl_->glyphs[ch];
  if (slot) return *slot;
  auto g = std::make_unique<Glyph>();
  FT_Face f = impl_->face;
  // A character that fails to load is stored as an empty glyph with no advance, so it takes no
  // room and is not tried again.
  if (FT_Load_Char(f, codePointOf(ch), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
    FT_GlyphSlot s = f->glyph;
    g->width = static_cast<int>(s->bitmap.width);
    g->rows = static_cast<int>(s->bitmap.rows);
    g->left = s->bitmap_left;
    g->top = s->bitmap_top;
    g->advance = static_cast<int>((s->advance.x + 32) >> 6);
    g->coverage.resize(static_cast<std::size_t>(g->width) * g->rows);
    // FreeType's rows lie pitch bytes apart, which may be more than the width; the copy is packed
    // without gaps.
    for (int r = 0; r < g->rows; ++r)
      for (int c = 0; c < g->width; ++c)
        g->coverage[static_cast<std::size_t>(r) * g->width + c] = s->bitmap.buffer[r * s->bitmap.pitch + c];
  }
  slot = std::move(g);
  return *slot;
}

std::string Font::faceName() const {
  const char* name = impl_->face->family_name;
  return name ? name : "";
}

// glyph() takes the library's mutex for each character, so this must not be called with that mutex
// held.
int Font::measure(std::string_view text) const {
  int w = 0;
  for (char c : text) w += glyph(static_cast<unsigned char>(c)).advance;
  return w;
}

}  // namespace velmar::draw
