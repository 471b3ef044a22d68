/*
 * Turns text into bitmap rows: GlyphsOf composes the text and steps through its code points, and
 * RowsFor looks each one up in a constant table whose order is checked at compile time.
 */
#include "graphics/font.h"

#include <algorithm>
#include <string>

#include "term/utf8.h"

namespace graphics {
namespace {

constexpr Glyph Glyphs[] = {
#include "font_data.inc"
};

constexpr bool StrictlySorted() {
  for (std::size_t i = 1; i < std::size(Glyphs); ++i) {
    // Equal neighbours fail too, so a code point listed twice stops the build.
    if (Glyphs[i - 1].codePoint >= Glyphs[i].codePoint) return false;
  }
  return true;
}
static_assert(StrictlySorted(), "the generated font table must be sorted by code point");

}  // namespace

std::span<const Glyph> FontGlyphs() { return Glyphs; }

const Glyph* FindGlyph(std::uint32_t codePoint) {
  const Glyph* end = std::end(Glyphs);
  const Glyph* found =
      std::lower_bound(std::begin(Glyphs), end, codePoint,
                       [](const Glyph& g, std::uint32_t cp) { return g.codePoint < cp; });
  // The search stops at the first glyph not below codePoint, which may be the end or a later
  // character.
  return found != end && found->codePoint == codePoint ? found : nullptr;
}

const GlyphRows& RowsFor(std::uint32_t codePoint) {
  const Glyph* glyph = FindGlyph(codePoint);
  // Both choices are constants with static storage, so the returned reference stays valid.
  return glyph != nullptr ? glyph->rows : PlaceholderGlyph;
}

std::vector<GlyphRows> GlyphsOf(std::string_view text) {
  const std::string composed = term::ComposedText(text);
  std::vector<GlyphRows> glyphs;
  // NextCodePoint advances pos itself; empty text gives no glyphs.
  for (std::size_t pos = 0; pos < composed.size();)
    glyphs.push_back(RowsFor(term::NextCodePoint(composed, pos)));
  return glyphs;
}

}  // namespace graphics
