// The graphics calls: results, the state every start sets, and drawing on an off-screen screen.
#include <gtest/gtest.h>

#include <functional>

#include "platform/graph.h"
#include "platform/graph_state.h"
#include "platform/screen.h"

namespace {

constexpr std::uint8_t Black = 0, Green = 2, LightGray = 7, White = 15;

struct Bounds {
  int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

// The smallest box around every pixel that is not colour 0.
Bounds DrawnBounds(const platform::Screen& screen) {
  Bounds b;
  for (int y = 0; y < screen.height; ++y)
    for (int x = 0; x < screen.width; ++x)
      if (screen.At(x, y) != Black) {
        b.x1 = std::min(b.x1, x), b.y1 = std::min(b.y1, y);
        b.x2 = std::max(b.x2, x), b.y2 = std::max(b.y2, y);
      }
  return b;
}

// Every test starts with graphics closed and no pending result.
class GraphTest : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    CloseGraph();
    GraphResult();
  }
};

TEST_F(GraphTest, CallsBeforeAStartDoNothingAndLeaveNoInitGraph) {
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"GetMaxX", [] { EXPECT_EQ(GetMaxX(), 0); }},
      {"GetMaxY", [] { EXPECT_EQ(GetMaxY(), 0); }},
      {"GetMaxColor", [] { EXPECT_EQ(GetMaxColor(), 0); }},
      {"SetColor", [] { SetColor(4); }},
      {"SetFillStyle", [] { SetFillStyle(SolidFill, 4); }},
      {"SetTextJustify", [] { SetTextJustify(RightText, BottomText); }},
      {"Rectangle", [] { Rectangle(0, 0, 10, 10); }},
      {"FloodFill", [] { FloodFill(1, 1, 2); }},
      {"OutTextXY", [] { OutTextXY(10, 10, "x"); }},
      {"PieSlice", [] { PieSlice(50, 50, 0, 90, 20); }},
      {"CloseGraph", [] { CloseGraph(); }},
  };
  for (const auto& [name, call] : calls) {
    call();
    EXPECT_EQ(GraphResult(), grNoInitGraph) << name;
    EXPECT_EQ(GraphResult(), grOk) << name << ": reading resets it";
    EXPECT_TRUE(GraphScreen().pixels.empty()) << name;
  }
  // A failed start leaves graphics closed, and so does everything after it.
  StartOffscreenGraph(VGA, EGAHi);
  EXPECT_EQ(GraphResult(), grInvalidMode);
  CloseGraph();
  EXPECT_EQ(GraphResult(), grNoInitGraph);
  SetColor(1);
  EXPECT_EQ(GraphResult(), grNoInitGraph);
}

struct Mode {
  std::int16_t driver, mode, maxY;
};
class GraphModeTest : public GraphTest, public testing::WithParamInterface<Mode> {};

// A start sets the same state every time, whatever the previous graphics had changed.
TEST_P(GraphModeTest, EveryStartSetsTheDefaults) {
  const Mode m = GetParam();
  StartOffscreenGraph(VGA, VGAHi);
  SetColor(3);
  SetFillStyle(EmptyFill, 4);
  SetTextJustify(RightText, BottomText);
  Rectangle(0, 0, 5, 5);

  StartOffscreenGraph(m.driver, m.mode);
  EXPECT_EQ(GraphResult(), grOk);
  EXPECT_EQ(GetMaxX(), 639);
  EXPECT_EQ(GetMaxY(), m.maxY);
  const platform::Screen& screen = GraphScreen();
  ASSERT_EQ(screen.width, 640);
  ASSERT_EQ(screen.height, m.maxY + 1);
  EXPECT_EQ(DrawnBounds(screen), Bounds{}) << "the screen is blank";

  EXPECT_EQ(GetMaxColor(), 15);
  EXPECT_EQ(GetColor(), 15);
  EXPECT_EQ(GetBkColor(), 0);
  const FillSettingsType fill = GetFillSettings();
  EXPECT_EQ(fill.pattern, SolidFill);
  EXPECT_EQ(fill.color, 15);
  const TextSettingsType text = GetTextSettings();
  EXPECT_EQ(text.font, DefaultFont);
  EXPECT_EQ(text.direction, HorizDir);
  EXPECT_EQ(text.charSize, 1);
  EXPECT_EQ(text.horiz, LeftText);
  EXPECT_EQ(text.vert, TopText);
  const LineSettingsType line = GetLineSettings();
  EXPECT_EQ(line.lineStyle, SolidLn);
  EXPECT_EQ(line.thickness, NormWidth);
  const ViewPortType view = GetViewSettings();
  EXPECT_EQ(view.x1, 0);
  EXPECT_EQ(view.y1, 0);
  EXPECT_EQ(view.x2, 639);
  EXPECT_EQ(view.y2, m.maxY);
  EXPECT_TRUE(view.clip);
  EXPECT_EQ(GetX(), 0);
  EXPECT_EQ(GetY(), 0);
  std::uint16_t xAsp = 0, yAsp = 0;
  GetAspectRatio(xAsp, yAsp);
  EXPECT_EQ(xAsp, 10000);
  EXPECT_EQ(yAsp, 10000);
  EXPECT_EQ(GraphResult(), grOk);
}

