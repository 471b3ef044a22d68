// The 8x8 font: its coverage, a few glyphs, the placeholder, UTF-8 decoding, and the checks that
// make_font applies to the drawing.
#include "graphics/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "graphics/font_coverage.h"
#include "graphics/graph.h"
#include "graphics/screen.h"
#include "temp_folder.h"
#include "term/colors.h"
#include "term/utf8.h"

using namespace term;
using namespace graphics;
using H = display::HorizontalJustify;
using V = display::VerticalJustify;

namespace {

using graphics::FindGlyph;
using graphics::GlyphRows;
using graphics::RowsFor;

// The characters the font must draw, by the range they come from.
struct Range {
  std::string_view name;
  // Kept in the order ForEachCodePoint visits them; the label test derives each character's screen
  // position from its index here.
  std::vector<std::uint32_t> codePoints;
};
const std::vector<Range>& RequiredRanges() {
  // Built once, on the first call; later calls return a reference to the same vector, so callers
  // may hold on to it.
  static const std::vector<Range> ranges = [] {
    std::vector<Range> all;
    for (const FontRange& range : RequiredFontRanges) {
      all.push_back({range.name, {}});
      // The callback appends to all.back(), which is the entry pushed just above, because no other
      // is added until the walk over this range ends.
      ForEachCodePoint(range, [&all](std::uint32_t cp) { all.back().codePoints.push_back(cp); });
    }
    return all;
  }();
  return ranges;
}

// The space and the no-break space, the two characters whose glyphs must have no ink.
bool IsSpace(std::uint32_t cp) { return cp == 0x20 || cp == 0xA0; }

// Packs a drawing into row bytes with the leftmost column in the highest bit: "#....#.." sets 0x80
// and 0x04, so the row is 0x84. Each string must have at least 8 characters, as columns 0 to 7 are
// read without a length check.
GlyphRows FromPicture(const std::array<const char*, 8>& rows) {
  GlyphRows bits{};
  for (std::size_t r = 0; r < 8; ++r) {
    for (std::size_t c = 0; c < 8; ++c) {
      if (rows[r][c] == '#') bits[r] = static_cast<std::uint8_t>(bits[r] | (0x80u >> c));
    }
  }
  return bits;
}

// The lookups show that no required character is missing; the equal totals then show that the font
// holds no others. This needs ranges that do not overlap, since a character in two of them would
// count twice.
TEST(Font, CoversEveryRequiredRangeAndNothingElse) {
  std::size_t required = 0;
  for (const Range& range : RequiredRanges()) {
    for (std::uint32_t cp : range.codePoints) {
      const graphics::Glyph* glyph = FindGlyph(cp);
      ASSERT_NE(glyph, nullptr) << range.name << ": " << std::hex << cp;
      EXPECT_EQ(glyph->codePoint, cp);
    }
    required += range.codePoints.size();
  }
  EXPECT_EQ(graphics::FontGlyphs().size(), required);
}

// Only the spaces are blank; a glyph equal to another is allowed only for characters that Unicode
// draws alike, so no two Cyrillic letters and no two Latin letters look the same.
TEST(Font, GlyphsAreVisibleDistinctAndKeepTheirRightColumnClear) {
  // Maps each bitmap to the first code point drawn with it. A later glyph with the same rows is
  // not inserted, and is checked against that first one.
  std::map<GlyphRows, std::uint32_t> seen;
  for (const graphics::Glyph& glyph : graphics::FontGlyphs()) {
    const auto [first, inserted] = seen.emplace(glyph.rows, glyph.codePoint);
    if (!inserted) {
      EXPECT_TRUE(LookAlike(first->second, glyph.codePoint))
          << std::hex << glyph.codePoint << " looks like " << first->second;
    }
    bool ink = false;
    for (std::uint8_t row : glyph.rows) {
      // Bit 0 is column 7, the rightmost. Characters are drawn 8 pixels apart, so this column is
      // the gap between neighbours.
      EXPECT_EQ(row & 0x01, 0) << std::hex << glyph.codePoint << " touches the next character";
      ink = ink || row != 0;
    }
    EXPECT_EQ(ink, !IsSpace(glyph.codePoint)) << std::hex << glyph.codePoint;
    // A glyph equal to the box could not be told from a missing character on the screen.
    EXPECT_NE(glyph.rows, graphics::PlaceholderGlyph) << std::hex << glyph.codePoint;
  }
}

// Each range written as labels through OutTextXY: every character cell shows its own glyph, never
// the box or nothing.
TEST(Font, OutTextXYDrawsEveryRequiredCharacter) {
  // 64 characters of 8 pixels take 512 of the 640 columns. Lines are 10 pixels apart, so 48 of
  // them fit in 480 rows, enough for a range of 3072 characters.
  constexpr std::size_t PerLine = 64;
  for (const Range& range : RequiredRanges()) {
    // Starting again for each range blanks the screen, so nothing of the previous range is read
    // back. It also resets the colour and justification, which is why both are set again here.
    StartOffscreenGraph(VGA, VGAHi);
    SetColor(Color::White);
    SetTextJustify(LeftText, TopText);
    for (std::size_t first = 0; first < range.codePoints.size(); first += PerLine) {
      std::string label;
      for (std::size_t i = first; i < std::min(first + PerLine, range.codePoints.size()); ++i)
        label += term::EncodeUtf8(range.codePoints[i]);
      OutTextXY(0, static_cast<std::int16_t>(first / PerLine * 10), label);
    }
    const graphics::Screen& screen = GraphScreen();
    for (std::size_t i = 0; i < range.codePoints.size(); ++i) {
      const std::uint32_t cp = range.codePoints[i];
      // The reverse of the layout above: character 70 is the seventh on the second line, so its
      // cell starts at x = 48, y = 10.
      const int left = static_cast<int>(i % PerLine) * 8, top = static_cast<int>(i / PerLine) * 10;
      GlyphRows drawn{};
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          if (screen.At(left + x, top + y) == Color::White)
            drawn[static_cast<std::size_t>(y)] |= static_cast<std::uint8_t>(0x80u >> x);
        }
      }
      // RowsFor itself gives the box for a character without a glyph, so the comparison with it
      // below would pass for a missing one. This check catches that.
      EXPECT_NE(drawn, graphics::PlaceholderGlyph) << range.name << ": " << std::hex << cp;
      EXPECT_EQ(drawn == GlyphRows{}, IsSpace(cp)) << range.name << ": " << std::hex << cp;
      EXPECT_EQ(drawn, RowsFor(cp)) << range.name << ": " << std::hex << cp;
    }
  }
  CloseGraph();
}

