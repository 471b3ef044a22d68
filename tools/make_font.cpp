// Build-time generator of the 8x8 font table.
//
//   make_font <font8x8.txt> <font_data.inc>
//
// The source draws each glyph as a header line "U+XXXX <the character or a name>" followed by
// exactly 8 rows of 8 characters, '#' for a set pixel and '.' for a clear one. Blank lines and
// lines starting with "//" between glyphs are ignored. The output is the body of a C++ array of
// graphics::Glyph, sorted by code point, one line per glyph: {code point, {8 row bytes}} with
// bit 7 as the leftmost pixel. Any fault in the source (a malformed header or row, a glyph cut
// short, column 7 set, a code point drawn twice, two glyphs drawn alike that Unicode does not
// draw alike) is reported with its line number, a required character missing with its code
// point, and the tool exits with status 1, so the build stops.
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "term/utf8.h"

namespace {

struct Glyph {
  std::array<std::uint8_t, 8> rows{};
  int line = 0;
};

// Printable ASCII, the Kazakh Latin letters beyond Latin-1, Latin-1's letters with the quotes,
// dashes and signs that product names use, and Cyrillic with the Kazakh letters.
std::vector<std::uint32_t> RequiredCodePoints() {
  std::vector<std::uint32_t> required;
  const auto range = [&required](std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t cp = first; cp <= last; ++cp) required.push_back(cp);
  };
  range(0x0020, 0x007E);
  range(0x00C0, 0x00FF);
  range(0x0400, 0x045F);
  for (std::uint32_t cp :
       {0x011Eu, 0x011Fu, 0x0130u, 0x0131u, 0x012Au, 0x012Bu, 0x016Au, 0x016Bu, 0x015Eu,
        0x015Fu,  // Kazakh Latin
        0x00A0u, 0x00ABu, 0x00B0u, 0x00BBu, 0x2013u, 0x2014u, 0x2018u, 0x2019u, 0x201Cu,
        0x201Du, 0x201Eu, 0x2026u, 0x20ACu, 0x2116u,  // punctuation
        0x0492u, 0x0493u, 0x049Au, 0x049Bu, 0x04A2u, 0x04A3u, 0x04AEu, 0x04AFu, 0x04B0u,
        0x04B1u, 0x04BAu, 0x04BBu, 0x04D8u, 0x04D9u, 0x04E8u, 0x04E9u}) {  // Kazakh Cyrillic
    required.push_back(cp);
  }
  return required;
}

// Characters that Unicode draws alike and so may share a bitmap: the no-break space and the space,
// and Cyrillic letters with their Latin look-alikes. Any other two equal glyphs are a copy that
// was not redrawn.
constexpr std::pair<std::uint32_t, std::uint32_t> SameShapes[] = {
    {0x0020, 0x00A0},  // space, no-break space
    {0x0041, 0x0410}, {0x0042, 0x0412}, {0x0043, 0x0421}, {0x0045, 0x0415}, {0x0048, 0x041D},
    {0x0049, 0x0406}, {0x004A, 0x0408}, {0x004B, 0x041A}, {0x004D, 0x041C}, {0x004F, 0x041E},
    {0x0050, 0x0420}, {0x0053, 0x0405}, {0x0054, 0x0422}, {0x0058, 0x0425}, {0x0059, 0x04AE},
    {0x0061, 0x0430}, {0x0063, 0x0441}, {0x0065, 0x0435}, {0x0068, 0x04BB}, {0x0069, 0x0456},
    {0x006A, 0x0458}, {0x006F, 0x043E}, {0x0070, 0x0440}, {0x0073, 0x0455}, {0x0078, 0x0445},
    {0x0079, 0x0443}, {0x00C8, 0x0400}, {0x00CB, 0x0401}, {0x00CF, 0x0407}, {0x00E8, 0x0450},
    {0x00EB, 0x0451}, {0x00EF, 0x0457},
};

bool SameShape(std::uint32_t a, std::uint32_t b) {
  for (const auto& [x, y] : SameShapes) {
    if ((a == x && b == y) || (a == y && b == x)) return true;
  }
  return false;
}

std::string Hex(std::uint32_t value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, static_cast<unsigned>(value));
  return buffer;
}

class Parser {
 public:
  explicit Parser(std::string name) : name_(std::move(name)) {}

  void Fail(int line, const std::string& message) {
    std::cerr << name_ << ":" << line << ": error: " << message << "\n";
    failed_ = true;
  }

  // Parses "U+XXXX rest"; returns false (after reporting) when the header is malformed.
  bool ParseHeader(int line, const std::string& text, std::uint32_t& cp) {
    std::size_t i = 2;
    std::uint32_t value = 0;
    while (i < text.size() && i < 9 && std::isxdigit(static_cast<unsigned char>(text[i]))) {
      const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
      value = value * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
      ++i;
    }
    const std::size_t digits = i - 2;
    if (digits < 4 || digits > 6 || value > 0x10FFFF || (i < text.size() && text[i] != ' ')) {
      Fail(line, "malformed glyph header \"" + text + "\", expected \"U+XXXX <character>\"");
      return false;
    }
    // A single character after the code point must be that character, which catches headers
    // copied from a neighbour and not updated.
    const std::string rest = i < text.size() ? text.substr(i + 1) : "";
    if (term::CharacterCount(rest) == 1 && rest != term::EncodeUtf8(value)) {
      Fail(line, "header U+" + Hex(value, 4) + " names the character \"" + rest +
                     "\", which has another code point");
      return false;
    }
    cp = value;
    return true;
  }

