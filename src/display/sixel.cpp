// Sixel: DEC's six-rows-a-character pictures (xterm -ti vt340, mlterm, foot, WezTerm, Konsole). The
// program writes them itself from the picture's colour numbers, at its own size, shrunk, or
// enlarged by a whole factor.
//
// What terminals do with sixel that the frames rely on:
// - The introducer ESC P 0;1 q (P2 = 1) leaves pixels that no colour paints transparent, so the
//   rows past a picture whose height is not a multiple of six show what is beneath. Konsole paints
//   them in register 0 instead: that register is kept for the colour beneath (the terminal's
//   background, which Konsole is asked for), and the picture's colours start at register 1.
// - Sixel display mode (DECSDM, ESC [?80h) puts the picture at the top-left corner and never
//   scrolls the screen, however tall the picture; it is set only around the picture, so that a stop
//   while the chart shows leaves it off for the programs after. mlterm shows the cursor after a
//   picture sent in that mode, so it is hidden again.
// - A run of any length is one repeat ("!count"): the terminals tried take any count, and a run
//   split at 255 (the VT340's own limit) costs bytes in every band of the chart.
// - Colours are defined in whole percent (so 0xAA comes back as 171), only those in use.
// - xterm shows nothing of a picture larger than its maxGraphicSize (1000 x 1000 by default) and
//   does not answer the query for it; where sixel was found through the device attributes and no
//   limit came back, that limit is assumed.
#include "display/sixel.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <chafa.h>

#include "display/backend.h"
#include "display/fit.h"
#include "display/runs.h"
#include "display/shown.h"
#include "term/environment.h"
#include "term/sequences.h"