TEST(Font, DrawsTheseLettersPixelForPixel) {
  struct Case {
    std::uint32_t codePoint;
    std::array<const char*, 8> picture;
  };
  const Case cases[] = {
      {'H',
       {"#....#..", "#....#..", "#....#..", "######..", "#....#..", "#....#..", "#....#..",
        "........"}},
      {'g',
       {"........", "........", ".#####..", "#....#..", "#....#..", ".#####..", ".....#..",
        ".####..."}},
      {0x0130,
       {"..#.....", "........", ".###....", "..#.....", "..#.....", "..#.....", ".###....",
        "........"}},
      {0x0131,
       {"........", "........", ".##.....", "..#.....", "..#.....", "..#.....", ".###....",
        "........"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RowsFor(c.codePoint), FromPicture(c.picture)) << std::hex << c.codePoint;
}

TEST(Font, UnknownCharactersGetTheOutlinedBox) {
  EXPECT_EQ(graphics::PlaceholderGlyph,
            FromPicture({"######..", "#....#..", "#....#..", "#....#..", "#....#..", "#....#..",
                         "######..", "........"}));
  // Some of these lie just past a required character, such as 0x7F after '~' and 0x0460 after
  // 0x045F, where a range one too long would show. The last one needs more than 16 bits.
  for (std::uint32_t cp : {0x00u, 0x1Fu, 0x7Fu, 0xA1u, 0x0460u, 0x20BDu, 0xFFFDu, 0x1F600u}) {
    EXPECT_EQ(FindGlyph(cp), nullptr) << std::hex << cp;
    EXPECT_EQ(RowsFor(cp), graphics::PlaceholderGlyph) << std::hex << cp;
  }
  // Drawn: the box in the text colour, nothing else.
  graphics::Screen screen(16, 8);
  // Four bytes make two characters: three bytes for the sign and one that can't start a sequence.
  // The two boxes fill the 16 pixel wide screen exactly.
  graphics::DrawText(screen, 0, 0, "\xE2\x82\xBD\xFF", 3, H::Left,
                     V::Top);  // the rouble sign, then an invalid byte
  for (int cell = 0; cell < 2; ++cell) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool set =
            (graphics::PlaceholderGlyph[static_cast<std::size_t>(y)] & (0x80u >> x)) != 0;
        // Comparing with 0 as well as 3 makes sure that pixels outside the outline stay untouched.
        ASSERT_EQ(screen.At(cell * 8 + x, y), set ? 3 : 0) << cell << ": " << x << "," << y;
      }
    }
  }
}

