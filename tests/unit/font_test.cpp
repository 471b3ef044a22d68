// The 8x8 font: its coverage, a few glyphs, the placeholder, UTF-8 decoding, and the checks that
// make_font applies to the drawing.
#include "graphics/font.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "graphics/screen.h"
#include "term/utf8.h"

namespace {

using platform::FindGlyph;
using platform::GlyphRows;
using platform::RowsFor;

std::vector<std::uint32_t> KazakhLetters() {
  return {0x00C4, 0x00E4, 0x011E, 0x011F, 0x0130, 0x0131, 0x012A, 0x012B, 0x016A,
          0x016B, 0x00D1, 0x00F1, 0x00D6, 0x00F6, 0x00DC, 0x00FC, 0x015E, 0x015F};
}

GlyphRows FromPicture(const std::array<const char*, 8>& rows) {
  GlyphRows bits{};
  for (std::size_t r = 0; r < 8; ++r) {
    for (std::size_t c = 0; c < 8; ++c) {
      if (rows[r][c] == '#') bits[r] = static_cast<std::uint8_t>(bits[r] | (0x80u >> c));
    }
  }
  return bits;
}

TEST(Font, CoversPrintableAsciiAndTheKazakhLatinLetters) {
  std::vector<std::uint32_t> required = KazakhLetters();
  for (std::uint32_t cp = 0x20; cp <= 0x7E; ++cp) required.push_back(cp);
  for (std::uint32_t cp : required) {
    const platform::Glyph* glyph = FindGlyph(cp);
    ASSERT_NE(glyph, nullptr) << std::hex << cp;
    EXPECT_EQ(glyph->codePoint, cp);
  }
  EXPECT_EQ(platform::FontGlyphs().size(), required.size());
}

TEST(Font, GlyphsAreVisibleDistinctAndKeepTheirRightColumnClear) {
  std::set<GlyphRows> seen;
  for (const platform::Glyph& glyph : platform::FontGlyphs()) {
    EXPECT_TRUE(seen.insert(glyph.rows).second)
        << std::hex << glyph.codePoint << " looks like another glyph";
    bool ink = false;
    for (std::uint8_t row : glyph.rows) {
      EXPECT_EQ(row & 0x01, 0) << std::hex << glyph.codePoint << " touches the next character";
      ink = ink || row != 0;
    }
    EXPECT_EQ(ink, glyph.codePoint != 0x20) << std::hex << glyph.codePoint;
    EXPECT_NE(glyph.rows, platform::PlaceholderGlyph) << std::hex << glyph.codePoint;
  }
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
  EXPECT_EQ(platform::PlaceholderGlyph,
            FromPicture({"######..", "#....#..", "#....#..", "#....#..", "#....#..", "#....#..",
                         "######..", "........"}));
  for (std::uint32_t cp : {0x00u, 0x1Fu, 0x7Fu, 0xA0u, 0x0416u, 0x20ACu, 0xFFFDu, 0x1F600u}) {
    EXPECT_EQ(FindGlyph(cp), nullptr) << std::hex << cp;
    EXPECT_EQ(RowsFor(cp), platform::PlaceholderGlyph) << std::hex << cp;
  }
  // Drawn: the box in the text colour, nothing else.
  platform::Screen screen(16, 8);
  platform::DrawText(screen, 0, 0, "\xE2\x82\xAC\xFF", 3, 0,
                     2);  // the euro sign, then an invalid byte
  for (int cell = 0; cell < 2; ++cell) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool set =
            (platform::PlaceholderGlyph[static_cast<std::size_t>(y)] & (0x80u >> x)) != 0;
        ASSERT_EQ(screen.At(cell * 8 + x, y), set ? 3 : 0) << cell << ": " << x << "," << y;
      }
    }
  }
}

TEST(Utf8, DecodesOneCharacterAtATime) {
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
      {"\x80", platform::InvalidCodePoint, 1},  // stray continuation byte
      {"\xC3", platform::InvalidCodePoint, 1},  // cut short
      {"\xC3"
       "A",
       platform::InvalidCodePoint, 1},                      // no continuation
      {"\xC0\x80", platform::InvalidCodePoint, 1},          // overlong
      {"\xE0\x80\x80", platform::InvalidCodePoint, 1},      // overlong
      {"\xED\xA0\x80", platform::InvalidCodePoint, 1},      // surrogate
      {"\xF4\x90\x80\x80", platform::InvalidCodePoint, 1},  // beyond U+10FFFF
      {"\xFF", platform::InvalidCodePoint, 1},
  };
  for (const Case& c : cases) {
    std::size_t pos = 0;
    EXPECT_EQ(platform::NextCodePoint(c.text, pos), c.codePoint) << c.text;
    EXPECT_EQ(pos, c.length) << c.text;
  }
}

