// Raster operations on the in-memory screen; the pie slice's geometry is graphics/pie.h's.
//
// Every argument is first saturated (graphics/coordinates.h), so none of the arithmetic below can
// overflow. Each operation iterates only over the part of its shape that lies on the screen, so its
// cost is bounded by the screen's size whatever the arguments. Shapes are painted a run of a row
// at a time, with the colour counts moved by whole runs.
#include "graphics/screen.h"

#include <string.h>  // memrchr
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/coordinates.h"
#include "graphics/font.h"
#include "graphics/pie.h"

namespace graphics {
namespace {

// A buffer of n bytes of the value, its pages mapped in one call: a page fault for each page as it
// is first written takes about 1.5 times as long.
std::vector<std::uint8_t> FreshBuffer(std::size_t n, std::uint8_t value) {
  std::vector<std::uint8_t> buffer;
  buffer.reserve(n);
#ifdef MADV_POPULATE_WRITE
  constexpr std::size_t Page = 4096;
  std::uint8_t* const data = buffer.data();
  const std::size_t skip = (Page - reinterpret_cast<std::uintptr_t>(data) % Page) % Page;
  // Whole pages only; where the kernel lacks the call, they fault in as usual.
  if (n > skip + Page) madvise(data + skip, (n - skip) / Page * Page, MADV_POPULATE_WRITE);
#endif
  buffer.assign(n, value);
  return buffer;
}

}  // namespace

Screen::Screen(int w, int h, std::uint8_t color) {
  width = w;
  height = h;
  pixels = FreshBuffer(static_cast<std::size_t>(w) * static_cast<std::size_t>(h),
                       term::ColorNumber(color));
  beneath = display::GlyphMap(pixels.size());
  glyphRows.assign(static_cast<std::size_t>(std::max(h, 0)), 0);
  counts[pixels.empty() ? 0 : pixels[0]] = pixels.size();
  // Enough for a chart's texts and any fill of it; a more tangled area grows the stack once.
  texts.reserve(16);
  fillStack.reserve(static_cast<std::size_t>(std::max(h, 0)) + 64);
}

namespace {

Int Sign(Int value) { return (value > 0) - (value < 0); }

void PutPixel(Screen& screen, Int x, Int y, std::uint8_t color) { screen.Set(x, y, color); }

// A glyph pixel: the colour it covers is kept (the first one, when glyphs overlap).
void PutGlyphPixel(Screen& screen, Int x, Int y, std::uint8_t color) {
  if (!screen.Contains(x, y)) return;
  const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(screen.width) +
                        static_cast<std::size_t>(x);
  screen.glyphRows[static_cast<std::size_t>(y)] = 1;
  if (screen.beneath[i] == display::NoGlyph)
    screen.beneath[i] = display::GlyphOver | screen.pixels[i];
  --screen.counts[screen.pixels[i]];
  screen.pixels[i] = color;
  ++screen.counts[color];
}

// Takes the n pixels at p (n > 0) out of the counts: a run of one colour at once (memcmp of the run
// against itself shifted by one tells), others run by run.
void Uncount(std::array<std::size_t, term::PaletteSize>& counts, const std::uint8_t* p,
             std::size_t n) {
  if (std::memcmp(p, p + 1, n - 1) == 0) {
    counts[p[0]] -= n;
    return;
  }
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && p[j] == p[i]) ++j;
    counts[p[i]] -= j - i;
    i = j;
  }
}

// Pixels i .. i+n-1 get the byte `stored`, counted as the colour `color` (the flood fill stores a
// mark first); the glyph map forgets them.
void PaintRun(Screen& screen, std::size_t i, std::size_t n, std::uint8_t stored,
              std::uint8_t color) {
  if (n == 0) return;
  std::uint8_t* const p = screen.pixels.data() + i;
  Uncount(screen.counts, p, n);
  std::memset(p, stored, n);
  screen.counts[color] += n;
  // Only rows that a glyph was drawn on: the map's other pages stay untouched.
  if (screen.glyphRows[i / static_cast<std::size_t>(screen.width)] != 0)
    std::memset(screen.beneath.data() + i, display::NoGlyph, n);
}

