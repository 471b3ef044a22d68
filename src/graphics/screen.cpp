// Raster operations on the in-memory screen.
//
// Every argument is first saturated to +-2^24 (radii to 0..2^20): far beyond any screen, so none of
// the arithmetic below can overflow, and for the 16-bit values of the graphics calls nothing
// changes. Each operation iterates only over the part of its shape that lies on the screen, so its
// cost is bounded by the screen's size whatever the arguments.
#include "graphics/screen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "graphics/font.h"
#include "term/utf8.h"

namespace graphics {
namespace {

using Int = std::int64_t;
__extension__ typedef __int128 Wide;

constexpr Int CoordinateLimit = Int{1} << 24;
constexpr Int RadiusLimit = Int{1} << 20;

Int Saturate(long value) { return std::clamp<Int>(value, -CoordinateLimit, CoordinateLimit); }
Int Sign(Int value) { return (value > 0) - (value < 0); }

void PutPixel(Screen& screen, Int x, Int y, std::uint8_t color) { screen.Set(x, y, color); }

// A glyph pixel: the colour it covers is kept (the first one, when glyphs overlap).
void PutGlyphPixel(Screen& screen, Int x, Int y, std::uint8_t color) {
  if (!screen.Contains(x, y)) return;
  const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(screen.width) +
                        static_cast<std::size_t>(x);
  if (screen.beneath[i] == display::NoGlyph) screen.beneath[i] = screen.pixels[i];
  screen.pixels[i] = color;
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

// A vector from the centre of a sector, y pointing up.
struct Vec {
  Int x = 0;
  Int y = 0;
};
Int Cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
Int Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }

// Which pixels a sector covers, decided exactly on integer vectors: a pixel belongs if its
// direction lies counter-clockwise from `from` no further than `to` (both rays included). The rays
// are the vectors to the drawn arc end points, so the fill meets the drawn radii, and two sectors
// that share a ray together cover every pixel on both sides of it.
struct Sector {
  enum class Kind { Empty, Full, Partial };
  Kind kind = Kind::Empty;
  Vec from;
  Vec to;

