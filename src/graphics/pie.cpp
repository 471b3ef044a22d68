#include "graphics/pie.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "graphics/angles.h"

namespace graphics {
namespace {

__extension__ typedef __int128 Wide;

Int Cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
Int Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }

// Beyond any column offset a sector's rows are asked for (at most RadiusLimit from the centre).
constexpr Int Unbounded = Int{1} << 50;
constexpr Range Everything{-Unbounded, Unbounded};
constexpr Range Nothing{};

Int FloorDiv(Int a, Int b) {  // b > 0
  return a / b - (a % b != 0 && a < 0 ? 1 : 0);
}

// The integers dx with a * dx + c >= 0.
Range NotNegative(Int a, Int c) {
  if (a > 0) return {-FloorDiv(c, a), Unbounded};
  if (a < 0) return {-Unbounded, FloorDiv(c, -a)};
  return c >= 0 ? Everything : Nothing;
}
// The integers dx with a * dx + c > 0.
Range Positive(Int a, Int c) { return NotNegative(a, c - 1); }

Range Intersection(Range a, Range b) { return {std::max(a.lo, b.lo), std::min(a.hi, b.hi)}; }

// Exact cosine and sine for whole degrees 0..359 at the quarter turns, the library's elsewhere.
std::pair<double, double> CosSin(Int degrees) {
  switch (degrees) {
    case 0: return {1.0, 0.0};
    case 90: return {0.0, 1.0};
    case 180: return {-1.0, 0.0};
    case 270: return {0.0, -1.0};
    default: {
      const CosAndSin cs = HalfDegreeCosSin(2 * degrees);
      return {cs.cos, cs.sin};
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

Int FloorMod360(long degrees) {
  const long r = degrees % 360;
  return r < 0 ? r + 360 : r;
}

}  // namespace

void RowRanges::Add(Range r) {
  if (r.lo > r.hi) return;
  if (count > 0) {
    Range& last = ranges[static_cast<std::size_t>(count - 1)];
    if (r.lo <= last.hi + 1 && last.lo <= r.hi + 1) {
      last = {std::min(last.lo, r.lo), std::max(last.hi, r.hi)};
      return;
    }
    if (r.lo < last.lo) std::swap(r, last);
  }
  ranges[static_cast<std::size_t>(count++)] = r;
}

int PieGeometry::Sector::HalfOf(Vec v) const {
  const Int c = Cross(from, v);
  return c > 0 || (c == 0 && Dot(from, v) > 0) ? 0 : 1;
}

bool PieGeometry::Sector::Contains(Vec v) const {
  if (kind != Kind::Partial) return kind == Kind::Full;
  if (v.x == 0 && v.y == 0) return true;
  const int half = HalfOf(v);
  const int toHalf = HalfOf(to);
  if (half != toHalf) return half < toHalf;
  return Cross(v, to) >= 0;
}

PieGeometry::PieGeometry(long cxArg, long cyArg, long startDegrees, long endDegrees,
                         long xRadiusArg, long yRadiusArg)
    : cx(Saturate(cxArg)),
      cy(Saturate(cyArg)),
      xRadius(SaturateRadius(xRadiusArg)),
      yRadius(SaturateRadius(yRadiusArg)) {
  const Int start = FloorMod360(startDegrees);
  const Int end = FloorMod360(endDegrees);
  full = Wide{endDegrees} - Wide{startDegrees} >= 360;
  sweep = full ? 360 : (end - start + 360) % 360;
  startPoint = ArcPoint(start, xRadius, yRadius);
  endPoint = ArcPoint(end, xRadius, yRadius);
  if (full) {
    sector_.kind = Sector::Kind::Full;
  } else if (sweep > 0) {
    sector_.kind = Sector::Kind::Partial;
    sector_.from = startPoint.x == 0 && startPoint.y == 0 ? Direction(start) : startPoint;
    sector_.to = endPoint.x == 0 && endPoint.y == 0 ? Direction(end) : endPoint;
    // On a small ellipse rounding can move an end point past the other one; the sweep in whole
    // degrees says which side of the turn it belongs to.
    const int toHalf = sector_.HalfOf(sector_.to);
    if (sweep <= 90 && toHalf == 1) sector_.kind = Sector::Kind::Empty;
    if (sweep >= 270 && toHalf == 0) sector_.kind = Sector::Kind::Full;
  }
}

// Exact in 128 bits, from a first guess in floating point.
Int PieGeometry::HalfWidth(Int dy) const {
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

// Sector::Contains on the row dy, solved for dx: each of its conditions is linear in dx, so
// each holds on a half-line, and the sector's row is their intersection (a sweep within the half
// turn from `from`: convex) or their union (beyond it), plus the centre.
RowRanges PieGeometry::SectorRow(Int dy) const {
  const Sector& sector = sector_;
  RowRanges row;
  if (sector.kind != Sector::Kind::Partial) {
    if (sector.kind == Sector::Kind::Full) row.Add(Everything);
    return row;
  }
  const Vec from = sector.from;
  const Vec to = sector.to;
  // HalfOf(v) == 0: Cross(from, v) = from.x * dy - from.y * dx > 0, or it is 0 and
  // Dot(from, v) = from.x * dx + from.y * dy > 0.
  Range firstHalf;
  if (from.y == 0) {
    const Int cross = from.x * dy;
    firstHalf = cross > 0 ? Everything : cross < 0 ? Nothing : Positive(from.x, 0);
  } else {
    firstHalf = Positive(-from.y, from.x * dy);
    if (from.x * dy % from.y == 0) {
      const Int onRay = from.x * dy / from.y;  // Cross is 0 there, next to the half-line's end
      if (from.x * onRay + from.y * dy > 0) (from.y < 0 ? firstHalf.lo : firstHalf.hi) = onRay;
    }
  }
  // Cross(v, to) = dx * to.y - dy * to.x >= 0.
  const Range beforeTo = NotNegative(to.y, -dy * to.x);
  if (sector.HalfOf(to) == 0) {
    row.Add(Intersection(firstHalf, beforeTo));
    if (dy == 0) row.Add({0, 0});
  } else {
    row.Add(firstHalf);
    row.Add(beforeTo);
  }
  return row;
}

bool PieGeometry::Fills(Int x, Int y) const {
  const Int w = HalfWidth(cy - y);
  return x >= cx - w && x <= cx + w && sector_.Contains(Vec{x - cx, cy - y});
}

}  // namespace graphics