// Columns x0 .. x1 of row y (on the screen), clipped to its width.
void PaintRow(Screen& screen, Int y, Int x0, Int x1, std::uint8_t color) {
  x0 = std::max<Int>(x0, 0);
  x1 = std::min<Int>(x1, screen.width - 1);
  if (x0 > x1) return;
  PaintRun(screen,
           static_cast<std::size_t>(y) * static_cast<std::size_t>(screen.width) +
               static_cast<std::size_t>(x0),
           static_cast<std::size_t>(x1 - x0 + 1), color, color);
}

// Bresenham's line in closed form: at step i along the major axis the minor offset is
// round(i * minorLength / majorLength), halves away from the start. Only the steps whose major
// coordinate is on the screen are visited.
void Line(Screen& screen, Int x1, Int y1, Int x2, Int y2, std::uint8_t color) {
  const Int dx = x2 - x1;
  const Int dy = y2 - y1;
  const bool steep = std::abs(dy) > std::abs(dx);
  const Int major0 = steep ? y1 : x1;
  const Int minor0 = steep ? x1 : y1;
  const Int majorStep = Sign(steep ? dy : dx);
  const Int minorStep = Sign(steep ? dx : dy);
  const Int length = std::max(std::abs(dx), std::abs(dy));
  const Int minorLength = std::min(std::abs(dx), std::abs(dy));
  const Int extent = steep ? screen.height : screen.width;
  if (length == 0) {
    PutPixel(screen, x1, y1, color);
    return;
  }
  // Steps i in [first, last] keep the major coordinate within [0, extent - 1].
  Int first = 0;
  Int last = length;
  if (majorStep > 0) {
    first = std::max<Int>(first, -major0);
    last = std::min<Int>(last, extent - 1 - major0);
  } else {
    first = std::max<Int>(first, major0 - (extent - 1));
    last = std::min<Int>(last, major0);
  }
  for (Int i = first; i <= last; ++i) {
    const Int minor = minor0 + minorStep * ((2 * i * minorLength + length) / (2 * length));
    const Int major = major0 + majorStep * i;
    if (steep) {
      PutPixel(screen, minor, major, color);
    } else {
      PutPixel(screen, major, minor, color);
    }
  }
}

}  // namespace

void DrawLine(Screen& screen, long x1, long y1, long x2, long y2, std::uint8_t color) {
  Line(screen, Saturate(x1), Saturate(y1), Saturate(x2), Saturate(y2), color);
}

void DrawRectangle(Screen& screen, long x1, long y1, long x2, long y2, std::uint8_t color) {
  const Int left = std::min(Saturate(x1), Saturate(x2));
  const Int right = std::max(Saturate(x1), Saturate(x2));
  const Int top = std::min(Saturate(y1), Saturate(y2));
  const Int bottom = std::max(Saturate(y1), Saturate(y2));
  Line(screen, left, top, right, top, color);
  Line(screen, left, bottom, right, bottom, color);
  Line(screen, left, top, left, bottom, color);
  Line(screen, right, top, right, bottom, color);
}

namespace {

// A fill in progress marks its pixels with this byte, above every colour number, when the fill
// colour is already on the screen (and so could not tell filled pixels from others).
constexpr std::uint8_t FillMark = 0x80;

// The first column l <= x such that no byte of row[l .. x-1] is a or b.
std::size_t OpenFrom(const std::uint8_t* row, std::size_t x, std::uint8_t a, std::uint8_t b) {
  std::size_t from = 0;
  if (const void* hit = memrchr(row, a, x); hit != nullptr)
    from = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - row) + 1;
  if (const void* hit = memrchr(row + from, b, x - from); hit != nullptr)
    from = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - row) + 1;
  return from;
}

// The first column e >= x whose byte is a or b, or the width.
std::size_t OpenUntil(const std::uint8_t* row, std::size_t x, std::size_t width, std::uint8_t a,
                      std::uint8_t b) {
  std::size_t end = width;
  if (const void* hit = std::memchr(row + x, a, width - x); hit != nullptr)
    end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - row);
  if (const void* hit = std::memchr(row + x, b, end - x); hit != nullptr)
    end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - row);
  return end;
}

}  // namespace

