// Raster operations of the in-memory screen: lines, rectangles, flood fill, sectors, text and
// clipping. Pictures are written one string per row, one hex digit per pixel (its colour).
#include "graphics/screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace graphics;
using H = display::HorizontalJustify;
using V = display::VerticalJustify;

namespace {

using graphics::Screen;

Screen FromPicture(const std::vector<std::string>& rows) {
  Screen screen(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      const char c = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      screen.Set(x, y, static_cast<std::uint8_t>(std::stoi(std::string(1, c), nullptr, 16)));
    }
  }
  return screen;
}

std::vector<std::string> Picture(const Screen& screen) {
  std::vector<std::string> rows;
  for (int y = 0; y < screen.height; ++y) {
    std::string row;
    for (int x = 0; x < screen.width; ++x) row += "0123456789ABCDEF"[screen.At(x, y)];
    rows.push_back(row);
  }
  return rows;
}

// The smallest box holding every pixel of the colour: {left, top, right, bottom}.
struct Box {
  long left = LONG_MAX, top = LONG_MAX, right = LONG_MIN, bottom = LONG_MIN;
  friend bool operator==(const Box&, const Box&) = default;
};
Box BoxOf(const Screen& screen, std::uint8_t color) {
  Box box;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      if (screen.At(x, y) != color) continue;
      box.left = std::min<long>(box.left, x), box.right = std::max<long>(box.right, x);
      box.top = std::min<long>(box.top, y), box.bottom = std::max<long>(box.bottom, y);
    }
  }
  return box;
}

// ---------------------------------------------------------------------------------------------
// Lines and rectangles

TEST(DrawLine, IncludesBothEndsAndStepsLikeBresenham) {
  struct Case {
    long x1, y1, x2, y2;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {0, 0, 6, 2, {"1100000", "0011100", "0000011"}},
      {6, 2, 0, 0, {"1100000", "0011100", "0000011"}},
      {0, 0, 2, 4, {"100", "010", "010", "001", "001"}},  // a half step rounds away from the start
      {3, 1, 3, 1, {"0000", "0001"}},
  };
  for (const Case& c : cases) {
    Screen screen(static_cast<int>(c.expected[0].size()), static_cast<int>(c.expected.size()));
    graphics::DrawLine(screen, c.x1, c.y1, c.x2, c.y2, 1);
    EXPECT_EQ(Picture(screen), c.expected) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
  }
}

TEST(DrawRectangle, DrawsTheOneWideFrameFromEitherCornerOrder) {
  const std::vector<std::string> expected = {
      "00000000", "02222220", "02000020", "02000020", "02222220", "00000000",
  };
  for (const auto& [x1, y1, x2, y2] :
       {std::array<long, 4>{1, 1, 6, 4}, {6, 4, 1, 1}, {6, 1, 1, 4}}) {
    Screen screen(8, 6);
    graphics::DrawRectangle(screen, x1, y1, x2, y2, 2);
    EXPECT_EQ(Picture(screen), expected) << x1 << "," << y1 << "," << x2 << "," << y2;
  }
}

