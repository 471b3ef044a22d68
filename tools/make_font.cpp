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

#include "graphics/font_coverage.h"
#include "term/utf8.h"

namespace {

struct Glyph {
  std::array<std::uint8_t, 8> rows{};
  int line = 0;
};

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

  // Reports every glyph that repeats an earlier glyph's bitmap, unless the two are look-alikes.
  void CheckDistinct() {
    std::map<std::array<std::uint8_t, 8>, std::vector<std::uint32_t>> byRows;
    for (const auto& [cp, glyph] : glyphs_) {
      std::vector<std::uint32_t>& alike = byRows[glyph.rows];
      for (std::uint32_t other : alike) {
        if (!graphics::LookAlike(other, cp)) {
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
  for (const graphics::FontRange& range : graphics::RequiredFontRanges) {
    graphics::ForEachCodePoint(range, [&](std::uint32_t cp) {
      if (parser.glyphs_.count(cp) == 0) missing.push_back(cp);
    });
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