// ---------------------------------------------------------------------------------------------
// make_font, run as the build runs it. It is built next to this test binary.

std::filesystem::path MakeFont() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "make_font";
}

std::string Glyph(std::uint32_t cp, const std::string& row = "#.......") {
  char header[32];
  std::snprintf(header, sizeof header, "U+%04X\n", static_cast<unsigned>(cp));
  std::string text = header;
  for (int r = 0; r < 8; ++r) text += (r == 0 ? row : std::string("........")) + "\n";
  return text;
}

// A valid drawing of every required character but `skip`.
std::string CompleteFont(std::uint32_t skip = 0) {
  std::vector<std::uint32_t> all = KazakhLetters();
  for (std::uint32_t cp = 0x20; cp <= 0x7E; ++cp) all.push_back(cp);
  std::string text = "// a test font\n\n";
  for (std::uint32_t cp : all) {
    if (cp != skip) text += Glyph(cp) + "\n";
  }
  return text;
}

struct ToolRun {
  int status;
  std::string output;
};
ToolRun RunMakeFont(const std::string& source) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("font_test." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "font.txt", std::ios::binary) << source;
  const std::string command = MakeFont().string() + " " + (dir / "font.txt").string() + " " +
                              (dir / "font.inc").string() + " 2>&1";
  ToolRun run{-1, ""};
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::ifstream in(dir / "font.inc");
  run.output += std::string(std::istreambuf_iterator<char>(in), {});
  std::filesystem::remove_all(dir);
  return run;
}

TEST(MakeFont, WritesASortedTableOfEveryGlyph) {
  if (!std::filesystem::exists(MakeFont()))
    GTEST_SKIP() << "make_font is not built next to this test";
  // Out of order in the source, sorted in the table.
  const std::string source = Glyph(0x0042, ".#......") + CompleteFont(0x0042);
  const ToolRun run = RunMakeFont(source);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::size_t a =
      run.output.find("{0x0041, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},");
  const std::size_t b =
      run.output.find("{0x0042, {0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},");
  const std::size_t kazakh = run.output.find("{0x015F,");
  ASSERT_NE(a, std::string::npos) << run.output;
  ASSERT_NE(b, std::string::npos) << run.output;
  ASSERT_NE(kazakh, std::string::npos) << run.output;
  EXPECT_LT(a, b);
  EXPECT_LT(b, kazakh);
}

TEST(MakeFont, RejectsAFaultyDrawingWithItsLine) {
  if (!std::filesystem::exists(MakeFont()))
    GTEST_SKIP() << "make_font is not built next to this test";
  struct Case {
    const char* what;
    std::string source;
    std::string message;
  };
  const Case cases[] = {
      {"a row of 7 pixels", CompleteFont() + Glyph(0x00C0, "#......"),
       "must be exactly 8 characters"},
      {"a row with another character", CompleteFont() + Glyph(0x00C0, "#..x...."),
       "must be exactly 8 characters"},
      {"a glyph of 7 rows", CompleteFont() + Glyph(0x00C0).substr(0, 7 + 7 * 9),
       "7 rows, expected 8"},
      {"a glyph of 9 rows", CompleteFont() + Glyph(0x00C0) + "........\n", "more than 8 rows"},
      {"a code point drawn twice", CompleteFont() + Glyph(0x0041), "U+0041 is drawn twice"},
      {"a required character missing", CompleteFont(0x011F), "U+011F"},
      {"a header naming another character", CompleteFont() + "U+00C0 B\n" + Glyph(0x00C0).substr(7),
       "another code point"},
      {"a malformed header", CompleteFont() + "U+12G4\n" + Glyph(0x00C0).substr(7),
       "malformed glyph header"},
      {"text outside a glyph", CompleteFont() + "hello\n", "expected a glyph header"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunMakeFont(c.source);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
    EXPECT_NE(run.output.find("font.txt:"), std::string::npos) << c.what << ": " << run.output;
  }
}

}  // namespace
