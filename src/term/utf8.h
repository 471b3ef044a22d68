// UTF-8 as the console, the checked reads and the font see it: a byte that starts no valid
// sequence counts as one character of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace term {

// The length (2..4) of the multi-byte character that this byte starts; 0 when it starts none
// (ASCII, a continuation byte, or a byte that never leads: 0xC0, 0xC1, 0xF5..0xFF).
inline std::size_t Utf8SequenceLength(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The UTF-8 bytes of a code point (at most U+10FFFF).
inline std::string EncodeUtf8(std::uint32_t codePoint) {
  if (codePoint < 0x80) return std::string(1, static_cast<char>(codePoint));
  constexpr std::uint32_t Lead[] = {0, 0xC0, 0xE0, 0xF0};  // by the number of continuation bytes
  const int continuation = codePoint < 0x800 ? 1 : codePoint < 0x10000 ? 2 : 3;
  std::string out(1, static_cast<char>(Lead[continuation] | (codePoint >> (6 * continuation))));
  for (int i = continuation - 1; i >= 0; --i)
    out += static_cast<char>(0x80 | ((codePoint >> (6 * i)) & 0x3F));
  return out;
}

// U+FFFD: what is shown in place of a character that cannot be shown as it is.
inline constexpr std::uint32_t ReplacementCharacter = 0xFFFD;
// Code point given for a byte that does not start a valid UTF-8 sequence.
inline constexpr std::uint32_t InvalidCodePoint = ReplacementCharacter;
// Decodes the UTF-8 character at text[pos] and moves pos past it. A byte that starts no valid
// sequence (stray continuation, overlong form, surrogate, beyond U+10FFFF, cut short) is one
// character of its own, InvalidCodePoint. pos must be less than text.size().
std::uint32_t NextCodePoint(std::string_view text, std::size_t& pos);
// The number of characters in the text, as NextCodePoint counts them.
std::size_t CharacterCount(std::string_view text);
// The columns a code point (at most U+10FFFF) takes on a terminal, as terminals count them from
// the current Unicode: 0 (combining marks, zero-width formats such as U+2060), 2 (East Asian wide,
// the emoji shown wide) or 1. Controls count 0; what is shown of them is ShownCodePoint's.
int CodePointColumns(std::uint32_t cp);
// Whether a character of no columns is drawn in the cell of the character before it, as terminals
// draw them: a combining mark (U+0301 after `e`, a Thai vowel sign, a variation selector, as
// utf8proc classes them) or a Hangul vowel or final that joins a syllable. The other zero-width
// characters, formats such as U+200B, U+200D and U+2060, show nothing.
bool JoinsCharacterBefore(std::uint32_t cp);
// The code point shown for a character typed or drawn as text: ReplacementCharacter for one that
// would act on the terminal instead of showing (C0 and C1 controls, DEL) or that reorders or hides
// the text around it unseen (the bidi marks U+061C, U+200E and U+200F, the embeddings, overrides
// and isolates U+202A-202E and U+2066-2069, the deprecated formats U+206A-206F, U+180E, the
// separators U+2028-2029, the annotation marks U+FFF9-FFFB, U+FEFF and the tag characters
// U+E0000-E007F), the character otherwise. This is the one place that decides it.
std::uint32_t ShownCodePoint(std::uint32_t cp);
// The text in Unicode's composed form (NFC), as utf8proc composes it: a letter typed as a base and
// combining marks (e, U+0301) becomes the one character that Unicode has for it (U+00E9), marks
// without one stay as typed. A byte that starts no valid sequence is kept as it is, still one
// character of its own, and nothing composes across it.
std::string ComposedText(std::string_view text);

}  // namespace term
