// The 8x8 bitmap font: one glyph per code point, drawn in font8x8.txt and compiled into a sorted
// table at build time. Row bytes have bit 7 as the leftmost pixel.
#pragma once
#ifndef PRICECHART_GRAPHICS_INTERNALS
#error "graphics/font.h is internal to the graphics module"
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "display/picture.h"

namespace graphics {

inline constexpr int GlyphSize = display::GlyphSide;
using GlyphRows = display::GlyphRows;

struct Glyph {
  std::uint32_t codePoint;
  GlyphRows rows;
};

// Every glyph of the font, sorted by code point.
std::span<const Glyph> FontGlyphs();
// The glyph of a code point (binary search), or nullptr when the font has none.
const Glyph* FindGlyph(std::uint32_t codePoint);
// Drawn for any character that the font lacks: an outlined 6x7 box.
inline constexpr GlyphRows PlaceholderGlyph = {0xFC, 0x84, 0x84, 0x84, 0x84, 0x84, 0xFC, 0x00};
// The rows to draw for a code point: its glyph, or the placeholder.
const GlyphRows& RowsFor(std::uint32_t codePoint);
// The rows to draw for each character of a UTF-8 text in its composed form (term::ComposedText),
// so that a letter typed as a base and combining marks is the font's letter; an invalid byte is a
// character of its own.
std::vector<GlyphRows> GlyphsOf(std::string_view text);

}  // namespace graphics
