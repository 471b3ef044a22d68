// Build-time generator of the 8x8 font table.
//
//   make_font <font8x8.txt> <font_data.inc>
//
// The source draws each glyph as a header line "U+XXXX <the character or a name>" followed by
// exactly 8 rows of 8 characters, '#' for a set pixel and '.' for a clear one. Blank lines and
// lines starting with "//" between glyphs are ignored. The output is the body of a C++ array of
// platform::Glyph, sorted by code point, one line per glyph: {code point, {8 row bytes}} with
// bit 7 as the leftmost pixel. Any fault in the source (a malformed header or row, a glyph cut
// short, a code point drawn twice, a required character missing) is reported with its line
// number and the tool exits with status 1, so the build stops.
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Glyph {
  std::array<std::uint8_t, 8> rows{};
  int line = 0;
};

// Printable ASCII and the letters of the Kazakh Latin alphabet beyond it.
std::vector<std::uint32_t> RequiredCodePoints() {
  std::vector<std::uint32_t> required;
  for (std::uint32_t cp = 0x20; cp <= 0x7E; ++cp) required.push_back(cp);
  for (std::uint32_t cp :
       {0x00C4u, 0x00E4u, 0x011Eu, 0x011Fu, 0x0130u, 0x0131u, 0x012Au, 0x012Bu, 0x016Au, 0x016Bu,
        0x00D1u, 0x00F1u, 0x00D6u, 0x00F6u, 0x00DCu, 0x00FCu, 0x015Eu, 0x015Fu}) {
    required.push_back(cp);
  }
  return required;
}

std::string Utf8(std::uint32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

std::string Hex(std::uint32_t value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, static_cast<unsigned>(value));
  return buffer;
}

// The number of bytes of the first UTF-8 character of text (1 when it is no valid lead byte).
std::size_t FirstCharacterLength(const std::string& text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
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
    if (!rest.empty() && FirstCharacterLength(rest) == rest.size() && rest != Utf8(value)) {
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