// The chart screen's first steps: a green frame on the outermost pixels, light grey inside; a
// later outline replaces the pixels under it (copy mode).
TEST_P(GraphModeTest, FrameAndFilledBackground) {
  const Mode m = GetParam();
  StartOffscreenGraph(m.driver, m.mode);
  SetColor(2);
  Rectangle(0, 0, GetMaxX(), GetMaxY());
  SetFillStyle(SolidFill, 7);
  FloodFill(1, 1, 2);
  const platform::Screen& screen = GraphScreen();
  for (int y = 0; y < screen.height; ++y)
    for (int x = 0; x < screen.width; ++x) {
      const bool edge = x == 0 || y == 0 || x == 639 || y == m.maxY;
      ASSERT_EQ(screen.At(x, y), edge ? Green : LightGray) << x << "," << y;
    }
  SetColor(13);
  Rectangle(100, 100, 120, 120);
  EXPECT_EQ(screen.At(100, 110), 13);
  EXPECT_EQ(GraphResult(), grOk);
}

INSTANTIATE_TEST_SUITE_P(Modes, GraphModeTest,
                         testing::Values(Mode{VGA, VGAHi, 479}, Mode{EGA, EGAHi, 349}),
                         [](const auto& p) { return p.param.driver == VGA ? "VGA" : "EGA"; });

TEST_F(GraphTest, FillPatternsAndColourNumbers) {
  const struct {
    std::uint16_t pattern, colour;
    std::uint8_t filled;
    std::int16_t result;
  } cases[] = {
      {SolidFill, 4, 4, grOk},
      {EmptyFill, 4, Black, grOk},     // the background colour
      {5, 4, 4, grError},              // a hatch: solid, with an error
      {SolidFill, 0x1F3, 3, grOk},     // low four bits
  };
  for (const auto& c : cases) {
    StartOffscreenGraph(VGA, VGAHi);
    SetColor(White);
    Rectangle(10, 10, 20, 20);
    SetFillStyle(SolidFill, 9);
    FloodFill(0, 0, White);  // outside the box: colour 9 everywhere around it
    SetFillStyle(c.pattern, c.colour);
    EXPECT_EQ(GraphResult(), c.result) << c.pattern;
    FloodFill(15, 15, White + 16);  // border colour: low four bits too
    const platform::Screen& screen = GraphScreen();
    EXPECT_EQ(screen.At(15, 15), c.filled) << c.pattern;
    EXPECT_EQ(screen.At(11, 19), c.filled) << c.pattern;
    EXPECT_EQ(screen.At(10, 15), White) << c.pattern;
    EXPECT_EQ(screen.At(5, 5), 9) << c.pattern;
  }
  SetColor(0x12);
  EXPECT_EQ(GetColor(), 2);
}

