#include "term/utf8.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace term {
namespace {

bool InRanges(std::uint32_t cp,
              std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> ranges) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [cp](const auto& r) { return cp >= r.first && cp <= r.second; });
}

}  // namespace

// The columns a code point takes: a short table of the common combining marks (0) and the East
// Asian wide and emoji blocks (2), as terminals count them.
int CodePointColumns(std::uint32_t cp) {
  if (InRanges(cp, {{0x0300, 0x036F},
                    {0x0483, 0x0489},
                    {0x0591, 0x05BD},
                    {0x0610, 0x061A},
                    {0x064B, 0x065F},
                    {0x200B, 0x200F},
                    {0x20D0, 0x20FF},
                    {0xFE00, 0xFE0F},
                    {0xFE20, 0xFE2F}})) {
    return 0;
  }
  if (InRanges(cp, {{0x1100, 0x115F},
                    {0x2E80, 0x303E},
                    {0x3041, 0x33FF},
                    {0x3400, 0x4DBF},
                    {0x4E00, 0x9FFF},
                    {0xA000, 0xA4CF},
                    {0xAC00, 0xD7A3},
                    {0xF900, 0xFAFF},
                    {0xFE30, 0xFE4F},
                    {0xFF00, 0xFF60},
                    {0xFFE0, 0xFFE6},
                    {0x1F300, 0x1F64F},
                    {0x1F900, 0x1F9FF},
                    {0x20000, 0x2FFFD},
                    {0x30000, 0x3FFFD}})) {
    return 2;
  }
  return 1;
}

std::uint32_t ShownCodePoint(std::uint32_t cp) {
  const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
  return control ? ReplacementCharacter : cp;
}

std::uint32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i]));
  };
  const std::uint32_t lead = byte(pos);
  std::size_t length = 0;
  std::uint32_t codePoint = 0;
  std::uint32_t smallest = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2, codePoint = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, codePoint = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, codePoint = lead & 0x07, smallest = 0x10000;
  } else {
    ++pos;
    return InvalidCodePoint;
  }
  if (text.size() - pos < length) {
    ++pos;
    return InvalidCodePoint;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint32_t next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return InvalidCodePoint;
    }
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  if (codePoint < smallest || codePoint > 0x10FFFF ||
      (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    ++pos;
    return InvalidCodePoint;
  }
  pos += length;
  return codePoint;
}

std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) NextCodePoint(text, pos);
  return count;
}

}  // namespace term
