// The 8x8 bitmap font: one glyph per code point, drawn in font8x8.txt and compiled into a sorted
// table at build time. Row bytes have bit 7 as the leftmost pixel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

inline constexpr int GlyphSize = 8;
using GlyphRows = std::array<std::uint8_t, GlyphSize>;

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

// Code point given for a byte that does not start a valid UTF-8 sequence.
inline constexpr std::uint32_t InvalidCodePoint = 0xFFFD;
// Decodes the UTF-8 character at text[pos] and moves pos past it. A byte that starts no valid
// sequence (stray continuation, overlong form, surrogate, beyond U+10FFFF, cut short) is one
// character of its own, InvalidCodePoint. pos must be less than text.size().
std::uint32_t NextCodePoint(std::string_view text, std::size_t& pos);
// The number of characters in the text, as NextCodePoint counts them.
std::size_t CharacterCount(std::string_view text);

}  // namespace platform