namespace display {
namespace {

constexpr std::string_view TransparentStart =
    "\x1bP0;1";                                          // DCS, P2 = 1: unpainted stays transparent
constexpr std::string_view DisplayModeOn = "\x1b[?80h";  // DECSDM: no sixel scrolling
constexpr std::string_view DisplayModeOff = "\x1b[?80l";
constexpr Size XtermLimit = {1000, 1000};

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

// A palette channel in whole percent, rounded to the nearest.
std::size_t Percent(std::uint8_t channel) { return (channel * 100u + 127u) / 255u; }

}  // namespace

// A source column stays one column whose runs are counted factor times longer, and each band of
// six output rows reads only the few source rows it covers, so enlarging costs hardly more than
// the picture itself.
void SixelBuffers::Prepare(int width) {
  bits.assign(term::PaletteSize * static_cast<std::size_t>(std::max(width, 0)), 0);
  for (std::string& piece : pieces) piece.reserve(static_cast<std::size_t>(std::max(width, 0)));
  before.reserve(static_cast<std::size_t>(std::max(width, 0)) * 2);
  body.reserve(static_cast<std::size_t>(std::max(width, 0)) * 8);  // the chart's bands: about 6
}

std::string EncodeSixel(const IndexedPixels& picture, const Palette& palette, int factor,
                        std::optional<Rgb> below) {
  SixelBuffers buffers;
  return EncodeSixel(picture, palette, factor, below, buffers);
}

std::string EncodeSixel(const IndexedPixels& picture, const Palette& palette, int factor,
                        std::optional<Rgb> below, SixelBuffers& buffers) {
  const std::size_t width = static_cast<std::size_t>(std::max(picture.width, 0));
  const std::uint8_t* pixels = picture.pixels.data();
  return EncodeSixel(
      PictureRows{picture.width, picture.height,
                  [pixels, width](int y) { return pixels + static_cast<std::size_t>(y) * width; }},
      palette, factor, below, buffers);
}

// The bands first, which tell the colours in use and the bottom row; then the introducer, the
// raster attributes and the colour definitions before them.
std::string EncodeSixel(const PictureRows& picture, const Palette& palette, int factor,
                        std::optional<Rgb> below, SixelBuffers& buffers) {
  if (picture.width <= 0 || picture.height <= 0 || factor < 1) return {};
  const std::size_t width = static_cast<std::size_t>(picture.width);
  const std::size_t f = static_cast<std::size_t>(factor);
  const std::size_t height = static_cast<std::size_t>(picture.height) * f;

  // Per colour and source column, the six bits of the current band: bit k for its row k.
  std::vector<std::uint8_t>& bits = buffers.bits;
  bits.assign(term::PaletteSize * width, 0);
  std::array<std::string, term::PaletteSize>& pieces = buffers.pieces;
  std::string& body = buffers.body;
  body.clear();
  // A band is the same as the one before when it takes the same rows of the same pixels: most of
  // the chart's bands (the background above and below the pie) are, and are copied.
  struct Rows {
    std::size_t count = 0;
    std::array<std::size_t, 6> source{};
    std::array<unsigned, 6> mask{};
    std::array<const std::uint8_t*, 6> line{};
  };
  Rows before;
  std::string& beforeBytes = buffers.before;
  beforeBytes.clear();
  unsigned used = 0;  // the colours in use
  for (std::size_t top = 0; top < height; top += 6) {
    if (top > 0) body += '-';
    // The band's rows, taken together where they repeat the same source row.
    Rows rows;
    for (std::size_t row = top; row < top + 6 && row < height; ++rows.count) {
      const std::size_t source = row / f;
      unsigned mask = 0;
      for (; row < top + 6 && row < height && row / f == source; ++row) mask |= 1u << (row - top);
      rows.source[rows.count] = source;
      rows.mask[rows.count] = mask;
      // A source row the band before took too is that band's.
      rows.line[rows.count] = before.count > 0 && before.source[before.count - 1] == source
                                  ? before.line[before.count - 1]
                                  : picture.row(static_cast<int>(source));
    }
    const auto sameRow = [&](std::size_t k) {
      return rows.mask[k] == before.mask[k] &&
             std::memcmp(rows.line[k], before.line[k], width) == 0;
    };
    bool same = top > 0 && rows.count == before.count;
    for (std::size_t k = 0; same && k < rows.count; ++k) same = sameRow(k);
    if (same) {
      body += beforeBytes;
      before = rows;
      continue;
    }
    unsigned present = 0;  // the colours in the band
    // Each colour's columns in the band: from its first to past its last.
    std::array<std::size_t, term::PaletteSize> first;
    std::array<std::size_t, term::PaletteSize> last;
    first.fill(width);
    last.fill(0);
    for (std::size_t k = 0; k < rows.count; ++k) {
      const std::uint8_t* line = rows.line[k];
      const auto mask = static_cast<std::uint8_t>(rows.mask[k]);
      for (std::size_t x = 0; x < width;) {
        const std::size_t end = RunEnd(line, x, width);
        const std::uint8_t color = term::ColorNumber(line[x]);
        OrInto(bits.data() + color * width + x, end - x, mask);
        present |= 1u << color;
        first[color] = std::min(first[color], x);
        last[color] = std::max(last[color], end);
        x = end;
      }
    }
    used |= present;
    // Each colour in runs of equal sixels, its empty end left out. The one that takes the most
    // bytes goes first instead as one run over the whole width: each of the others then paints its
    // own pixels over it, each after a graphics carriage return ("$").
    std::size_t fill = 0;
    for (std::size_t color = 0; color < term::PaletteSize; ++color) {
      std::string& piece = pieces[color];
      piece.clear();
      if ((present & (1u << color)) == 0) continue;
      // Its columns before the first are blank, one run; those past the last are left out.
      std::uint8_t* columns = bits.data() + color * width;
      const std::size_t end = last[color];
      if (first[color] > 0) AppendRun(piece, '?', first[color] * f);
      for (std::size_t x = first[color]; x < end;) {
        const std::size_t next = RunEnd(columns, x, end);
        AppendRun(piece, static_cast<char>('?' + columns[x]), (next - x) * f);
        x = next;
      }
      std::fill(columns + first[color], columns + end, std::uint8_t{0});
      if (piece.size() > pieces[fill].size()) fill = color;
    }
    const std::size_t shown = std::min<std::size_t>(6, height - top);
    const std::size_t at = body.size();
    body += '#';
    AppendNumber(body, fill + 1);
    AppendRun(body, static_cast<char>('?' + (1u << shown) - 1), width * f);
    for (std::size_t color = 0; color < term::PaletteSize; ++color) {
      if (color == fill || pieces[color].empty()) continue;
      body += "$#";
      AppendNumber(body, color + 1);
      body += pieces[color];
    }
    before = rows;
    beforeBytes.assign(body, at);
  }

  std::string out(TransparentStart);
  out.reserve(out.size() + 64 + 20 * term::PaletteSize + body.size() + 2);
  out += "q\"1;1;";
  AppendNumber(out, width * f);
  out += ';';
  AppendNumber(out, height);
  const auto define = [&out](std::size_t reg, const Rgb& rgb) {
    out += '#';
    AppendNumber(out, reg);
    out += ";2;";
    AppendNumber(out, Percent(rgb.r));
    out += ';';
    AppendNumber(out, Percent(rgb.g));
    out += ';';
    AppendNumber(out, Percent(rgb.b));
  };
  if (height % 6 != 0) {
    if (!below) {
      ColorCount bottom{};
      const std::uint8_t* last = before.line[before.count - 1];  // the last band's last row
      for (std::size_t x = 0; x < width; ++x) ++bottom[term::ColorNumber(last[x])];
      below = palette[static_cast<std::size_t>(std::max_element(bottom.begin(), bottom.end()) -
                                               bottom.begin())];
    }
    define(0, *below);
  }
  for (std::size_t color = 0; color < term::PaletteSize; ++color) {
    if ((used & (1u << color)) != 0) define(color + 1, palette[color]);
  }
  out += body;
  out += term::seq::StringEnd;
  return out;
}

namespace {

class SixelBackend final : public Backend {
 public:
  SixelBackend(Size limit, std::optional<Rgb> background)
      : limit_(limit), background_(background) {}

