// The geometry of a pie slice: the ellipse, the sector of it between two whole-degree angles, and
// where the two cross each row, decided exactly on integers. Pure. Internal to the graphics module.
#pragma once
#ifndef PRICECHART_GRAPHICS_INTERNALS
#error "graphics/pie.h is internal to the graphics module"
#endif

#include <array>

#include "graphics/coordinates.h"

namespace graphics {

// A vector from the centre of a slice, y pointing up.
struct Vec {
  Int x = 0;
  Int y = 0;
};

// A range of columns relative to a centre, both ends included; empty when lo > hi.
struct Range {
  Int lo = 0;
  Int hi = -1;
};
// Where a sector crosses one row: at most two ranges of column offsets, in order.
struct RowRanges {
  std::array<Range, 2> ranges{};
  int count = 0;
  void Add(Range r);
};

// One slice. Angles: the start is taken modulo 360 into 0..359. When end - start is 360 or more the
// sector is the whole ellipse, outlined by its arc alone (no radius lines). Otherwise the sweep is
// (end - start) modulo 360, so an end below the start wraps around through 0; a sweep of 0 fills
// nothing and draws only the radius line at the start.
//
// The ellipse is the set of pixel offsets (dx, dy) with (dx / (xr + 1/2))^2 + (dy / (yr + 1/2))^2
// <= 1: the half pixel keeps single-pixel nubs off the top, bottom and sides. A pixel is in the
// sector if its direction lies counter-clockwise from the start ray no further than the end ray
// (both rays included). The rays are the vectors to the drawn arc end points, so the fill meets the
// drawn radii, and two slices that share a ray together cover every pixel on both sides of it.
class PieGeometry {
 public:
  PieGeometry(long cx, long cy, long startDegrees, long endDegrees, long xRadius, long yRadius);

  Int cx = 0;  // the centre and the radii, saturated
  Int cy = 0;
  Int xRadius = 0;
  Int yRadius = 0;
  bool full = false;  // the whole ellipse
  Int sweep = 0;      // in whole degrees, 360 when full
  Vec startPoint;     // the rounded arc end points, relative to the centre
  Vec endPoint;

  // Whether the sector holds any direction at all (a sweep of 0, or one that rounding empties on a
  // small ellipse, holds none).
  bool FillsAny() const { return sector_.kind != Sector::Kind::Empty; }
  // The ellipse's half width on row dy (y up): the largest dx inside, or -1 when the row misses it.
  Int HalfWidth(Int dy) const;
  // Where the sector crosses row dy (y up), as column offsets from the centre, unbounded by the
  // ellipse.
  RowRanges SectorRow(Int dy) const;
  // Whether the slice fills the pixel (x, y) (screen coordinates, y down).
  bool Fills(Int x, Int y) const;

 private:
  struct Sector {
    enum class Kind { Empty, Full, Partial };
    Kind kind = Kind::Empty;
    Vec from;
    Vec to;
    // 0 for directions in [0, 180) degrees counter-clockwise from `from`, 1 for [180, 360).
    int HalfOf(Vec v) const;
    bool Contains(Vec v) const;
  };
  Sector sector_;
};

}  // namespace graphics