TEST(DrawRectangle, FramesTheWholeScreenOnItsOutermostPixels) {
  Screen screen(640, 480);
  graphics::DrawRectangle(screen, 0, 0, 639, 479, 2);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const bool edge = x == 0 || y == 0 || x == 639 || y == 479;
      ASSERT_EQ(screen.At(x, y), edge ? 2 : 0) << x << "," << y;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Flood fill

TEST(FloodFill, FillsTheBoundedAreaAndNothingBeyond) {
  struct Case {
    const char* what;
    long x, y;
    std::uint8_t border, fill;
    std::vector<std::string> before, after;
  };
  const Case cases[] = {
      {"closed frame, other colours inside are painted over",
       2,
       2,
       2,
       7,
       {"0000000", "0222220", "0205020", "0200320", "0222220", "0000000"},
       {"0000000", "0222220", "0277720", "0277720", "0222220", "0000000"}},
      {"a gap in the frame leaks to the outside",
       2,
       2,
       2,
       7,
       {"0000000", "0222220", "0200020", "0200000", "0222220", "0000000"},
       {"7777777", "7222227", "7277727", "7277777", "7222227", "7777777"}},
      {"a diagonal step is no gap (4-connected)",
       1,
       1,
       2,
       7,
       {"00200", "00200", "22000", "00000"},
       {"77200", "77200", "22000", "00000"}},
      {"seed on the border does nothing",
       1,
       1,
       2,
       7,
       {"00000", "02220", "02020", "02220"},
       {"00000", "02220", "02020", "02220"}},
      {"fill colour already inside does not loop",
       2,
       2,
       2,
       0,
       {"22222", "20102", "20002", "22222"},
       {"22222", "20002", "20002", "22222"}},
      {"no border at all: the whole screen",
       0,
       0,
       2,
       5,
       {"000", "010", "000"},
       {"555", "555", "555"}},
      {"seed outside the screen does nothing", -1, 1, 2, 7, {"000", "000"}, {"000", "000"}},
      {"seed beyond the right edge does nothing", 3, 0, 2, 7, {"000", "000"}, {"000", "000"}},
  };
  for (const Case& c : cases) {
    Screen screen = FromPicture(c.before);
    graphics::FloodFill(screen, c.x, c.y, c.border, c.fill);
    EXPECT_EQ(Picture(screen), c.after) << c.what;
  }
}

TEST(FloodFill, FillsInsideTheScreenFrameLikeTheChartBackground) {
  Screen screen(640, 350);
  graphics::DrawRectangle(screen, 0, 0, 639, 349, 2);
  graphics::FloodFill(screen, 1, 1, 2, 7);
  for (int y = 0; y < 350; ++y) {
    for (int x = 0; x < 640; ++x) {
      const bool edge = x == 0 || y == 0 || x == 639 || y == 349;
      ASSERT_EQ(screen.At(x, y), edge ? 2 : 7) << x << "," << y;
    }
  }
}

TEST(FloodFill, FollowsAWindingCorridorWithoutRecursionLimits) {
  // A serpentine maze: one corridor through every row, 2 * 240 turns.
  Screen screen(101, 481);
  for (int y = 1; y < 481; y += 2) {
    const long gap = (y / 2) % 2 == 0 ? 99 : 1;
    for (int x = 0; x < 101; ++x) {
      if (x != gap) screen.Set(x, y, 2);
    }
  }
  graphics::FloodFill(screen, 0, 0, 2, 9);
  for (int y = 0; y < 481; ++y) {
    for (int x = 0; x < 101; ++x) {
      ASSERT_NE(screen.At(x, y), 0) << x << "," << y;
    }
  }
}

// The fill by its definition: every pixel 4-connected to the seed through pixels that are not of
// the border colour, found one pixel at a time.
void ReferenceFill(Screen& screen, long x, long y, std::uint8_t border, std::uint8_t fill) {
  if (!screen.Contains(x, y) || screen.At(static_cast<int>(x), static_cast<int>(y)) == border)
    return;
  std::vector<bool> reached(screen.pixels.size());
  std::vector<std::pair<long, long>> todo = {{x, y}};
  reached[static_cast<std::size_t>(y * screen.width + x)] = true;
  while (!todo.empty()) {
    const auto [px, py] = todo.back();
    todo.pop_back();
    screen.Set(px, py, fill);
    for (const auto& [nx, ny] : {std::pair{px - 1, py}, std::pair{px + 1, py},
                                 std::pair{px, py - 1}, std::pair{px, py + 1}}) {
      if (!screen.Contains(nx, ny)) continue;
      const std::size_t i = static_cast<std::size_t>(ny * screen.width + nx);
      if (reached[i] || screen.pixels[i] == border) continue;
      reached[i] = true;
      todo.emplace_back(nx, ny);
    }
  }
}

TEST(FloodFill, FillsWhatTheOnePixelAtATimeFillFillsOnRandomScreens) {
  // Few colours, so that areas wind and the fill colour is often already inside (or is the border
  // colour); seeds on the border and off the screen too; some texts drawn first, whose glyph
  // pixels the fill must forget.
  std::mt19937 random(7);
  const auto pick = [&random](int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(random);
  };
  for (int round = 0; round < 3000; ++round) {
    Screen screen(pick(1, 14), pick(1, 11), static_cast<std::uint8_t>(pick(0, 3)));
    for (int y = 0; y < screen.height; ++y) {
      for (int x = 0; x < screen.width; ++x) {
        if (pick(0, 2) == 0) screen.Set(x, y, static_cast<std::uint8_t>(pick(0, 3)));
      }
    }
    if (pick(0, 3) == 0)
      graphics::DrawText(screen, pick(-4, 8), pick(-4, 8), "Wi", 3, H::Left, V::Top);
    const long x = pick(-1, screen.width), y = pick(-1, screen.height);
    const std::uint8_t border = static_cast<std::uint8_t>(pick(0, 3));
    const std::uint8_t fill = static_cast<std::uint8_t>(pick(0, 3));
    const Screen before = screen;
    Screen expected = screen;
    ReferenceFill(expected, x, y, border, fill);
    graphics::FloodFill(screen, x, y, border, fill);
    ASSERT_EQ(Picture(screen), Picture(expected))
        << "round " << round << ": seed " << x << "," << y << " border " << int{border} << " fill "
        << int{fill} << ", before: " << testing::PrintToString(Picture(before));
    ASSERT_EQ(screen.beneath, expected.beneath) << "round " << round;
    ASSERT_EQ(screen.counts, expected.counts) << "round " << round;
  }
}

// ---------------------------------------------------------------------------------------------
// Sectors

constexpr std::uint8_t Fill = 4;
constexpr std::uint8_t Outline = 15;

// A pixel at polar coordinates around the centre (degrees counter-clockwise from 3 o'clock).
struct Polar {
  long x, y;
};
Polar At(long cx, long cy, double degrees, double distance) {
  const double r = degrees * 3.14159265358979323846 / 180.0;
  return {cx + std::lround(distance * std::cos(r)), cy - std::lround(distance * std::sin(r))};
}

TEST(DrawPieSlice, ColorsPixelsOnBothSidesOfEachRadius) {
  struct Case {
    long start, end;
    double degrees, distance;  // the sample pixel
    std::uint8_t expected;     // 0: untouched
  };
  const Case cases[] = {
      // 0..90: inside, beyond the arc, on both sides of each radius.
      {0, 90, 45, 20, Fill},
      {0, 90, 45, 47, 0},
      {0, 90, 4, 30, Fill},
      {0, 90, -4, 30, 0},
      {0, 90, 0, 30, Outline},  // on the radius at 0
      {0, 90, 0, 45, Outline},  // where the radius meets the arc
      {0, 90, 86, 30, Fill},
      {0, 90, 94, 30, 0},
      {0, 90, 90, 30, Outline},  // on the radius at 90
      {0, 90, 225, 20, 0},
      {0, 90, 0, 0, Outline},  // the centre
      // A slice that starts and ends off the axes, as the chart's second slice does.
      {54, 163, 57, 30, Fill},
      {54, 163, 51, 30, 0},
      {54, 163, 160, 30, Fill},
      {54, 163, 166, 30, 0},
      {54, 163, 290, 20, 0},
      // More than a half turn.
      {163, 360, 270, 30, Fill},
      {163, 360, 166, 30, Fill},
      {163, 360, 160, 30, 0},
      {163, 360, 357, 30, Fill},
      {163, 360, 3, 30, 0},
      {163, 360, 90, 30, 0},
      // An end below the start wraps through 0.
      {300, 60, 0, 30, Fill},
      {300, 60, 330, 30, Fill},
      {300, 60, 180, 30, 0},
      {300, 60, 90, 30, 0},
  };
  for (const Case& c : cases) {
    Screen screen(101, 101);
    graphics::DrawPieSlice(screen, 50, 50, c.start, c.end, 45, 45, Fill, Outline);
    const Polar p = At(50, 50, c.degrees, c.distance);
    EXPECT_EQ(screen.At(static_cast<int>(p.x), static_cast<int>(p.y)), c.expected)
        << c.start << ".." << c.end << " at " << c.degrees << " deg, distance " << c.distance;
  }
}

TEST(DrawPieSlice, OutlinesItsArcAndFillsItsInside) {
  // Every pixel clearly inside the sector's angle (at least 1.6 pixels from both radii) is on the
  // arc when it lies on the disc's edge, and filled otherwise; every pixel clearly outside the
  // angle, or beyond the disc, is untouched.
  struct Case {
    long start, end, xRadius, yRadius;
  };
  const Case cases[] = {
      {54, 163, 45, 45}, {163, 360, 45, 45}, {300, 60, 45, 30}, {0, 90, 30, 45}, {10, 350, 40, 40}};
  constexpr double Degree = 3.14159265358979323846 / 180.0;
  for (const Case& c : cases) {
    Screen screen(101, 101);
    graphics::DrawPieSlice(screen, 50, 50, c.start, c.end, c.xRadius, c.yRadius, Fill, Outline);
    const auto direction = [&](long degrees) {
      return std::atan2(
                 static_cast<double>(c.yRadius) * std::sin(static_cast<double>(degrees) * Degree),
                 static_cast<double>(c.xRadius) * std::cos(static_cast<double>(degrees) * Degree)) /
             Degree;
    };
    const double from = direction(c.start);
    const double span = std::fmod(direction(c.end) - from + 720.0, 360.0);
    const auto inDisc = [&](long x, long y) {
      return graphics::PieSliceFills(50, 50, 0, 360, c.xRadius, c.yRadius, x, y);
    };
    int checked = 0;
    for (long y = 0; y < 101; ++y) {
      for (long x = 0; x < 101; ++x) {
        const double dx = static_cast<double>(x - 50);
        const double dy = static_cast<double>(50 - y);
        const double distance = std::hypot(dx, dy);
        const std::uint8_t got = screen.At(static_cast<int>(x), static_cast<int>(y));
        if (!inDisc(x, y)) {
          if (distance > static_cast<double>(std::max(c.xRadius, c.yRadius)) + 1.5) {
            ASSERT_EQ(got, 0) << x << "," << y;
          }
          continue;
        }
        if (distance < 4) continue;
        const double margin = std::asin(std::min(1.0, 1.6 / distance)) / Degree;
        const double relative = std::fmod(std::atan2(dy, dx) / Degree - from + 720.0, 360.0);
        const bool edge =
            !inDisc(x - 1, y) || !inDisc(x + 1, y) || !inDisc(x, y - 1) || !inDisc(x, y + 1);
        if (relative >= margin && relative <= span - margin) {
          ASSERT_EQ(got, edge ? Outline : Fill)
              << c.start << ".." << c.end << " at " << x << "," << y;
          ++checked;
        } else if (relative >= span + margin && relative <= 360.0 - margin) {
          ASSERT_EQ(got, 0) << c.start << ".." << c.end << " at " << x << "," << y;
          ++checked;
        }
      }
    }
    EXPECT_GT(checked, 2000) << c.start << ".." << c.end;
  }
}

TEST(DrawPieSlice, AdjacentSlicesTileTheDisc) {
  struct Case {
    long xRadius, yRadius;
    std::vector<long> bounds;  // slice i runs from bounds[i] to bounds[i + 1]
  };
  const Case cases[] = {
      {100, 100, {0, 54, 163, 360}},
      {100, 72, {0, 54, 163, 360}},
      {100, 100, {0, 1, 1, 2, 90, 180, 181, 359, 360}},
      {7, 5, {0, 1, 2, 45, 200, 358, 359, 360}},
      {3, 3, {0, 1, 1, 90, 359, 360}},
      {60, 60, {90, 135, 400, 450}},
  };
  for (const Case& c : cases) {
    const long cx = 110;
    const long cy = 110;
    long disc = 0;
    for (long y = cy - c.yRadius - 1; y <= cy + c.yRadius + 1; ++y) {
      for (long x = cx - c.xRadius - 1; x <= cx + c.xRadius + 1; ++x) {
        if (!graphics::PieSliceFills(cx, cy, 0, 360, c.xRadius, c.yRadius, x, y)) continue;
        ++disc;
        bool covered = false;
        for (std::size_t i = 0; i + 1 < c.bounds.size() && !covered; ++i) {
          covered = graphics::PieSliceFills(cx, cy, c.bounds[i], c.bounds[i + 1], c.xRadius,
                                            c.yRadius, x, y);
        }
        ASSERT_TRUE(covered) << "pixel " << x << "," << y << " radii " << c.xRadius << ","
                             << c.yRadius << " first bound " << c.bounds[1];
      }
    }
    EXPECT_GT(disc, 0);
  }

  // Drawn one after the other as the chart does, no pixel of the disc keeps the background.
  Screen screen(221, 221, 7);
  const long bounds[] = {0, 54, 163, 360};
  for (int i = 0; i < 3; ++i) {
    graphics::DrawPieSlice(screen, 110, 110, bounds[i], bounds[i + 1], 100, 100,
                           static_cast<std::uint8_t>(i + 1), i == 0 ? 1 : 15);
  }
  for (int y = 0; y < 221; ++y) {
    for (int x = 0; x < 221; ++x) {
      if (graphics::PieSliceFills(110, 110, 0, 360, 100, 100, x, y)) {
        ASSERT_NE(screen.At(x, y), 7) << x << "," << y;
      }
    }
  }
}

TEST(DrawPieSlice, BothRadiiBelongToTheFill) {
  // Pixels exactly on a boundary ray (the ray to the rounded arc end point) are filled by the
  // sectors on both sides of it. At 54 degrees on radius 100 the arc end point is (59, 81).
  struct Case {
    long start, end, dx, dy;  // dy upwards
  };
  const Case cases[] = {
      {0, 54, 50, 0},   {0, 54, 59, 81},   {54, 163, 59, 81},  {54, 163, 0, 100},  {0, 90, 0, 40},
      {90, 180, 0, 40}, {90, 180, -40, 0}, {270, 360, 0, -40}, {270, 360, 100, 0}, {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const bool fills =
        graphics::PieSliceFills(150, 150, c.start, c.end, 100, 100, 150 + c.dx, 150 - c.dy);
    EXPECT_EQ(fills, c.start != c.end) << c.start << ".." << c.end << " at " << c.dx << "," << c.dy;
  }
}

TEST(DrawPieSlice, DegenerateEllipseFollowsTheSweepInWholeDegrees) {
  // With a horizontal radius of 0 the arc end points round onto the vertical axis; the sweep in
  // whole degrees still decides: 170..190 (20 degrees round 9 o'clock) keeps the top and the bottom
  // clear, 80..10 (290 degrees, all of the axis) covers them. Every pixel of such an ellipse is on
  // its edge, so what is covered shows in the outline colour.
  Screen narrow(11, 11);
  graphics::DrawPieSlice(narrow, 5, 5, 170, 190, 0, 5, Fill, Outline);
  EXPECT_EQ(narrow.At(5, 1), 0);
  EXPECT_EQ(narrow.At(5, 9), 0);
  Screen wide(11, 11);
  graphics::DrawPieSlice(wide, 5, 5, 80, 10, 0, 5, Fill, Outline);
  EXPECT_EQ(wide.At(5, 1), Outline);
  EXPECT_EQ(wide.At(5, 9), Outline);
}

TEST(DrawPieSlice, FullTurnIsTheWholeDiscWithItsArcAndNoRadius) {
  for (const auto& [start, end] : {std::pair<long, long>{0, 360}, {-90, 270}, {10, 1000}}) {
    Screen screen(31, 31);
    graphics::DrawPieSlice(screen, 15, 15, start, end, 10, 10, Fill, Outline);
    EXPECT_EQ(screen.At(15, 15), Fill);
    for (int x = 16; x < 25; ++x) EXPECT_EQ(screen.At(x, 15), Fill) << "no radius at 0: " << x;
    EXPECT_EQ(screen.At(25, 15), Outline);
    EXPECT_EQ(screen.At(5, 15), Outline);
    EXPECT_EQ(screen.At(15, 5), Outline);
    EXPECT_EQ(screen.At(15, 25), Outline);
    EXPECT_EQ(screen.At(26, 15), 0);
    EXPECT_EQ(screen.At(15, 4), 0);
    // Symmetric: left-right and top-bottom mirror images.
    for (int y = 0; y < 31; ++y) {
      for (int x = 0; x < 31; ++x) {
        ASSERT_EQ(screen.At(x, y), screen.At(30 - x, y)) << x << "," << y;
        ASSERT_EQ(screen.At(x, y), screen.At(x, 30 - y)) << x << "," << y;
      }
    }
  }
}

TEST(DrawPieSlice, ZeroDegreesDrawsOnlyItsRadius) {
  for (const long angle : {0L, 35L, 200L, -45L}) {
    Screen slice(41, 41);
    graphics::DrawPieSlice(slice, 20, 20, angle, angle, 15, 15, Fill, Outline);
    const Polar end = At(20, 20, static_cast<double>(angle), 15);
    Screen line(41, 41);
    graphics::DrawLine(line, 20, 20, end.x, end.y, Outline);
    EXPECT_EQ(Picture(slice), Picture(line)) << angle;
  }
}

TEST(DrawPieSlice, AnglesAreTakenModuloAFullTurn) {
  Screen reference(61, 61);
  graphics::DrawPieSlice(reference, 30, 30, 300, 60, 25, 20, Fill, Outline);
  for (const auto& [start, end] :
       {std::pair<long, long>{-60, 60}, {660, 420}, {-420, -300}, {300, 420}}) {
    Screen screen(61, 61);
    graphics::DrawPieSlice(screen, 30, 30, start, end, 25, 20, Fill, Outline);
    EXPECT_EQ(Picture(screen), Picture(reference)) << start << ".." << end;
  }
}

TEST(DrawPieSlice, VerticalRadiusMayDifferFromHorizontal) {
  Screen screen(61, 41);
  graphics::DrawPieSlice(screen, 30, 20, 0, 360, 25, 12, Fill, Outline);
  EXPECT_EQ(BoxOf(screen, Outline), (Box{5, 8, 55, 32}));
  EXPECT_EQ(screen.At(30, 9), Fill);
  EXPECT_EQ(screen.At(54, 20), Fill);
  EXPECT_EQ(screen.At(30, 7), 0);
  EXPECT_EQ(screen.At(56, 20), 0);
  // The radius at 90 reaches the top of the shorter vertical radius.
  Screen quarter(61, 41);
  graphics::DrawPieSlice(quarter, 30, 20, 0, 90, 25, 12, Fill, Outline);
  for (int y = 8; y <= 20; ++y) EXPECT_EQ(quarter.At(30, y), Outline) << y;
  for (int x = 30; x <= 55; ++x) EXPECT_EQ(quarter.At(x, 20), Outline) << x;
  EXPECT_EQ(quarter.At(40, 15), Fill);
}

// DrawPieSlice by its definition, pixel by pixel: the fill where PieSliceFills says so; over it the
// arc, the ellipse's pixels with a 4-neighbour outside the ellipse that PieSliceFills covers; then
// the radius lines to the rounded arc end points, as DrawLine draws them.
Screen ReferencePieSlice(Screen screen, long cx, long cy, long start, long end, long xRadius,
                         long yRadius, std::uint8_t fill, std::uint8_t outline) {
  const auto inEllipse = [&](long x, long y) {
    return graphics::PieSliceFills(cx, cy, 0, 360, xRadius, yRadius, x, y);
  };
  const auto inSector = [&](long x, long y) {
    return graphics::PieSliceFills(cx, cy, start, end, xRadius, yRadius, x, y);
  };
  for (long y = 0; y < screen.height; ++y) {
    for (long x = 0; x < screen.width; ++x) {
      if (inSector(x, y)) screen.Set(x, y, fill);
    }
  }
  for (long y = 0; y < screen.height; ++y) {
    for (long x = 0; x < screen.width; ++x) {
      const bool edge = !inEllipse(x - 1, y) || !inEllipse(x + 1, y) || !inEllipse(x, y - 1) ||
                        !inEllipse(x, y + 1);
      if (edge && inSector(x, y)) screen.Set(x, y, outline);
    }
  }
  const auto endPoint = [&](long degrees) {
    const long d = (degrees % 360 + 360) % 360;
    const double r = static_cast<double>(d) * std::numbers::pi / 180.0;
    const double c = d == 90 || d == 270 ? 0.0 : d == 180 ? -1.0 : d == 0 ? 1.0 : std::cos(r);
    const double s = d == 0 || d == 180 ? 0.0 : d == 270 ? -1.0 : d == 90 ? 1.0 : std::sin(r);
    return Polar{cx + std::lround(static_cast<double>(xRadius) * c),
                 cy - std::lround(static_cast<double>(yRadius) * s)};
  };
  if (end - start < 360) {
    const Polar from = endPoint(start);
    graphics::DrawLine(screen, cx, cy, from.x, from.y, outline);
    if ((end % 360 - start % 360 + 720) % 360 != 0) {
      const Polar to = endPoint(end);
      graphics::DrawLine(screen, cx, cy, to.x, to.y, outline);
    }
  }
  return screen;
}

TEST(DrawPieSlice, PaintsWhatThePixelByPixelRuleGives) {
  // Every pair of angles (none, a degree, thin, a quarter and a half turn and either side of them,
  // almost and more than a full turn, ends below the start) with each ellipse: a point, tiny ones,
  // round and flat, huge ones whose arc is off the screen; centres inside, near, beyond each edge
  // and far away. The screen is striped, so that the painted runs cross several colours.
  const std::pair<long, long> angles[] = {
      {0, 0},    {35, 35},   {0, 1},    {359, 360}, {10, 40},  {0, 90},    {45, 134},
      {30, 179}, {0, 180},   {10, 191}, {90, 269},  {0, 270},  {100, 371}, {5, 364},
      {0, 360},  {-90, 270}, {300, 60}, {350, 10},  {270, 90}, {179, 181}, {200, -100},
      {-45, 45}, {163, 360}, {54, 163}, {720, 725}, {1, 1000}, {181, 180}, {91, 90},
  };
  struct Ellipse {
    long xRadius, yRadius;
  };
  const Ellipse ellipses[] = {{0, 0},  {1, 1},         {2, 1},        {0, 6},
                              {5, 0},  {3, 5},         {17, 17},      {23, 9},
                              {8, 26}, {65535, 65535}, {1000000, 40}, {900, 901}};
  const std::pair<long, long> centres[] = {{20, 15}, {0, 0},   {39, 29},        {-6, 15},
                                           {45, 20}, {20, -9}, {-40000, 30000}, {20, 65535}};
  int painted = 0;
  for (const auto& [start, end] : angles) {
    for (const Ellipse& e : ellipses) {
      for (const auto& [cx, cy] : centres) {
        Screen screen(40, 30, 7);
        for (int y = 0; y < 30; ++y) {
          for (int x = (y % 7) * 3; x < 40; x += 9) screen.Set(x, y, 1);
        }
        const Screen expected =
            ReferencePieSlice(screen, cx, cy, start, end, e.xRadius, e.yRadius, Fill, Outline);
        graphics::DrawPieSlice(screen, cx, cy, start, end, e.xRadius, e.yRadius, Fill, Outline);
        ASSERT_EQ(Picture(screen), Picture(expected))
            << start << ".." << end << " radii " << e.xRadius << "," << e.yRadius << " centre "
            << cx << "," << cy;
        ASSERT_EQ(screen.counts, expected.counts);
        painted += Picture(screen) != Picture(Screen(40, 30, 7));
      }
    }
  }
  EXPECT_GT(painted, 1000);
}

// ---------------------------------------------------------------------------------------------
// Text

TEST(DrawText, PlacesTheTextByEachJustification) {
  // "HH": each H has ink in glyph columns 0 and 5 and rows 0..6, so the ink runs from the first
  // column of the text to 2 pixels before its last column, and over its top 7 rows.
  struct Case {
    H horizontal;
    V vertical;
    Box ink;
  };
  const long x = 40;
  const long y = 20;
  const Case cases[] = {
      {H::Left, V::Top, {40, 20, 53, 26}},     // columns x .. x+15, rows y .. y+7
      {H::Center, V::Top, {32, 20, 45, 26}},   // columns x-8 .. x+7
      {H::Right, V::Top, {25, 20, 38, 26}},    // columns x-15 .. x
      {H::Left, V::Bottom, {40, 13, 53, 19}},  // rows y-7 .. y
      {H::Left, V::Center, {40, 16, 53, 22}},  // rows y-4 .. y+3
      {H::Right, V::Bottom, {25, 13, 38, 19}}, {H::Center, V::Center, {32, 16, 45, 22}},
  };
  for (const Case& c : cases) {
    Screen screen(80, 40, 7);
    graphics::DrawText(screen, x, y, "HH", 1, c.horizontal, c.vertical);
    EXPECT_EQ(BoxOf(screen, 1), c.ink)
        << static_cast<int>(c.horizontal) << "," << static_cast<int>(c.vertical);
  }
  // Centring an odd number of characters: 3 characters are 24 columns, x-12 .. x+11.
  Screen screen(80, 40);
  graphics::DrawText(screen, x, y, "HHH", 1, H::Center, V::Top);
  EXPECT_EQ(BoxOf(screen, 1).left, x - 12);
  EXPECT_EQ(BoxOf(screen, 1).right, x + 11 - 2);
}

TEST(DrawText, TitleCoversItsBoxAndSetsOnlyGlyphPixels) {
  Screen screen(320, 40, 7);
  graphics::DrawText(screen, 10, 10, "Bagasi boyinsha diagramma kuru", 1, H::Left, V::Top);
  const Box ink = BoxOf(screen, 1);
  EXPECT_EQ(ink.left, 10);  // B has ink in its first column
  EXPECT_EQ(ink.top, 10);
  EXPECT_LE(ink.right, 249);
  EXPECT_LE(ink.bottom, 17);
  EXPECT_GE(ink.right, 240);
  long blue = 0;
  for (int yy = 0; yy < 40; ++yy) {
    for (int xx = 0; xx < 320; ++xx) {
      ASSERT_TRUE(screen.At(xx, yy) == 7 || screen.At(xx, yy) == 1) << xx << "," << yy;
      blue += screen.At(xx, yy) == 1;
    }
  }
  EXPECT_GT(blue, 100);
  EXPECT_LT(blue, 240 * 8 / 2);  // the grey between the glyphs stays grey
  EXPECT_EQ(graphics::TextWidth("Bagasi boyinsha diagramma kuru"), 240);
}

TEST(DrawText, RecordsEachTextAndTheColorUnderItsGlyphPixels) {
  Screen screen(64, 32, 7);
  graphics::DrawRectangle(screen, 0, 0, 63, 31, 2);
  graphics::DrawText(screen, 60, 20, "Ab", 15, H::Right, V::Bottom);
  graphics::DrawText(screen, 0, 0, "\xD0\x9C", 1, H::Left, V::Top);  // over the frame's corner
  EXPECT_THAT(screen.texts,
              testing::ElementsAre(display::TextRun{60, 20, H::Right, V::Bottom, 15, "Ab", {}},
                                   display::TextRun{0, 0, H::Left, V::Top, 1, "\xD0\x9C", {}}));
  ASSERT_EQ(screen.beneath.size(), screen.pixels.size());
  long glyphs = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      const std::uint8_t under = screen.beneath[static_cast<std::size_t>(y * 64 + x)];
      if (under == display::NoGlyph) continue;
      ++glyphs;
      const bool frame = x == 0 || y == 0;
      EXPECT_EQ(under, display::GlyphOver | (frame ? 2 : 7)) << x << "," << y;
      EXPECT_EQ(screen.At(x, y), x >= 45 ? 15 : 1) << x << "," << y;
    }
  }
  EXPECT_GT(glyphs, 20);
  // Drawn over by anything else, a pixel is no glyph pixel any more.
  graphics::DrawRectangle(screen, 0, 0, 63, 31, 4);
  graphics::FloodFill(screen, 1, 1, 4, 3);
  EXPECT_TRUE(std::all_of(screen.beneath.begin(), screen.beneath.end(),
                          [](std::uint8_t under) { return under == display::NoGlyph; }));
}

