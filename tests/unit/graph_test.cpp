// The graphics calls: results, the state every start sets, and drawing on an off-screen screen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "display/detect.h"
#include "display/display.h"
#include "display/fit.h"
#include "display/presenter.h"
#include "graphics/driver_file.h"
#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "graphics/screen.h"
#include "term/console.h"
#include "term/terminal.h"

using namespace term;
using namespace graphics;
using namespace display;

namespace {

constexpr std::uint8_t Black = 0, Green = 2, LightGray = 7, White = 15;

struct Bounds {
  int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

// The smallest box around every pixel that is not colour 0.
Bounds DrawnBounds(const graphics::Screen& screen) {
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
  const graphics::Screen& screen = GraphScreen();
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
  const graphics::Screen& screen = GraphScreen();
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

// Graphics open on the blank screen made ahead of the start where it has the mode's size (its
// memory is not made again), and on a new one where it has another or none; either way blank and
// with the start's palette.
TEST_F(GraphTest, AScreenMadeAheadIsTakenWhereItFitsTheMode) {
  const graphics::DriverMode vga = *FindDriverMode(BuiltInDriverData(), VGA, VGAHi);
  const struct {
    const char* name;
    int width, height;  // of the screen made ahead; 0 x 0: none
    bool taken;
  } cases[] = {{"the mode's size", 640, 480, true},
               {"another mode's", 640, 350, false},
               {"none", 0, 0, false}};
  for (const auto& c : cases) {
    graphics::Screen ready = c.width > 0 ? graphics::Screen(c.width, c.height) : graphics::Screen();
    const std::uint8_t* const readyPixels = ready.pixels.data();
    ASSERT_EQ(OpenGraph(vga, DriverPalette(), std::move(ready)), grOk) << c.name;
    const graphics::Screen& screen = GraphScreen();
    EXPECT_EQ(screen.pixels.data() == readyPixels, c.taken) << c.name;
    EXPECT_EQ(screen.width, 640) << c.name;
    EXPECT_EQ(screen.height, 480) << c.name;
    EXPECT_EQ(DrawnBounds(screen), Bounds{}) << c.name;
    EXPECT_EQ(screen.counts[0], screen.pixels.size()) << c.name;
    EXPECT_TRUE(screen.palette == DriverPalette()) << c.name;
    EXPECT_EQ(GetColor(), 15) << c.name;
    CloseGraph();
  }
}

TEST_F(GraphTest, FillPatternsAndColorNumbers) {
  const struct {
    std::uint16_t pattern, color;
    std::uint8_t filled;
    std::int16_t result;
  } cases[] = {
      {SolidFill, 4, 4, grOk},
      {EmptyFill, 4, Black, grOk},  // the background colour
      {5, 4, 4, grError},           // a hatch: solid, with an error
      {SolidFill, 0x1F3, 3, grOk},  // low four bits
  };
  for (const auto& c : cases) {
    StartOffscreenGraph(VGA, VGAHi);
    SetColor(White);
    Rectangle(10, 10, 20, 20);
    SetFillStyle(SolidFill, 9);
    FloodFill(0, 0, White);  // outside the box: colour 9 everywhere around it
    SetFillStyle(c.pattern, c.color);
    EXPECT_EQ(GraphResult(), c.result) << c.pattern;
    FloodFill(15, 15, White + 16);  // border colour: low four bits too
    const graphics::Screen& screen = GraphScreen();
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

// The vertical radius is radius x A / 10000, truncated: the call draws what the raster operation
// draws with that radius, the fill style and the drawing colour (100 x 7790 / 10000 = 77.9 -> 77).
TEST_F(GraphTest, PieSliceAppliesTheAspect) {
  const struct {
    std::uint16_t aspect;
    long yRadius;
  } cases[] = {{10000, 100}, {7790, 77}, {12345, 123}};
  for (const auto& c : cases) {
    ASSERT_EQ(graphics::OpenGraph({VGA, VGAHi, 640, 480, 16, c.aspect}, graphics::DriverPalette()),
              grOk);
    SetFillStyle(SolidFill, 4);
    PieSlice(320, 240, 30, 300, 100);
    graphics::Screen expected(640, 480);
    graphics::DrawPieSlice(expected, 320, 240, 30, 300, 100, c.yRadius, 4, White);
    EXPECT_TRUE(GraphScreen().pixels == expected.pixels) << c.aspect;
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

// ---- The start on a terminal, run in a child process whose standard output is a pseudo-terminal
// (or a pipe), so that every byte the start writes is seen.

// What the child reports of its graphics start.
struct StartReport {
  std::int16_t driver = 0, mode = 0, result = 0, resultAgain = 0, afterClose = 0;
  std::string expected;  // the bytes the child expects on its output
};

struct Terminal {
  bool pseudo = true;                // false: standard output is a pipe
  const char* term = "xterm-kitty";  // nullptr: TERM unset
  unsigned short pixelHeight = 0;
};

struct Outcome {
  StartReport report;
  std::string output;
};

void WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n <= 0) _exit(90);
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Runs body in a child with the terminal as standard output and only TERM in its environment.
Outcome RunOnTerminal(const Terminal& terminal, const std::function<StartReport()>& body) {
  int outRead = -1, outWrite = -1;
  if (terminal.pseudo) {
    outRead = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(outRead, 0);
    EXPECT_EQ(grantpt(outRead), 0);
    EXPECT_EQ(unlockpt(outRead), 0);
    outWrite = open(ptsname(outRead), O_RDWR | O_NOCTTY);
    termios modes{};
    tcgetattr(outWrite, &modes);
    cfmakeraw(&modes);  // the bytes as written, no line-end translation
    tcsetattr(outWrite, TCSANOW, &modes);
    const winsize size{30, 100, 800, terminal.pixelHeight};
    ioctl(outRead, TIOCSWINSZ, &size);
  } else {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    outRead = fds[0], outWrite = fds[1];
  }
  int reportPipe[2];
  EXPECT_EQ(pipe(reportPipe), 0);

  const pid_t child = fork();
  if (child == 0) {
    close(outRead);
    close(reportPipe[0]);
    dup2(outWrite, STDOUT_FILENO);
    close(outWrite);
    clearenv();
    if (terminal.term != nullptr) setenv("TERM", terminal.term, 1);
    const StartReport r = body();
    const std::int16_t numbers[] = {r.driver, r.mode, r.result, r.resultAgain, r.afterClose};
    WriteAll(reportPipe[1], numbers, sizeof numbers);
    WriteAll(reportPipe[1], r.expected.data(), r.expected.size());
    _exit(0);
  }
  close(outWrite);
  close(reportPipe[1]);
  // Read both streams as they come, so that a full terminal buffer cannot stall the child.
  std::string streams[2];
  pollfd fds[2] = {{outRead, POLLIN, 0}, {reportPipe[0], POLLIN, 0}};
  int open = 2;
  while (open > 0 && poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        streams[i].append(buffer, static_cast<std::size_t>(n));
      } else if (!(n < 0 && errno == EINTR)) {  // end of the stream (EIO once a terminal closes)
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  Outcome outcome;
  outcome.output = streams[0];
  std::int16_t numbers[5] = {};
  if (streams[1].size() >= sizeof numbers) {
    std::memcpy(numbers, streams[1].data(), sizeof numbers);
    outcome.report = {numbers[0], numbers[1], numbers[2],
                      numbers[3], numbers[4], streams[1].substr(sizeof numbers)};
  } else {
    ADD_FAILURE() << "no report from the child";
  }
  return outcome;
}

// A folder with a driver file of the given bytes.
class DriverFolder {
 public:
  explicit DriverFolder(const std::string& bytes) {
    char name[] = "/tmp/graph_test.XXXXXX";
    path_ = mkdtemp(name);
    std::ofstream(path_ + "/" + graphics::DriverFileName, std::ios::binary) << bytes;
  }
  ~DriverFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string AsText(const graphics::DriverFileBytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Failed starts: each leaves the driver number as the result, writes nothing, and the close that
// follows only sets grNoInitGraph.
TEST(GraphStartTest, FailedStartsWriteNothing) {
  graphics::DriverData vgaOnly = graphics::BuiltInDriverData();
  vgaOnly.modeCount = 1;
  vgaOnly.modes[1] = {};
  const DriverFolder lacksEga(AsText(graphics::EncodeDriverFile(vgaOnly)));
  const DriverFolder damaged("not a driver");

  const struct {
    const char* name;
    Terminal terminal;
    std::int16_t driver, mode;
    std::string path;
    std::int16_t result;
  } cases[] = {
      {"TERM unset", {true, nullptr, 0}, Detect, 0, "", grNotDetected},
      {"TERM dumb", {true, "dumb", 0}, Detect, 0, "", grNotDetected},
      {"no terminal", {false, "xterm-kitty", 0}, Detect, 0, "", grNotDetected},
      {"no such folder", {true, "xterm-kitty", 0}, Detect, 0, "no/such/folder", grFileNotFound},
      {"damaged file", {true, "xterm-kitty", 0}, Detect, 0, damaged.Path(), grInvalidDriver},
      {"file lacks EGA", {true, "xterm-kitty", 400}, Detect, 0, lacksEga.Path(), grInvalidDriver},
      {"VGA without its mode", {true, "xterm-kitty", 0}, VGA, EGAHi, ".", grInvalidMode},
      {"unknown driver", {true, "xterm-kitty", 0}, 4, 0, ".", grInvalidDriver},
  };
  for (const auto& c : cases) {
    const Outcome outcome = RunOnTerminal(c.terminal, [&c] {
      StartReport r;
      r.driver = c.driver;
      r.mode = c.mode;
      InitGraph(r.driver, r.mode, c.path);
      r.result = GraphResult();
      r.resultAgain = GraphResult();
      BeforeTerminalIo();
      CloseGraph();
      r.afterClose = GraphResult();
      return r;
    });
    EXPECT_EQ(outcome.report.result, c.result) << c.name;
    EXPECT_EQ(outcome.report.driver, c.result) << c.name;
    EXPECT_EQ(outcome.report.mode, c.mode) << c.name;
    EXPECT_EQ(outcome.report.resultAgain, grOk) << c.name;
    EXPECT_EQ(outcome.report.afterClose, grNoInitGraph) << c.name;
    EXPECT_EQ(outcome.output, "") << c.name;
  }
}

// A start on a terminal: the mode by the window's pixel height, the switch to graphics, the screen
// shown only when it changed or the window did, and the switch back on the close.
TEST(GraphStartTest, StartShowsTheScreenAndCloseLeaves) {
  const struct {
    unsigned short pixelHeight;
    std::int16_t driver, mode;
  } cases[] = {
      // The text area's height decides: 30 rows of whole pixels (350 is 30 rows of 11, 330).
      {0, VGA, VGAHi},   {350, VGA, VGAHi}, {359, VGA, VGAHi},
      {360, EGA, EGAHi}, {479, EGA, EGAHi}, {480, VGA, VGAHi}};
  for (const auto& c : cases) {
    const Outcome outcome = RunOnTerminal({true, "xterm-kitty", c.pixelHeight}, [] {
      StartReport r;
      InitGraph(r.driver, r.mode, "");
      r.result = GraphResult();
      // A backend of the same protocol makes the frames expected (kitty's keep no state).
      const std::optional<display::DetectedDisplay> display = display::DetectDisplay();
      const std::unique_ptr<display::Backend> backend =
          display->protocol->make(display::TraitsOf(*display));
      // The presenter parks the cursor at the top-left corner after each frame.
      const auto frame = [&backend](const term::WindowSize& window) {
        return backend->Frame(GraphScreen(), graphics::DriverPalette(), window) + "\x1b[H";
      };
      term::WindowSize window = display::TextArea(term::GetWindowSize(), {});
      r.expected = display::EnterGraphicsBytes();
      BeforeTerminalIo();  // the blank screen
      r.expected += frame(window);
      BeforeTerminalIo();  // nothing new
      SetColor(2);
      Rectangle(0, 0, GetMaxX(), GetMaxY());
      BeforeTerminalIo();
      r.expected += frame(window);
      const winsize larger{40, 120, 960, 600};
      ioctl(STDOUT_FILENO, TIOCSWINSZ, &larger);
      window = display::TextArea(term::GetWindowSize(), {});
      BeforeTerminalIo();  // the same screen in the new window
      r.expected += frame(window);
      CloseGraph();
      r.afterClose = GraphResult();
      r.expected += display::LeaveGraphicsBytes(backend->Leave(), larger.ws_row);
      BeforeTerminalIo();  // the hook is gone
      return r;
    });
    EXPECT_EQ(outcome.report.result, grOk) << c.pixelHeight;
    EXPECT_EQ(outcome.report.driver, c.driver) << c.pixelHeight;
    EXPECT_EQ(outcome.report.mode, c.mode) << c.pixelHeight;
    EXPECT_EQ(outcome.report.afterClose, grOk) << c.pixelHeight;
    EXPECT_TRUE(outcome.output == outcome.report.expected)
        << c.pixelHeight << ": " << outcome.output.size() << " bytes written, "
        << outcome.report.expected.size() << " expected";
  }
}

}  // namespace
