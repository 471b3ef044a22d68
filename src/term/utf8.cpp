#include "term/utf8.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace term {

// The columns from utf8proc's tables of the current Unicode (East Asian Width, the emoji shown
// wide, the zero-width marks and formats), which terminals follow; an unassigned code point takes
// one column there, as most terminals show it (a box or a replacement glyph). The Hangul vowels
// and final consonants that join the syllable before them (U+1160-11FF, U+D7B0-D7FF) take none,
// as terminals and glibc count them; utf8proc 2.8 still gives them one.
namespace {
bool JoiningHangul(std::uint32_t cp) {
  return (cp >= 0x1160 && cp <= 0x11FF) || (cp >= 0xD7B0 && cp <= 0xD7FF);
}
}  // namespace

int CodePointColumns(std::uint32_t cp) {
  // Printable ASCII, nearly all a dialogue has, without a look into the tables (whose pages then
  // stay out of memory).
  if (cp >= 0x20 && cp < 0x7F) return 1;
  if (JoiningHangul(cp)) return 0;
  return utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
}

bool JoinsCharacterBefore(std::uint32_t cp) {
  if (CodePointColumns(cp) != 0) return false;
  const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_MC ||
         category == UTF8PROC_CATEGORY_ME || JoiningHangul(cp);
}

std::uint32_t ShownCodePoint(std::uint32_t cp) {
  const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
  // Invisible characters that reorder or hide the text around them: the bidi marks (ALM, LRM,
  // RLM), embeddings, overrides and isolates, the line and paragraph separators, the deprecated
  // format characters (symmetric swapping, shaping, digit shapes), the Mongolian vowel separator,
  // the interlinear annotation marks, the byte order mark and the tag characters.
  const bool hiding = cp == 0x061C || cp == 0x180E || cp == 0x200E || cp == 0x200F ||
                      (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x206F) ||
                      (cp >= 0xFFF9 && cp <= 0xFFFB) || cp == 0xFEFF ||
                      (cp >= 0xE0000 && cp <= 0xE007F);
  return control || hiding ? ReplacementCharacter : cp;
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

namespace {

// A run of valid UTF-8 in its composed form; the run as it is should utf8proc refuse it.
std::string ComposedRun(std::string_view run) {
  if (run.empty()) return {};
  utf8proc_uint8_t* composed = nullptr;
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(run.data()),
                   static_cast<utf8proc_ssize_t>(run.size()), &composed,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(composed, &std::free);
  if (length < 0) return std::string(run);
  return {reinterpret_cast<const char*>(composed), static_cast<std::size_t>(length)};
}

}  // namespace

std::string ComposedText(std::string_view text) {
  std::string out;
  std::size_t runStart = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    // A byte that starts no valid sequence is the one case of InvalidCodePoint taking one byte.
    if (NextCodePoint(text, pos) != InvalidCodePoint || pos - at != 1) continue;
    out += ComposedRun(text.substr(runStart, at - runStart));
    out += text[at];
    runStart = pos;
  }
  out += ComposedRun(text.substr(runStart));
  return out;
}

std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) NextCodePoint(text, pos);
  return count;
}

}  // namespace term