// A span fill (the seed's span, then each row next to a filled span, looking back at the row it
// came from only where the new span reaches beyond the old one). A pixel is open while it is
// neither of the border colour nor already filled: filled pixels carry the fill colour itself when
// no other pixel has it, else FillMark until the fill ends. Runs are found with memchr/memrchr.
void FloodFill(Screen& screen, long x, long y, std::uint8_t border, std::uint8_t fillArg) {
  if (!screen.Contains(x, y)) return;
  const std::uint8_t fill = term::ColorNumber(fillArg);
  const std::uint8_t paint = fill == border || screen.counts[fill] == 0 ? fill : FillMark;
  const std::size_t width = static_cast<std::size_t>(screen.width);
  std::uint8_t* const pixels = screen.pixels.data();
  const auto open = [&](std::uint8_t pixel) { return pixel != border && pixel != paint; };
  const std::size_t seedX = static_cast<std::size_t>(x);
  const std::size_t seedY = static_cast<std::size_t>(y);
  if (!open(pixels[seedY * width + seedX])) return;

  // The rows and columns that the marks cover.
  std::size_t top = seedY;
  std::size_t bottom = seedY;
  std::size_t left = seedX;
  std::size_t right = seedX;
  std::vector<FillSegment>& stack = screen.fillStack;
  stack.clear();
  const auto queue = [&](long qy, std::size_t l, std::size_t r, int dy) {
    if (qy >= 0 && qy < screen.height)
      stack.push_back({static_cast<int>(qy), static_cast<int>(l), static_cast<int>(r), dy});
  };
  // Columns l .. r-1 of row ry.
  const auto fillSpan = [&](std::size_t ry, std::size_t l, std::size_t r) {
    PaintRun(screen, ry * width + l, r - l, paint, fill);
    top = std::min(top, ry), bottom = std::max(bottom, ry);
    left = std::min(left, l), right = std::max(right, r - 1);
  };

  {
    const std::uint8_t* row = pixels + seedY * width;
    const std::size_t l = OpenFrom(row, seedX, border, paint);
    const std::size_t r = OpenUntil(row, seedX, width, border, paint);
    fillSpan(seedY, l, r);
    queue(y - 1, l, r - 1, -1);
    queue(y + 1, l, r - 1, 1);
  }
  while (!stack.empty()) {
    const FillSegment segment = stack.back();
    stack.pop_back();
    const std::size_t ry = static_cast<std::size_t>(segment.y);
    const std::uint8_t* row = pixels + ry * width;
    const std::size_t from = static_cast<std::size_t>(segment.left);
    const std::size_t to = static_cast<std::size_t>(segment.right);
    for (std::size_t px = from; px <= to;) {
      if (!open(row[px])) {
        ++px;
        continue;
      }
      const std::size_t l = px == from ? OpenFrom(row, px, border, paint) : px;
      const std::size_t r = OpenUntil(row, px, width, border, paint);
      fillSpan(ry, l, r);
      queue(segment.y + segment.dy, l, r - 1, segment.dy);
      if (l < from) queue(segment.y - segment.dy, l, from - 1, -segment.dy);
      if (r - 1 > to) queue(segment.y - segment.dy, to + 1, r - 1, -segment.dy);
      px = r + 1;  // column r is closed
    }
  }
  if (paint != FillMark) return;
  for (std::size_t ry = top; ry <= bottom; ++ry) {
    std::uint8_t* row = pixels + ry * width;
    for (std::size_t px = left; px <= right; ++px) {
      if (row[px] == FillMark) row[px] = fill;
    }
  }
}

bool PieSliceFills(long cx, long cy, long startDegrees, long endDegrees, long xRadius, long yRadius,
                   long x, long y) {
  return PieGeometry(cx, cy, startDegrees, endDegrees, xRadius, yRadius)
      .Fills(Saturate(x), Saturate(y));
}

