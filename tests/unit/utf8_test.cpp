// The columns a character takes and what is shown for it, as terminals show them.
#include "term/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace {

struct WidthCase {
  std::uint32_t codePoint;
  int columns;
};

// Samples from each range where a hand-kept table and terminals disagreed, and the plain cases.
TEST(CodePointColumns, CountAsTerminalsShow) {
  const WidthCase cases[] = {
      {'A', 1},     {0x00E9, 1},  {0x0416, 1},      {0xFFFD, 1},   // letters, the replacement
      {0x0301, 0},  {0x20DD, 0},  {0xFE0F, 0},                     // combining marks, a selector
      {0x0E31, 0},  {0x0E47, 0},                                   // Thai marks
      {0x1160, 0},  {0x11A8, 0},  {0x11FF, 0},      {0xD7B0, 0},   // Hangul vowels and finals
      {0x1100, 2},  {0xAC00, 2},                                   // Hangul initials and syllables
      {0x200B, 0},  {0x200D, 0},  {0x2060, 0},      {0x2064, 0},   // zero-width formats
      {0x4E00, 2},  {0x3000, 2},  {0xFF21, 2},      {0x20000, 2},  // East Asian wide
      {0x1F600, 2}, {0x1F680, 2}, {0x1F6FF - 3, 2},                // emoji: faces, transport
      {0x1FA70, 2}, {0x1FAF8, 2},                                  // symbols and pictographs
      {0x2614, 2},  {0x26A1, 2},  {0x26BD, 2},                     // U+26xx shown as emoji
      {0x2600, 1},  {0x2639, 1},  {0x303F, 1},                     // U+26xx and others shown narrow
      {0x0378, 1},  {0xE000, 1},                                   // unassigned, private use
  };
  for (const WidthCase& c : cases)
    EXPECT_EQ(term::CodePointColumns(c.codePoint), c.columns) << std::hex << c.codePoint;
}

// The zero-width characters drawn in the cell before them (marks, a Devanagari vowel sign, Hangul
// vowels and finals), and those that show nothing or take columns of their own.
TEST(JoinsCharacterBefore, CombiningMarksAndHangulVowelsJoinFormatsDoNot) {
  for (const std::uint32_t joins :
       {0x0301u, 0x0308u, 0x20DDu, 0xFE0Fu, 0x0E31u, 0x0E47u, 0x093Eu, 0x1161u, 0x11A8u, 0xD7B0u})
    EXPECT_TRUE(term::JoinsCharacterBefore(joins)) << std::hex << joins;
  for (const std::uint32_t alone :
       {0x200Bu, 0x200Du, 0x2060u, 0x2064u, 0x65u, 0x00E9u, 0x4E00u, 0xFFFDu})
    EXPECT_FALSE(term::JoinsCharacterBefore(alone)) << std::hex << alone;
}

// What cannot be shown as it is, because it acts on the terminal or reorders or hides the text
// around it unseen, is shown as U+FFFD; everything else, zero-width characters too, as itself.
TEST(ShownCodePoint, ReplacesControlsAndInvisibleReordering) {
  const std::uint32_t replaced[] = {
      0x00,   0x1B,   0x1F,   0x7F,    0x80,    0x9B,    0x9F,     // C0, DEL, C1
      0x061C, 0x200E, 0x200F,                                      // ALM, LRM, RLM
      0x202A, 0x202B, 0x202C, 0x202D,  0x202E,                     // embeddings and overrides
      0x2066, 0x2067, 0x2068, 0x2069,                              // isolates
      0x206A, 0x206B, 0x206C, 0x206D,  0x206E,  0x206F,            // deprecated formats
      0x180E, 0xFFF9, 0xFFFA, 0xFFFB,                              // vowel separator, annotations
      0x2028, 0x2029, 0xFEFF, 0xE0000, 0xE0001, 0xE0041, 0xE007F,  // separators, BOM, tags
  };
  for (const std::uint32_t cp : replaced)
    EXPECT_EQ(term::ShownCodePoint(cp), term::ReplacementCharacter) << std::hex << cp;
  const std::uint32_t kept[] = {0x20,   0x7E,   0xA0,   0xE9,    0x0301,  0x200B, 0x200D,
                                0x2060, 0x2027, 0x202F, 0x2065,  0x2070,  0x180D, 0x180F,
                                0xFEFE, 0xFFF8, 0xFFFC, 0xE0080, 0x1F680, 0xFFFD};
  for (const std::uint32_t cp : kept) EXPECT_EQ(term::ShownCodePoint(cp), cp) << std::hex << cp;
}

// The composed form: marks typed after their base join it where Unicode has the letter; the rest
// stays as typed, invalid bytes too, and nothing composes across an invalid byte.
TEST(ComposedText, JoinsBaseAndMarksIntoTheLetter) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"Nan", "Nan"},
      {"e\u0301te", "\u00e9te"},         // e + acute: é
      {"\u00e9te", "\u00e9te"},          // already composed
      {"\u041a\u0306", "\u041a\u0306"},  // Cyrillic Ka + breve: no such letter
      {"\u0418\u0306", "\u0419"},        // И + breve: Й
      {"a\u0302\u0323", "\u1ead"},       // marks in any order: ậ
      {"a\u0323\u0302", "\u1ead"},
      {"q\u0301", "q\u0301"},              // no precomposed letter
      {"\u0301e", "\u0301e"},              // a mark with nothing before it
      {"\u212b", "\u00c5"},                // the Angstrom sign is Å
      {"\u1100\u1161", "\uac00"},          // Hangul jamo: the syllable
      {"e\xff\xcc\x81", "e\xff\xcc\x81"},  // an invalid byte between
      {"e\xcc", "e\xcc"},                  // a mark cut short
      {std::string_view("e\0\xcc\x81", 4), std::string_view("e\0\xcc\x81", 4)},
      {"\xc3\xa9\xed\xa0\x80"
       "e\xcc\x81",
       "\xc3\xa9\xed\xa0\x80\xc3\xa9"},  // a surrogate
  };
  for (const auto& [typed, composed] : cases)
    EXPECT_EQ(term::ComposedText(typed), composed) << testing::PrintToString(std::string(typed));
}

}  // namespace