  // 0 for directions in [0, 180) degrees counter-clockwise from `from`, 1 for [180, 360).
  int HalfOf(Vec v) const {
    const Int c = Cross(from, v);
    return c > 0 || (c == 0 && Dot(from, v) > 0) ? 0 : 1;
  }
  bool Contains(Vec v) const {
    if (kind != Kind::Partial) return kind == Kind::Full;
    if (v.x == 0 && v.y == 0) return true;
    const int half = HalfOf(v);
    const int toHalf = HalfOf(to);
    if (half != toHalf) return half < toHalf;
    return Cross(v, to) >= 0;
  }
};

// Exact cosine and sine for whole degrees 0..359 at the quarter turns, the library's elsewhere.
std::pair<double, double> CosSin(Int degrees) {
  switch (degrees) {
    case 0: return {1.0, 0.0};
    case 90: return {0.0, 1.0};
    case 180: return {-1.0, 0.0};
    case 270: return {0.0, -1.0};
    default: {
      const double radians = static_cast<double>(degrees) * std::numbers::pi / 180.0;
      return {std::cos(radians), std::sin(radians)};
    }
  }
}

// The arc point at a whole-degree angle, rounded to the pixel grid, relative to the centre.
Vec ArcPoint(Int degrees, Int xRadius, Int yRadius) {
  const auto [c, s] = CosSin(degrees);
  return {std::lround(static_cast<double>(xRadius) * c),
          std::lround(static_cast<double>(yRadius) * s)};
}

// A direction for a ray whose arc point rounds onto the centre (an ellipse with a radius of 0).
Vec Direction(Int degrees) {
  const auto [c, s] = CosSin(degrees);
  return {std::lround(4096.0 * c), std::lround(4096.0 * s)};
}

// The ellipse is the set of pixel offsets (dx, dy) with (dx / (xr + 1/2))^2 + (dy / (yr + 1/2))^2
// <= 1: the half pixel keeps single-pixel nubs off the top, bottom and sides. Its half width on row
// dy: the largest dx inside, or -1 when the row misses the ellipse.
Int HalfWidth(Int dy, Int xRadius, Int yRadius) {
  if (dy > yRadius || dy < -yRadius) return -1;
  const Wide a = 2 * xRadius + 1;
  const Wide b = 2 * yRadius + 1;
  const Wide twiceDy = 2 * Wide{dy};
  const Wide limit = a * a * (b * b - twiceDy * twiceDy);
  const auto inside = [&](Int dx) {
    const Wide twiceDx = 2 * Wide{dx};
    return twiceDx * twiceDx * b * b <= limit;
  };
  const double ratio = static_cast<double>(dy) / (static_cast<double>(yRadius) + 0.5);
  Int w = static_cast<Int>((static_cast<double>(xRadius) + 0.5) *
                           std::sqrt(std::max(0.0, 1.0 - ratio * ratio)));
  w = std::clamp<Int>(w, 0, xRadius);
  while (w < xRadius && inside(w + 1)) ++w;
  while (w > 0 && !inside(w)) --w;
  return w;
}

Int FloorMod360(long degrees) {
  const long r = degrees % 360;
  return r < 0 ? r + 360 : r;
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

// Scanline fill with an explicit stack of seeds. A visited mark per pixel keeps every pixel from
// being filled twice, so a fill colour equal to a colour inside the area cannot loop; each seed is
// the start of a run on a row next to a filled span, so the stack never outgrows the screen.
void FloodFill(Screen& screen, long x, long y, std::uint8_t border, std::uint8_t fill) {
  if (!screen.Contains(x, y)) return;
  const std::size_t width = static_cast<std::size_t>(screen.width);
  const std::size_t height = static_cast<std::size_t>(screen.height);
  // A pixel is open while it is not of the border colour and not filled yet; the visited map makes
  // that hold also when the fill colour is already inside the area.
  std::vector<std::uint8_t> visited(width * height, 0);
  std::uint8_t* const pixels = screen.pixels.data();
  const auto open = [&](std::size_t i) { return visited[i] == 0 && pixels[i] != border; };
  std::vector<std::pair<std::size_t, std::size_t>> seeds;
  seeds.emplace_back(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
  while (!seeds.empty()) {
    const auto [sx, sy] = seeds.back();
    seeds.pop_back();
    const std::size_t row = sy * width;
    if (!open(row + sx)) continue;
    std::size_t left = sx;
    std::size_t right = sx;
    while (left > 0 && open(row + left - 1)) --left;
    while (right + 1 < width && open(row + right + 1)) ++right;
    std::fill(pixels + row + left, pixels + row + right + 1, fill);
    if (!screen.beneath.empty()) {
      std::fill(screen.beneath.begin() + static_cast<long>(row + left),
                screen.beneath.begin() + static_cast<long>(row + right + 1), display::NoGlyph);
    }
    std::fill(visited.begin() + static_cast<long>(row + left),
              visited.begin() + static_cast<long>(row + right + 1), 1);
    // One seed for each run of open pixels just above and just below the filled span.
    for (const std::size_t ny : {sy - 1, sy + 1}) {
      if (ny >= height) continue;  // also catches sy - 1 wrapping below row 0
      const std::size_t nrow = ny * width;
      bool inRun = false;
      for (std::size_t px = left; px <= right; ++px) {
        const bool o = open(nrow + px);
        if (o && !inRun) seeds.emplace_back(px, ny);
        inRun = o;
      }
    }
  }
}

namespace {

// The geometry of one sector. Angles: the start is taken modulo 360 into 0..359. When end - start
// is 360 or more the sector is the whole ellipse, outlined by its arc alone (no radius lines).
// Otherwise the sweep is (end - start) modulo 360, so an end below the start wraps around through
// 0; a sweep of 0 fills nothing and draws only the radius line at the start.
struct PieGeometry {
  Int cx = 0;
  Int cy = 0;
  Int xRadius = 0;
  Int yRadius = 0;
  bool full = false;
  Int sweep = 0;
  Vec startPoint;  // the rounded arc end points, relative to the centre
  Vec endPoint;
  Sector sector;

  PieGeometry(long cxArg, long cyArg, long startDegrees, long endDegrees, long xRadiusArg,
              long yRadiusArg)
      : cx(Saturate(cxArg)),
        cy(Saturate(cyArg)),
        xRadius(std::clamp<Int>(xRadiusArg, 0, RadiusLimit)),
        yRadius(std::clamp<Int>(yRadiusArg, 0, RadiusLimit)) {
    const Int start = FloorMod360(startDegrees);
    const Int end = FloorMod360(endDegrees);
    full = Wide{endDegrees} - Wide{startDegrees} >= 360;
    sweep = full ? 360 : (end - start + 360) % 360;
    startPoint = ArcPoint(start, xRadius, yRadius);
    endPoint = ArcPoint(end, xRadius, yRadius);
    if (full) {
      sector.kind = Sector::Kind::Full;
    } else if (sweep > 0) {
      sector.kind = Sector::Kind::Partial;
      sector.from = startPoint.x == 0 && startPoint.y == 0 ? Direction(start) : startPoint;
      sector.to = endPoint.x == 0 && endPoint.y == 0 ? Direction(end) : endPoint;
      // On a small ellipse rounding can move an end point past the other one; the sweep in whole
      // degrees says which side of the turn it belongs to.
      const int toHalf = sector.HalfOf(sector.to);
      if (sweep <= 90 && toHalf == 1) sector.kind = Sector::Kind::Empty;
      if (sweep >= 270 && toHalf == 0) sector.kind = Sector::Kind::Full;
    }
  }

  bool Fills(Int x, Int y) const {
    const Int w = HalfWidth(cy - y, xRadius, yRadius);
    return x >= cx - w && x <= cx + w && sector.Contains(Vec{x - cx, cy - y});
  }
};

}  // namespace

bool PieSliceFills(long cx, long cy, long startDegrees, long endDegrees, long xRadius, long yRadius,
                   long x, long y) {
  return PieGeometry(cx, cy, startDegrees, endDegrees, xRadius, yRadius)
      .Fills(Saturate(x), Saturate(y));
}

// The fill is decided per pixel by the sector on the rounded arc end points; then the arc (the
// ellipse's edge pixels within the sector) and the radius lines from the centre to the arc end
// points are drawn in the outline colour.
void DrawPieSlice(Screen& screen, long cxArg, long cyArg, long startDegrees, long endDegrees,
                  long xRadiusArg, long yRadiusArg, std::uint8_t fill, std::uint8_t outline) {
  const PieGeometry pie(cxArg, cyArg, startDegrees, endDegrees, xRadiusArg, yRadiusArg);
  const Int cx = pie.cx;
  const Int cy = pie.cy;
  // Everything drawn lies in the ellipse's bounding box; only its part on the screen is visited.
  const Int top = std::max<Int>(cy - pie.yRadius, 0);
  const Int bottom = std::min<Int>(cy + pie.yRadius, screen.height - 1);
  const Int leftmost = std::max<Int>(cx - pie.xRadius, 0);
  const Int rightmost = std::min<Int>(cx + pie.xRadius, screen.width - 1);
  if (top > bottom || leftmost > rightmost) return;

  const auto visit = [&](Int y, Int fromX, Int toX, std::uint8_t color) {
    fromX = std::max(fromX, leftmost);
    toX = std::min(toX, rightmost);
    for (Int x = fromX; x <= toX; ++x) {
      if (pie.sector.Contains(Vec{x - cx, cy - y})) PutPixel(screen, x, y, color);
    }
  };
  if (pie.sector.kind != Sector::Kind::Empty) {
    for (Int y = top; y <= bottom; ++y) {
      const Int w = HalfWidth(cy - y, pie.xRadius, pie.yRadius);
      visit(y, cx - w, cx + w, fill);
    }
    // The arc: pixels of the ellipse with a 4-neighbour outside it.
    for (Int y = top; y <= bottom; ++y) {
      const Int dy = cy - y;
      const Int w = HalfWidth(dy, pie.xRadius, pie.yRadius);
      const Int inner = std::min(HalfWidth(dy + 1, pie.xRadius, pie.yRadius),
                                 HalfWidth(dy - 1, pie.xRadius, pie.yRadius));
      const Int edge = std::min(w, inner + 1);  // |dx| from edge to w is on the arc
      visit(y, cx - w, cx - edge, outline);
      visit(y, cx + edge, cx + w, outline);
    }
  }
  if (!pie.full) {
    Line(screen, cx, cy, cx + pie.startPoint.x, cy - pie.startPoint.y, outline);
    if (pie.sweep > 0) Line(screen, cx, cy, cx + pie.endPoint.x, cy - pie.endPoint.y, outline);
  }
}

long TextWidth(std::string_view text) {
  return static_cast<long>(term::CharacterCount(text)) * GlyphSize;
}

void DrawText(Screen& screen, long xArg, long yArg, std::string_view text, std::uint8_t color,
              display::HorizontalJustify horizontal, display::VerticalJustify vertical) {
  const Int x = Saturate(xArg);
  const Int y = Saturate(yArg);
  const Int left = display::TextLeft(x, TextWidth(text), horizontal);
  const Int top = display::TextTop(y, GlyphSize, vertical);
  display::TextRun& run = screen.texts.emplace_back(display::TextRun{static_cast<int>(x),
                                                                     static_cast<int>(y),
                                                                     horizontal,
                                                                     vertical,
                                                                     color,
                                                                     std::string(text),
                                                                     {}});
  for (std::size_t pos = 0; pos < text.size();)
    run.glyphs.push_back(RowsFor(term::NextCodePoint(text, pos)));
  if (top >= screen.height || top + GlyphSize <= 0) return;
  if (screen.beneath.empty()) screen.beneath.assign(screen.pixels.size(), display::NoGlyph);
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