// Row by row: the ellipse's half width, the sector's ranges on the row, and from them the fill's
// runs and the arc's (the ellipse's edge: |dx| from the nearer of the two neighbouring rows' half
// widths + 1 out to the row's own), each painted at once; then the radius lines from the centre to
// the arc end points.
void DrawPieSlice(Screen& screen, long cxArg, long cyArg, long startDegrees, long endDegrees,
                  long xRadiusArg, long yRadiusArg, std::uint8_t fillArg, std::uint8_t outlineArg) {
  const PieGeometry pie(cxArg, cyArg, startDegrees, endDegrees, xRadiusArg, yRadiusArg);
  const std::uint8_t fill = term::ColorNumber(fillArg);
  const std::uint8_t outline = term::ColorNumber(outlineArg);
  const Int cx = pie.cx;
  const Int cy = pie.cy;
  // Everything drawn lies in the ellipse's bounding box; only its part on the screen is visited.
  const Int top = std::max<Int>(cy - pie.yRadius, 0);
  const Int bottom = std::min<Int>(cy + pie.yRadius, screen.height - 1);
  const Int leftmost = std::max<Int>(cx - pie.xRadius, 0);
  const Int rightmost = std::min<Int>(cx + pie.xRadius, screen.width - 1);
  if (top > bottom || leftmost > rightmost) return;

  if (pie.FillsAny()) {
    Int above = pie.HalfWidth(cy - top + 1);
    Int w = pie.HalfWidth(cy - top);
    for (Int y = top; y <= bottom; ++y) {
      const Int dy = cy - y;
      const Int below = pie.HalfWidth(dy - 1);
      const Int edge = std::min(w, std::min(above, below) + 1);
      const RowRanges row = pie.SectorRow(dy);
      for (int i = 0; i < row.count; ++i) {
        const Range r = row.ranges[static_cast<std::size_t>(i)];
        PaintRow(screen, y, cx + std::max(r.lo, -w), cx + std::min(r.hi, w), fill);
      }
      for (int i = 0; i < row.count; ++i) {
        const Range r = row.ranges[static_cast<std::size_t>(i)];
        PaintRow(screen, y, cx + std::max(r.lo, -w), cx + std::min(r.hi, -edge), outline);
        PaintRow(screen, y, cx + std::max(r.lo, edge), cx + std::min(r.hi, w), outline);
      }
      above = w;
      w = below;
    }
  }
  if (!pie.full) {
    Line(screen, cx, cy, cx + pie.startPoint.x, cy - pie.startPoint.y, outline);
    if (pie.sweep > 0) Line(screen, cx, cy, cx + pie.endPoint.x, cy - pie.endPoint.y, outline);
  }
}

long TextWidth(std::string_view text) {
  return static_cast<long>(GlyphsOf(text).size()) * GlyphSize;
}

void DrawText(Screen& screen, long xArg, long yArg, std::string_view text, std::uint8_t colorArg,
              display::HorizontalJustify horizontal, display::VerticalJustify vertical) {
  const std::uint8_t color = term::ColorNumber(colorArg);
  const Int x = Saturate(xArg);
  const Int y = Saturate(yArg);
  // The text is kept as typed; its glyphs are those of its composed form.
  display::TextRun& run = screen.texts.emplace_back(
      display::TextRun{static_cast<int>(x), static_cast<int>(y), horizontal, vertical, color,
                       std::string(text), GlyphsOf(text)});
  const Int left =
      display::TextLeft(x, static_cast<long>(run.glyphs.size()) * GlyphSize, horizontal);
  const Int top = display::TextTop(y, GlyphSize, vertical);
  if (top >= screen.height || top + GlyphSize <= 0) return;
  Int cell = left;
  for (const GlyphRows& rows : run.glyphs) {
    if (cell >= screen.width) break;
    if (cell + GlyphSize <= 0) {
      cell += GlyphSize;
      continue;
    }
    for (int row = 0; row < GlyphSize; ++row) {
      for (int column = 0; column < GlyphSize; ++column) {
        if ((rows[static_cast<std::size_t>(row)] & (0x80u >> column)) != 0) {
          PutGlyphPixel(screen, cell + column, top + row, color);
        }
      }
    }
    cell += GlyphSize;
  }
}

}  // namespace graphics
