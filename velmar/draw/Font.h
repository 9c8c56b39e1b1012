// Fonts by the names programs give them ("18.Helv"), mapped to real faces
// found through fontconfig and drawn with FreeType. One font object per face
// and size is shared by every thread of the process.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::draw {

enum class Family { Sans, Serif, Mono };

struct FontChoice {
  Family family = Family::Sans;
  int points = 10;
  bool operator==(const FontChoice&) const = default;
};

// The font a presentation space starts with.
inline constexpr FontChoice kDefaultFont{Family::Sans, 10};

// "18.Helv", "14.Tms Rmn", "10.System Monospaced"; also "Helv" alone (10
// points). Nothing for a face or size the desktop does not know.
std::optional<FontChoice> parseFont(std::string_view name);
std::string fontName(const FontChoice& choice);

// A rendered glyph: coverage 0..255, rows top first.
struct Glyph {
  int width = 0, rows = 0;
  int left = 0, top = 0;  // from the pen position to the bitmap's top-left corner
  int advance = 0;        // in pixels
  std::vector<std::uint8_t> coverage;
};

class Font {
 public:
  // The font for a choice; null only when the host has no usable face at all.
  static std::shared_ptr<Font> get(const FontChoice& choice);
  // The font file of each family (Sans, Serif, Mono), looked up once per
  // process; a program takes the desktop's (useFiles) rather than looking
  // them up itself, which costs it the font configuration's start-up.
  static std::vector<std::string> files();
  static void useFiles(const std::vector<std::string>& files);

  int ascent() const { return ascent_; }
  int descent() const { return descent_; }
  int height() const { return ascent_ + descent_; }
  int pixelSize() const { return pixelSize_; }
  // The real face's family name, as the font file gives it.
  std::string faceName() const;

  // Width in pixels of a run of characters (bytes are Latin-1).
  int measure(std::string_view text) const;
  const Glyph& glyph(unsigned char ch) const;

  struct Impl;
  explicit Font(std::unique_ptr<Impl> impl);
  ~Font();

 private:
  std::unique_ptr<Impl> impl_;
  int ascent_ = 0, descent_ = 0, pixelSize_ = 0;
};

}  // namespace velmar::draw