  // The screen is erased first, as a whole: after a resize the terminal may still hold parts of the
  // earlier picture, moved or cut, around the new one, and Konsole removes a picture only when the
  // whole screen is erased (ED 2; ED 0 from the top-left corner leaves it). On the alternate screen
  // that puts nothing into any scrollback. The picture goes out in display mode, so that one as
  // high as the window scrolls nothing.
  std::string Frame(const IndexedPixels& picture, const Palette& palette,
                    const term::WindowSize& window) override {
    return FrameIn(picture, palette, window, true);
  }
  // The last words' picture, fitted above their rows, is sent in scrolling mode: Konsole keeps a
  // picture drawn in display mode where it is while the text scrolls, and the shell's lines after
  // the program would be written over the chart.
  std::string LastWordsFrame(const IndexedPixels& picture, const Palette& palette,
                             const term::WindowSize& window) override {
    return FrameIn(picture, palette, window, false);
  }

  void Prepare(const IndexedPixels& picture, const term::WindowSize& window) override {
    const Size size = ShownSizeIn({picture.width, picture.height}, window, limit_);
    shown_.Prepare(picture, size);
    buffers_.Prepare(std::min(size.width, picture.width));  // the writer enlarges as it writes
  }
  const term::DisplayReset& Reset() const override { return ResetPart; }

 private:
  static constexpr term::DisplayReset ResetPart{term::seq::StringEnd, DisplayModeOff};

  std::string FrameIn(const IndexedPixels& picture, const Palette& palette,
                      const term::WindowSize& window, bool displayMode) {
    const Size own{picture.width, picture.height};
    const Size size = ShownSizeIn(own, window, limit_);
    // Enlarged by the writer itself, which costs hardly more than the picture.
    const int factor = size.width >= own.width ? size.width / own.width : 1;
    const std::string sixel =
        EncodeSixel(shown_.Rows(picture, size), palette, factor, background_, buffers_);
    const std::string_view on = displayMode ? DisplayModeOn : std::string_view();
    const std::string_view off = displayMode ? DisplayModeOff : std::string_view();
    return term::seq::Join({term::seq::CursorHome, term::seq::EraseScreen, on, sixel, off,
                            term::seq::HideCursor}) +
           term::seq::CursorTo(RowBelow(size.height, window), 1);
  }

  Size limit_;
  std::optional<Rgb> background_;
  ShownPicture shown_;
  SixelBuffers buffers_;
};

std::unique_ptr<Backend> MakeSixel(const TerminalTraits& traits) {
  Size limit{traits.sixelLimitWidth, traits.sixelLimitHeight};
  if (traits.fromAttributes && (limit.width <= 0 || limit.height <= 0)) limit = XtermLimit;
  return std::make_unique<SixelBackend>(limit, traits.background);
}

// Feature 4 of the device attributes is sixel graphics.
constexpr int SixelFeature = 4;

// Taken where chafa's database announces sixel for the terminal, or else where its device
// attributes list sixel. Konsole (22.04 and later, which the database announces) paints the rows
// past a picture in register 0: its background is asked for them, of Konsole alone (the Linux
// console, for one, prints an OSC it does not know as text), with the largest picture it shows and
// the window's pixels.
Ruling Rule(const Evidence& evidence) {
  const bool konsole = term::EnvironmentValue(evidence.environment, "KONSOLE_VERSION").has_value();
  const Questions frames{.sixelGeometry = konsole, .background = konsole, .windowPixels = konsole};
  if (chafa_term_info_have_seq(evidence.termInfo, CHAFA_TERM_SEQ_BEGIN_SIXELS) != 0)
    return {Verdict::Yes, frames};
  if (evidence.replies == nullptr) {
    return {Verdict::AskFirst, {.attributes = true, .sixelGeometry = true, .windowPixels = true}};
  }
  return {evidence.replies->Announces(SixelFeature) ? Verdict::Yes : Verdict::No, {}};
}

constexpr std::string_view Example[] = {"TERM=mlterm"};

}  // namespace

extern const Protocol SixelProtocol{.name = "sixel",
                                    .rank = 1,
                                    .rule = Rule,
                                    .picture = true,
                                    .passesMultiplexers = false,
                                    .example = Example,
                                    .make = MakeSixel};

}  // namespace display