  void Parse(std::istream& in) {
    std::vector<std::string> lines;
    for (std::string text; std::getline(in, text);) {
      if (!text.empty() && text.back() == '\r') text.pop_back();
      lines.push_back(text);
    }
    const auto isHeader = [](const std::string& text) { return text.rfind("U+", 0) == 0; };
    std::size_t i = 0;
    while (i < lines.size()) {
      const std::string& text = lines[i];
      const int headerLine = static_cast<int>(i) + 1;
      ++i;
      if (text.empty() || text.rfind("//", 0) == 0) continue;
      if (!isHeader(text)) {
        Fail(headerLine, "expected a glyph header \"U+XXXX <character>\", found \"" + text + "\"");
        continue;
      }
      std::uint32_t cp = 0;
      bool ok = ParseHeader(headerLine, text, cp);
      Glyph glyph;
      glyph.line = headerLine;
      std::size_t rows = 0;
      for (; rows < 8 && i < lines.size() && !lines[i].empty() && !isHeader(lines[i]);
           ++rows, ++i) {
        const std::string& row = lines[i];
        bool rowOk = row.size() == 8;
        for (std::size_t c = 0; rowOk && c < 8; ++c) {
          if (row[c] == '#') {
            glyph.rows[rows] = static_cast<std::uint8_t>(glyph.rows[rows] | (0x80u >> c));
          } else if (row[c] != '.') {
            rowOk = false;
          }
        }
        if (!rowOk) {
          Fail(static_cast<int>(i) + 1,
               "row \"" + row + "\" must be exactly 8 characters of '#' and '.'");
          ok = false;
        } else if (row[7] == '#') {
          Fail(static_cast<int>(i) + 1,
               "row \"" + row + "\" sets column 7, which stays clear between characters");
          ok = false;
        }
      }
      if (rows < 8) {
        Fail(headerLine, "glyph has " + std::to_string(rows) + " rows, expected 8");
        ok = false;
      } else if (i < lines.size() && !lines[i].empty() && !isHeader(lines[i]) &&
                 lines[i].rfind("//", 0) != 0) {
        Fail(static_cast<int>(i) + 1,
             "glyph started on line " + std::to_string(headerLine) + " has more than 8 rows");
        ok = false;
        while (i < lines.size() && !lines[i].empty() && !isHeader(lines[i])) ++i;
      }
      if (!ok) continue;
      auto [it, inserted] = glyphs_.emplace(cp, glyph);
      if (!inserted) {
        Fail(headerLine, "U+" + Hex(cp, 4) + " is drawn twice (first on line " +
                             std::to_string(it->second.line) + ")");
      }
    }
  }

  // Reports every glyph that repeats an earlier glyph's bitmap, unless the two are SameShapes.
  void CheckDistinct() {
    std::map<std::array<std::uint8_t, 8>, std::vector<std::uint32_t>> byRows;
    for (const auto& [cp, glyph] : glyphs_) {
      std::vector<std::uint32_t>& alike = byRows[glyph.rows];
      for (std::uint32_t other : alike) {
        if (!SameShape(other, cp)) {
          Fail(glyph.line, "U+" + Hex(cp, 4) + " has the same bitmap as U+" + Hex(other, 4) +
                               " (line " + std::to_string(glyphs_[other].line) + ")");
        }
      }
      alike.push_back(cp);
    }
  }

  bool failed_ = false;
  std::string name_;
  std::map<std::uint32_t, Glyph> glyphs_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_font <font8x8.txt> <font_data.inc>\n";
    return 1;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << argv[1] << ": error: cannot open the font source\n";
    return 1;
  }
  Parser parser(argv[1]);
  parser.Parse(in);
  parser.CheckDistinct();
  std::vector<std::uint32_t> missing;
  for (std::uint32_t cp : RequiredCodePoints()) {
    if (parser.glyphs_.count(cp) == 0) missing.push_back(cp);
  }
  if (!missing.empty()) {
    std::string list;
    for (std::uint32_t cp : missing) list += " U+" + Hex(cp, 4);
    std::cerr << argv[1] << ": error: " << missing.size()
              << " required characters have no glyph:" << list << "\n";
    parser.failed_ = true;
  }
  if (parser.failed_) return 1;

  std::ostringstream out;
  out << "// Generated by make_font from font8x8.txt; edit the drawing there, not this file.\n";
  for (const auto& [cp, glyph] : parser.glyphs_) {
    out << "{0x" << Hex(cp, 4) << ", {";
    for (std::size_t r = 0; r < 8; ++r) out << (r ? ", " : "") << "0x" << Hex(glyph.rows[r], 2);
    out << "}},\n";
  }
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out.str();
  file.close();
  if (!file) {
    std::cerr << argv[2] << ": error: cannot write the font table\n";
    return 1;
  }
  return 0;
}