TEST(DrawText, WidthCountsCharactersNotBytes) {
  struct Case {
    const char* text;
    long width;
  };
  const Case cases[] = {
      {"", 0},
      {"Alma", 32},
      {"\xC3\x84\xC5\x9E", 16},  // two 2-byte letters
      {"\xE2\x82\xAC", 8},       // one 3-byte character
      {"a\xFF"
       "b",
       24},                 // an invalid byte counts once
      {"\xC3", 8},          // a sequence cut short
      {"\xC0\x80", 16},     // an overlong form: two invalid bytes
      {"e\xCC\x81te", 24},  // a letter and its combining mark: one composed letter
  };
  for (const Case& c : cases) EXPECT_EQ(graphics::TextWidth(c.text), c.width) << c.text;
}

// A letter typed as a base and a combining mark is drawn as the font's composed letter, pixel for
// pixel, in either justification; the text is recorded as typed. A mark with no composed letter
// stays a character of its own, drawn as the box for what the font lacks.
TEST(DrawText, ABaseAndItsMarkAreDrawnAsTheComposedLetter) {
  for (const H horizontal : {H::Left, H::Right}) {
    Screen typed(64, 16, 7), composed(64, 16, 7);
    graphics::DrawText(typed, 32, 12, "e\xCC\x81te", 15, horizontal, V::Bottom);
    graphics::DrawText(composed, 32, 12, "\xC3\xA9te", 15, horizontal, V::Bottom);
    EXPECT_EQ(Picture(typed), Picture(composed));
    ASSERT_EQ(typed.texts.size(), 1u);
    EXPECT_EQ(typed.texts[0].text, "e\xCC\x81te");
    EXPECT_EQ(typed.texts[0].glyphs, composed.texts[0].glyphs);
  }
  Screen mark(32, 8, 0), box(32, 8, 0);
  graphics::DrawText(mark, 0, 0, "q\xCC\x81", 15, H::Left, V::Top);
  graphics::DrawText(box, 0, 0, "q\xEE\x80\x80", 15, H::Left, V::Top);  // U+E000: not in the font
  EXPECT_EQ(Picture(mark), Picture(box));
}