TEST(Utf8, DecodesOneCharacterAtATimeAndEncodesItBack) {
  struct Case {
    const char* text;
    std::uint32_t codePoint;
    std::size_t length;
  };
  const Case cases[] = {
      {"A", 'A', 1},
      {"\xC3\x84", 0x00C4, 2},
      {"\xC4\x9E", 0x011E, 2},
      {"\xC5\x9F", 0x015F, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\x80", term::InvalidCodePoint, 1},  // stray continuation byte
      {"\xC3", term::InvalidCodePoint, 1},  // cut short
      {"\xC3"
       "A",
       term::InvalidCodePoint, 1},                      // no continuation
      {"\xC0\x80", term::InvalidCodePoint, 1},          // overlong
      {"\xE0\x80\x80", term::InvalidCodePoint, 1},      // overlong
      {"\xED\xA0\x80", term::InvalidCodePoint, 1},      // surrogate
      {"\xF4\x90\x80\x80", term::InvalidCodePoint, 1},  // beyond U+10FFFF
      {"\xFF", term::InvalidCodePoint, 1},
  };
  // An invalid sequence moves pos on by one byte, however long it is, so a decoding loop resumes
  // at the very next byte: after "\xC3" the 'A' is still read as itself.
  for (const Case& c : cases) {
    std::size_t pos = 0;
    EXPECT_EQ(term::NextCodePoint(c.text, pos), c.codePoint) << c.text;
    EXPECT_EQ(pos, c.length) << c.text;
    // InvalidCodePoint does not tell which bytes it came from, so only valid characters can make
    // the way back.
    if (c.codePoint != term::InvalidCodePoint) {
      EXPECT_EQ(term::EncodeUtf8(c.codePoint), c.text);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// make_font, run as the build runs it; CMake gives this test the tool's path.

// A glyph whose first row is `row` and whose rows 1-3 draw the bits of `look` (its own code point
// unless given), so that glyphs of different looks differ.
std::string Glyph(std::uint32_t cp, const std::string& row = "#.......", std::uint32_t look = 0) {
  if (look == 0) look = cp;
  char header[32];
  // Up to U+FFFF this gives four digits, so the header line is 7 characters with its newline. The
  // faulty drawings further down cut the text at that offset.
  std::snprintf(header, sizeof header, "U+%04X\n", static_cast<unsigned>(cp));
  std::string text = header + row + "\n";
  for (int r = 1; r < 8; ++r) {
    std::string bits = "........";
    // Three rows of 7 bits hold 21 bits, enough for any Unicode code point, and column 7 stays
    // clear as the tool demands. For 0x41, bits 0 and 6 are set, so row 1 is "#.....#." and rows 2
    // and 3 are empty.
    for (int c = 0; c < 7 && r <= 3; ++c) {
      if ((look >> ((r - 1) * 7 + c)) & 1) bits[static_cast<std::size_t>(c)] = '#';
    }
    text += bits + "\n";
  }
  return text;
}

// A valid drawing of every required character but `skip`.
std::string CompleteFont(std::uint32_t skip = 0) {
  std::string text = "// a test font\n\n";
  for (const Range& range : RequiredRanges()) {
    for (std::uint32_t cp : range.codePoints) {
      // Each glyph takes ten lines: the header, eight rows and a blank one. The default skip of 0
      // leaves nothing out, as U+0000 is not a required character.
      if (cp != skip) text += Glyph(cp) + "\n";
    }
  }
  return text;
}

// The line number that text appended to this font starts on.
int LineAfter(const std::string& font) {
  // Counts newlines, so it holds only for a font that ends with one, as CompleteFont's text does.
  return static_cast<int>(std::count(font.begin(), font.end(), '\n')) + 1;
}

// The status is the tool's exit code, or -1 if it could not be started or did not exit normally.
// The output holds its messages from both streams, followed by the table it wrote.
struct ToolRun {
  int status;
  std::string output;
};
ToolRun RunMakeFont(const std::string& source) {
  const TempFolder folder("font_test");
  if (folder.Path().empty()) return {-1, "no temporary folder"};
  // The stream is a temporary that closes at the end of this statement, so the whole source is on
  // disk before the tool opens it.
  std::ofstream(folder.File("font.txt"), std::ios::binary) << source;
  const std::string command = std::string(MAKE_FONT_PATH) + " " + folder.File("font.txt") + " " +
                              folder.File("font.inc") + " 2>&1";
  ToolRun run{-1, ""};
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
    // Waits for the tool to end, which must come before font.inc is read, or the table could be
    // incomplete.
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // If the tool wrote no table, the stream does not open and adds nothing, leaving just the
  // messages.
  std::ifstream in(folder.File("font.inc"));
  run.output += std::string(std::istreambuf_iterator<char>(in), {});
  return run;
}

TEST(MakeFont, WritesASortedTableOfEveryGlyph) {
  // A Cyrillic letter may be drawn as its Latin look-alike.
  const ToolRun pair = RunMakeFont(CompleteFont(0x0410) + Glyph(0x0410, "#.......", 0x0041));
  EXPECT_EQ(pair.status, 0) << pair.output;
  // Out of order in the source, sorted in the table.
  const ToolRun sorted = RunMakeFont(Glyph(0x0042, ".#......") + CompleteFont(0x0042));
  ASSERT_EQ(sorted.status, 0) << sorted.output;
  // The first row tells the two glyphs apart: "#......." is 0x80 and ".#......" is 0x40. U+0042
  // comes first in the source, so finding it second shows the sorting.
  const std::size_t a = sorted.output.find("{0x0041, {0x80,");
  const std::size_t b = sorted.output.find("{0x0042, {0x40,");
  const std::size_t cyrillic = sorted.output.find("{0x04E9,");
  // find returns npos, the largest value, for a missing entry; without these checks an absent last
  // entry would pass the order comparison below.
  ASSERT_NE(a, std::string::npos) << sorted.output;
  ASSERT_NE(b, std::string::npos) << sorted.output;
  ASSERT_NE(cyrillic, std::string::npos) << sorted.output;
  EXPECT_LT(a, b);
  EXPECT_LT(b, cyrillic);
}

TEST(MakeFont, RejectsAFaultyDrawingWithItsLine) {
  // Rows follow the header, so a fault in the first row is at glyph + 1 and a ninth row is at
  // glyph + 9. Fonts with a skipped character are shorter and need their own LineAfter.
  const int glyph = LineAfter(CompleteFont());  // the header line of a glyph added at the end
  struct Case {
    const char* what;
    std::string source;
    std::string message;
    int line;  // 0: a fault of the whole font, without a line
  };
  // The cuts follow Glyph's layout of a 7-character header line and rows of 9 with their newline:
  // substr(0, 7 + 7 * 9) keeps seven rows, and substr(7) drops the header so that a faulty one can
  // stand in its place.
  const Case cases[] = {
      {"a row of 7 pixels", CompleteFont() + Glyph(0x0100, "#......"),
       "must be exactly 8 characters", glyph + 1},
      {"a row with another character", CompleteFont() + Glyph(0x0100, "#..x...."),
       "must be exactly 8 characters", glyph + 1},
      {"a glyph of 7 rows", CompleteFont() + Glyph(0x0100).substr(0, 7 + 7 * 9),
       "7 rows, expected 8", glyph},
      {"a glyph of 9 rows", CompleteFont() + Glyph(0x0100) + "........\n", "more than 8 rows",
       glyph + 9},
      {"column 7 set", CompleteFont() + Glyph(0x0100, "#......#"), "sets column 7", glyph + 1},
      {"a code point drawn twice", CompleteFont() + Glyph(0x0041), "U+0041 is drawn twice", glyph},
      {"two Cyrillic letters drawn alike", CompleteFont(0x0416) + Glyph(0x0416, "#.......", 0x0417),
       "U+0417 has the same bitmap as U+0416 (line " +
           std::to_string(LineAfter(CompleteFont(0x0416))) + ")",
       0},
      {"a Latin letter drawn as another", CompleteFont() + Glyph(0x0100, "#.......", 0x0041),
       "U+0100 has the same bitmap as U+0041", glyph},
      {"an ASCII character missing", CompleteFont('~'), "U+007E", 0},
      {"a Kazakh Latin letter missing", CompleteFont(0x011F), "U+011F", 0},
      {"a Latin-1 letter missing", CompleteFont(0x00FF), "U+00FF", 0},
      {"a sign missing", CompleteFont(0x2116), "U+2116", 0},
      {"a Cyrillic letter missing", CompleteFont(0x045F), "U+045F", 0},
      {"a Kazakh Cyrillic letter missing", CompleteFont(0x04E9), "U+04E9", 0},
      {"a header naming another character", CompleteFont() + "U+0100 B\n" + Glyph(0x0100).substr(7),
       "another code point", glyph},
      {"a malformed header", CompleteFont() + "U+12G4\n" + Glyph(0x0100).substr(7),
       "malformed glyph header", glyph},
      {"text outside a glyph", CompleteFont() + "hello\n", "expected a glyph header", glyph},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunMakeFont(c.source);
    // Exactly 1, so that a tool that never ran (-1) or that the shell could not find (127) does
    // not pass as a rejection.
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
    const std::string place =
        c.line > 0 ? "font.txt:" + std::to_string(c.line) + ": " : "font.txt:";
    EXPECT_NE(run.output.find(place), std::string::npos) << c.what << ": " << run.output;
  }
}

}  // namespace
