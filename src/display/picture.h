// What the display is given to show: indexed pixels and the 16-colour palette they index, and the
// texts drawn on them, so that character cells can show those as terminal text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace display {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
using Palette = std::array<Rgb, 16>;

// How a text lies against its anchor, in the graphics interface's justification values: its
// start, middle or end at x; its bottom edge, middle or top edge at y.
enum class HorizontalJustify : std::uint8_t { Left = 0, Center = 1, Right = 2 };
enum class VerticalJustify : std::uint8_t { Bottom = 0, Center = 1, Top = 2 };

// One text as it was drawn: its anchor, its justification, its colour and its UTF-8 bytes.
struct TextRun {
  int x = 0;
  int y = 0;
  HorizontalJustify horizontal = HorizontalJustify::Left;
  VerticalJustify vertical = VerticalJustify::Bottom;
  std::uint8_t color = 0;
  std::string text;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

// In the glyph map, a pixel that no glyph of a text covers now.
inline constexpr std::uint8_t NoGlyph = 0xFF;

// A view of indexed pixels, row by row, one colour number (0..15) per pixel. It is made from any
// pixel buffer with width, height and pixels members (the graphics screen), so that the display
// needs nothing else of the graphics module. A buffer with texts and beneath members gives also the
// texts drawn and, per pixel, NoGlyph or the colour that the glyph pixel covers (an empty beneath:
// no glyph pixels); one with a counts member, the number of pixels of each colour it keeps.
struct IndexedPixels {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> pixels;
  std::span<const TextRun> texts;
  std::span<const std::uint8_t> beneath;
  const std::array<std::size_t, 16>* counts = nullptr;  // nullptr: not kept

  IndexedPixels() = default;
  template <class Buffer>
  IndexedPixels(const Buffer& buffer)  // NOLINT(google-explicit-constructor): a view, like span
      : width(buffer.width), height(buffer.height), pixels(buffer.pixels) {
    if constexpr (requires {
                    buffer.texts;
                    buffer.beneath;
                  }) {
      texts = buffer.texts;
      beneath = buffer.beneath;
    }
    if constexpr (requires { buffer.counts; }) counts = &buffer.counts;
  }
};

// How many pixels have each colour number (its low 4 bits): which colours a picture uses, and
// which are rare. The buffer's own counts where it keeps them, else counted.
inline std::array<std::size_t, 16> ColorCounts(const IndexedPixels& picture) {
  if (picture.counts != nullptr) return *picture.counts;
  std::array<std::size_t, 16> count{};
  for (const std::uint8_t pixel : picture.pixels) ++count[pixel & 15u];
  return count;
}

}  // namespace display
