// The colour numbers of the 16-colour palette, shared by the console's text colours and the
// graphics screen's pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace term {

// How many colours the palette has: a colour number is 0 .. PaletteSize - 1.
inline constexpr std::size_t PaletteSize = 16;

// The colour number any value stands for: its low 4 bits.
constexpr std::uint8_t ColorNumber(unsigned value) {
  return static_cast<std::uint8_t>(value % PaletteSize);
}

namespace Color {
inline constexpr std::uint8_t Black = 0;
inline constexpr std::uint8_t Blue = 1;
inline constexpr std::uint8_t Green = 2;
inline constexpr std::uint8_t Cyan = 3;
inline constexpr std::uint8_t Red = 4;
inline constexpr std::uint8_t Magenta = 5;
inline constexpr std::uint8_t Brown = 6;
inline constexpr std::uint8_t LightGray = 7;
inline constexpr std::uint8_t DarkGray = 8;
inline constexpr std::uint8_t LightBlue = 9;
inline constexpr std::uint8_t LightGreen = 10;
inline constexpr std::uint8_t LightCyan = 11;
inline constexpr std::uint8_t LightRed = 12;
inline constexpr std::uint8_t LightMagenta = 13;
inline constexpr std::uint8_t Yellow = 14;
inline constexpr std::uint8_t White = 15;
}  // namespace Color

}  // namespace term
