// What the 8x8 font must cover, and which of its glyphs may share a bitmap: read by make_font,
// which refuses a drawing that misses a character or draws two characters alike, and by the font's
// tests.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace graphics {

// A range of characters the font must draw: first .. last, or the listed code points.
struct FontRange {
  std::string_view name;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::span<const std::uint32_t> listed;
};

inline constexpr std::uint32_t KazakhLatin[] = {0x011E, 0x011F, 0x0130, 0x0131, 0x012A,
                                                0x012B, 0x016A, 0x016B, 0x015E, 0x015F};
inline constexpr std::uint32_t PunctuationAndSigns[] = {0x00A0, 0x00AB, 0x00B0, 0x00BB, 0x2013,
                                                        0x2014, 0x2018, 0x2019, 0x201C, 0x201D,
                                                        0x201E, 0x2026, 0x20AC, 0x2116};
inline constexpr std::uint32_t KazakhCyrillic[] = {0x0492, 0x0493, 0x049A, 0x049B, 0x04A2, 0x04A3,
                                                   0x04AE, 0x04AF, 0x04B0, 0x04B1, 0x04BA, 0x04BB,
                                                   0x04D8, 0x04D9, 0x04E8, 0x04E9};

// Printable ASCII, the Kazakh Latin letters beyond Latin-1, Latin-1's letters with the quotes,
// dashes and signs that product names use, and Cyrillic with the Kazakh letters.
inline constexpr std::array<FontRange, 6> RequiredFontRanges = {{
    {"printable ASCII", 0x0020, 0x007E, {}},
    {"Kazakh Latin beyond Latin-1", 0, 0, KazakhLatin},
    {"Latin-1 letters", 0x00C0, 0x00FF, {}},
    {"punctuation and signs", 0, 0, PunctuationAndSigns},
    {"Cyrillic", 0x0400, 0x045F, {}},
    {"Kazakh Cyrillic", 0, 0, KazakhCyrillic},
}};

// Calls f for every code point of the range.
template <typename F>
void ForEachCodePoint(const FontRange& range, F f) {
  if (range.listed.empty()) {
    for (std::uint32_t cp = range.first; cp <= range.last; ++cp) f(cp);
  }
  for (const std::uint32_t cp : range.listed) f(cp);
}

// Characters that Unicode draws alike and so may share a bitmap, smaller code point first: the
// no-break space and the space, and Cyrillic letters with their Latin look-alikes. Any other two
// equal glyphs are a copy that was not redrawn.
inline constexpr std::pair<std::uint32_t, std::uint32_t> LookAlikes[] = {
    {0x0020, 0x00A0},  // space, no-break space
    {0x0041, 0x0410}, {0x0042, 0x0412}, {0x0043, 0x0421}, {0x0045, 0x0415}, {0x0048, 0x041D},
    {0x0049, 0x0406}, {0x004A, 0x0408}, {0x004B, 0x041A}, {0x004D, 0x041C}, {0x004F, 0x041E},
    {0x0050, 0x0420}, {0x0053, 0x0405}, {0x0054, 0x0422}, {0x0058, 0x0425}, {0x0059, 0x04AE},
    {0x0061, 0x0430}, {0x0063, 0x0441}, {0x0065, 0x0435}, {0x0068, 0x04BB}, {0x0069, 0x0456},
    {0x006A, 0x0458}, {0x006F, 0x043E}, {0x0070, 0x0440}, {0x0073, 0x0455}, {0x0078, 0x0445},
    {0x0079, 0x0443}, {0x00C8, 0x0400}, {0x00CB, 0x0401}, {0x00CF, 0x0407}, {0x00E8, 0x0450},
    {0x00EB, 0x0451}, {0x00EF, 0x0457},
};

// Whether two code points may share a bitmap.
constexpr bool LookAlike(std::uint32_t a, std::uint32_t b) {
  for (const auto& [x, y] : LookAlikes) {
    if ((a == x && b == y) || (a == y && b == x)) return true;
  }
  return false;
}

}  // namespace graphics