// ---------------------------------------------------------------------------------------------
// Colour counts

TEST(ScreenCounts, MatchARecountAfterEveryOperation) {
  std::mt19937 random(11);
  const auto pick = [&random](long from, long to) {
    return std::uniform_int_distribution<long>(from, to)(random);
  };
  const auto color = [&pick] { return static_cast<std::uint8_t>(pick(0, 20)); };  // some above 15
  Screen screen(53, 41, 7);
  for (int step = 0; step < 3000; ++step) {
    const long x = pick(-60, 110), y = pick(-50, 90), a = pick(-800, 800), b = pick(-800, 800);
    std::string what;
    switch (pick(0, 5)) {
      case 0: screen.Set(x, y, color()), what = "Set"; break;
      case 1:
        graphics::DrawLine(screen, x, y, pick(-60, 110), pick(-50, 90), color()), what = "line";
        break;
      case 2:
        graphics::DrawRectangle(screen, x, y, pick(-60, 110), pick(-50, 90), color()),
            what = "rectangle";
        break;
      case 3:
        graphics::FloodFill(screen, pick(0, 52), pick(0, 40), color(), color()), what = "fill";
        break;
      case 4:
        graphics::DrawPieSlice(screen, x, y, a, b, pick(0, 70), pick(0, 70), color(), color());
        what = "sector";
        break;
      default:
        graphics::DrawText(screen, x, y, "Alma\xFF", color(), H::Center, V::Center), what = "text";
    }
    std::array<std::size_t, 16> recount{};
    for (const std::uint8_t pixel : screen.pixels) {
      ASSERT_LT(pixel, 16) << what << " at step " << step;
      ++recount[pixel];
    }
    ASSERT_EQ(screen.counts, recount) << what << " at step " << step;
  }
}

