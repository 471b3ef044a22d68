// libsixel encodes the pixels it is given, so an enlarged copy of the picture costs it factor x
// factor times the work (a doubled chart took six times as long as the chart itself). Written from
// the picture itself, a source column stays one column whose runs are counted factor times longer,
// and each band of six terminal rows reads only the few source rows it covers.
#include "display/enlarged_sixel.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

#include "term/sequences.h"

namespace display {
namespace {

void AppendNumber(std::string& out, std::size_t value) {
  char digits[20];
  char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// A sixel character count times: repeated itself up to three times, "!count" beyond.
void AppendRun(std::string& out, char sixel, std::size_t count) {
  if (count > 3) {
    out += '!';
    AppendNumber(out, count);
    out += sixel;
  } else {
    out.append(count, sixel);
  }
}

// A palette channel in whole percent, rounded as libsixel rounds it.
std::size_t Percent(std::uint8_t channel) { return (channel * 100u + 127u) / 255u; }

}  // namespace

std::string EncodeEnlargedSixel(const IndexedPixels& screen, const Palette& palette, int factor) {
  if (screen.width <= 0 || screen.height <= 0 || factor < 1) return {};
  const std::size_t width = static_cast<std::size_t>(screen.width);
  const std::size_t f = static_cast<std::size_t>(factor);
  const std::size_t height = static_cast<std::size_t>(screen.height) * f;

  const std::array<std::size_t, 16> count = ColorCounts(screen);
  std::string out(term::seq::SixelTransparentStart);
  out += "q\"1;1;";
  AppendNumber(out, width * f);
  out += ';';
  AppendNumber(out, height);
  for (std::size_t color = 0; color < 16; ++color) {
    if (count[color] == 0) continue;
    out += '#';
    AppendNumber(out, color);
    out += ";2;";
    AppendNumber(out, Percent(palette[color].r));
    out += ';';
    AppendNumber(out, Percent(palette[color].g));
    out += ';';
    AppendNumber(out, Percent(palette[color].b));
  }

  // Per colour and source column, the six bits of the current band: bit k for its row k.
  std::vector<std::uint8_t> bits(16 * width, 0);
  std::array<std::string, 16> pieces;  // each colour's sixels in the current band
  for (std::size_t top = 0; top < height; top += 6) {
    if (top > 0) out += '-';
    // The band's rows, taken together where they repeat the same source row.
    for (std::size_t row = top; row < top + 6 && row < height;) {
      const std::size_t source = row / f;
      unsigned mask = 0;
      for (; row < top + 6 && row < height && row / f == source; ++row) mask |= 1u << (row - top);
      const std::uint8_t* line = screen.pixels.data() + source * width;
      for (std::size_t x = 0; x < width; ++x)
        bits[(line[x] & 15u) * width + x] |= static_cast<std::uint8_t>(mask);
    }
    // Each colour in runs of equal sixels, its empty end left out. The one that takes the most
    // bytes goes first instead as one run over the whole width: each of the others then paints its
    // own pixels over it, each after a graphics carriage return ("$").
    std::size_t fill = 0;
    for (std::size_t color = 0; color < 16; ++color) {
      if (count[color] == 0) continue;
      std::uint8_t* columns = bits.data() + color * width;
      std::string& piece = pieces[color];
      piece.clear();
      for (std::size_t x = 0; x < width;) {
        std::size_t next = x + 1;
        while (next < width && columns[next] == columns[x]) ++next;
        if (next == width && columns[x] == 0) break;
        AppendRun(piece, static_cast<char>('?' + columns[x]), (next - x) * f);
        x = next;
      }
      std::fill(columns, columns + width, std::uint8_t{0});
      if (piece.size() > pieces[fill].size()) fill = color;
    }
    const std::size_t rows = std::min<std::size_t>(6, height - top);
    out += '#';
    AppendNumber(out, fill);
    AppendRun(out, static_cast<char>('?' + (1u << rows) - 1), width * f);
    for (std::size_t color = 0; color < 16; ++color) {
      if (color == fill || count[color] == 0 || pieces[color].empty()) continue;
      out += "$#";
      AppendNumber(out, color);
      out += pieces[color];
    }
  }
  out += term::seq::StringEnd;
  return out;
}

}  // namespace display