TEST_F(GraphTest, TextIsPlacedByTheJustification) {
  const struct {
    std::uint16_t horizontal, vertical;
    Bounds box;  // where the two glyphs "HH" at (100, 100) may lie
  } cases[] = {
      {LeftText, TopText, {100, 100, 115, 107}},
      {RightText, BottomText, {84, 93, 99, 100}},
      {CenterText, CenterText, {92, 96, 107, 103}},
  };
  for (const auto& c : cases) {
    StartOffscreenGraph(VGA, VGAHi);
    SetTextJustify(c.horizontal, c.vertical);
    ASSERT_EQ(GraphResult(), grOk);
    OutTextXY(100, 100, "HH");
    const Bounds drawn = DrawnBounds(GraphScreen());
    EXPECT_GE(drawn.x1, c.box.x1) << c.horizontal << c.vertical;
    EXPECT_GE(drawn.y1, c.box.y1) << c.horizontal << c.vertical;
    EXPECT_LE(drawn.x2, c.box.x2) << c.horizontal << c.vertical;
    EXPECT_LE(drawn.y2, c.box.y2) << c.horizontal << c.vertical;
    EXPECT_GT(drawn.x2 - drawn.x1, 8) << "both glyphs drawn";
  }
  // Values beyond 2 change nothing.
  SetTextJustify(CenterText, CenterText);
  SetTextJustify(3, TopText);
  EXPECT_EQ(GraphResult(), grError);
  SetTextJustify(LeftText, 7);
  EXPECT_EQ(GraphResult(), grError);
  EXPECT_EQ(GetTextSettings().horiz, CenterText);
  EXPECT_EQ(GetTextSettings().vert, CenterText);
}

// The vertical radius is radius x A / 10000, truncated: with square pixels the slice is round, and
// a mode with A = 7750 squeezes a radius of 100 to 77 rows.
TEST_F(GraphTest, PieSliceAppliesTheAspect) {
  const struct {
    std::uint16_t aspect;
    Bounds box;
  } cases[] = {
      {10000, {220, 140, 420, 340}},
      {7750, {220, 163, 420, 317}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(platform::OpenGraph({VGA, VGAHi, 640, 480, 16, c.aspect}, platform::DriverPalette()), grOk);
    SetFillStyle(SolidFill, 4);
    PieSlice(320, 240, 0, 360, 100);
    EXPECT_EQ(DrawnBounds(GraphScreen()), c.box) << c.aspect;
    EXPECT_EQ(GraphScreen().At(320, 240), 4);
    EXPECT_EQ(GraphScreen().At(420, 240), White) << "outline in the drawing colour";
  }
}

// Arguments anywhere in the 16-bit range only reach the screen where they fall on it.
TEST_F(GraphTest, WildArgumentsAreClipped) {
  StartOffscreenGraph(EGA, EGAHi);
  Rectangle(-32768, -32768, 32767, 32767);
  FloodFill(-32768, 32767, White);
  OutTextXY(32767, -32768, "far away");
  SetTextJustify(RightText, BottomText);
  OutTextXY(-32768, 32767, "far away");
  PieSlice(-32768, -32768, -32768, 32767, 100);
  SetColor(Green);
  PieSlice(32767, 32767, 0, 90, 100);
  EXPECT_EQ(DrawnBounds(GraphScreen()), Bounds{});

  Rectangle(-5, -5, 10, 10);  // only its right and bottom sides show
  EXPECT_EQ(DrawnBounds(GraphScreen()), (Bounds{0, 0, 10, 10}));
  EXPECT_EQ(GraphScreen().At(10, 0), Green);
  EXPECT_EQ(GraphScreen().At(0, 10), Green);
  EXPECT_EQ(GraphScreen().At(0, 0), Black);

  // A huge slice centred far outside covers the whole screen.
  SetFillStyle(SolidFill, 5);
  PieSlice(32767, 32767, 0, 360, 65535);
  EXPECT_EQ(GraphScreen().At(0, 0), 5);
  EXPECT_EQ(GraphScreen().At(639, 349), 5);
  EXPECT_EQ(GraphResult(), grOk);
}

}  // namespace