// ---------------------------------------------------------------------------------------------
// Clipping with wild arguments

TEST(Clipping, WildArgumentsStayOnTheScreen) {
  // Every call runs on a 16x12 screen whose pixel buffer carries a guard area behind it; nothing
  // may reach the guard, and the screen may hold only the background and the drawing colour 5.
  struct Case {
    const char* what;
    std::function<void(Screen&)> draw;
    long expectedColored;  // -1: any number
  };
  const std::string longText(100000, 'W');
  const Case cases[] = {
      {"diagonal from corner to corner of the 16-bit range",
       [](Screen& s) { graphics::DrawLine(s, -32768, -32768, 65535, 65535, 5); }, 12},
      {"horizontal line across", [](Screen& s) { graphics::DrawLine(s, -32768, 3, 65535, 3, 5); },
       16},
      {"vertical line across", [](Screen& s) { graphics::DrawLine(s, 7, 65535, 7, -32768, 5); },
       12},
      {"line entirely off the screen",
       [](Screen& s) { graphics::DrawLine(s, -32768, -5, 65535, -1, 5); }, 0},
      {"extreme longs",
       [](Screen& s) { graphics::DrawLine(s, LONG_MIN, LONG_MIN, LONG_MAX, LONG_MAX, 5); }, -1},
      {"rectangle around the screen",
       [](Screen& s) { graphics::DrawRectangle(s, -32768, -32768, 65535, 65535, 5); }, 0},
      {"rectangle half off", [](Screen& s) { graphics::DrawRectangle(s, -5, -5, 5, 5, 5); }, 11},
      {"huge full disc covers everything",
       [](Screen& s) { graphics::DrawPieSlice(s, 8, 6, 0, 360, 65535, 65535, 5, 5); }, 16 * 12},
      {"huge disc centred far away",
       [](Screen& s) { graphics::DrawPieSlice(s, -32768, -32768, 0, 360, 65535, 65535, 5, 5); },
       -1},
      {"huge slice with wild angles",
       [](Screen& s) {
         graphics::DrawPieSlice(s, 65535, 65535, -32768, 32767, 65535, 65535, 5, 5);
       },
       -1},
      {"slice with 16-bit wrapped angles",
       [](Screen& s) { graphics::DrawPieSlice(s, 8, 6, 32767, -32768, 65535, 3, 5, 5); }, -1},
      {"slice of radius 0", [](Screen& s) { graphics::DrawPieSlice(s, 8, 6, 0, 90, 0, 0, 5, 5); },
       1},
      {"slice entirely off the screen",
       [](Screen& s) { graphics::DrawPieSlice(s, -100, 6, 0, 360, 50, 50, 5, 5); }, 0},
      {"negative radii", [](Screen& s) { graphics::DrawPieSlice(s, 8, 6, 0, 180, -5, -7, 5, 5); },
       -1},
      {"extreme long slice",
       [](Screen& s) {
         graphics::DrawPieSlice(s, LONG_MAX, LONG_MIN, LONG_MIN, LONG_MAX, LONG_MAX, LONG_MAX, 5,
                                5);
       },
       -1},
      {"text far off the screen",
       [](Screen& s) { graphics::DrawText(s, -32768, -32768, "Alma", 5, H::Left, V::Top); }, 0},
      {"long text running past the right edge",
       [&longText](Screen& s) { graphics::DrawText(s, 2, 2, longText, 5, H::Left, V::Top); }, -1},
      {"long text ending at the screen, right justified",
       [&longText](Screen& s) { graphics::DrawText(s, 10, 2, longText, 5, H::Right, V::Bottom); },
       -1},
      {"text below the screen",
       [](Screen& s) { graphics::DrawText(s, 0, 65535, "Alma", 5, H::Center, V::Center); }, 0},
      {"flood fill from far away", [](Screen& s) { graphics::FloodFill(s, 65535, -32768, 2, 5); },
       0},
      {"flood fill from the corner", [](Screen& s) { graphics::FloodFill(s, 15, 11, 2, 5); },
       16 * 12},
  };
  constexpr std::size_t Guard = 4096;
  for (const Case& c : cases) {
    Screen screen(16, 12, 0);
    // The pixels followed by a guard band, built whole: growing the vector by resize() draws a
    // false -Warray-bounds from GCC 12 at -O3.
    std::vector<std::uint8_t> guarded(screen.pixels.size() + Guard, 0xEE);
    std::copy(screen.pixels.begin(), screen.pixels.end(), guarded.begin());
    screen.pixels = std::move(guarded);
    c.draw(screen);
    EXPECT_TRUE(std::all_of(screen.pixels.end() - Guard, screen.pixels.end(), [](auto p) {
      return p == 0xEE;
    })) << c.what;
    long colored = 0;
    for (std::size_t i = 0; i < 16 * 12; ++i) {
      ASSERT_TRUE(screen.pixels[i] == 0 || screen.pixels[i] == 5) << c.what;
      colored += screen.pixels[i] == 5;
    }
    if (c.expectedColored >= 0) {
      EXPECT_EQ(colored, c.expectedColored) << c.what;
    }
  }
}

}  // namespace
