// Detection from environments, and the bytes sent for each kind of display decoded independently:
// sixel by libsixel's sixel2png, the kitty and iTerm2 payloads by libpng's reader, character cells
// by reading their cursor moves and SGR colours.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "chart/price_chart.h"
#include "chart_fixtures.h"
#include "display/cells.h"
#include "display/detect.h"
#include "display/display.h"
#include "display/kitty.h"
#include "display/png.h"
#include "display/presenter.h"
#include "display/scale.h"
#include "display/shown.h"
#include "display/sixel.h"
#include "graphics/graph.h"
#include "graphics/screen.h"
#include "term/console.h"
#include "term/utf8.h"

using namespace term;
using namespace graphics;
using namespace display;
using H = display::HorizontalJustify;
using V = display::VerticalJustify;

namespace {

using display::Palette;
using display::Rgb;
using graphics::Screen;

const Palette Pc = {{{0x00, 0x00, 0x00},
                     {0x00, 0x00, 0xAA},
                     {0x00, 0xAA, 0x00},
                     {0x00, 0xAA, 0xAA},
                     {0xAA, 0x00, 0x00},
                     {0xAA, 0x00, 0xAA},
                     {0xAA, 0x55, 0x00},
                     {0xAA, 0xAA, 0xAA},
                     {0x55, 0x55, 0x55},
                     {0x55, 0x55, 0xFF},
                     {0x55, 0xFF, 0x55},
                     {0x55, 0xFF, 0xFF},
                     {0xFF, 0x55, 0x55},
                     {0xFF, 0x55, 0xFF},
                     {0xFF, 0xFF, 0x55},
                     {0xFF, 0xFF, 0xFF}}};

// ---- detection ----

struct EnvironmentCase {
  const char* name;
  std::vector<std::string> environment;
  const char* protocol;  // nullptr: no usable terminal
};

class DetectionTest : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(DetectionTest, RecognisesWhatTheEnvironmentAnnounces) {
  const display::Protocol* protocol =
      display::DecideForEnvironment(GetParam().environment).protocol;
  EXPECT_EQ(protocol == nullptr ? "none" : std::string(protocol->name),
            GetParam().protocol == nullptr ? "none" : GetParam().protocol);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, DetectionTest,
    testing::Values(
        EnvironmentCase{"TermUnset", {"HOME=/root"}, nullptr},
        EnvironmentCase{"TermEmpty", {"TERM="}, nullptr},
        EnvironmentCase{"Dumb", {"TERM=dumb"}, nullptr},
        EnvironmentCase{"DumbEvenInITerm", {"TERM=dumb", "TERM_PROGRAM=iTerm.app"}, nullptr},
        EnvironmentCase{"ITermProgramWithoutTerm", {"TERM_PROGRAM=iTerm.app"}, nullptr},
        EnvironmentCase{"Xterm256", {"TERM=xterm-256color"}, "cells"},
        EnvironmentCase{"Xterm", {"TERM=xterm"}, "cells"},
        EnvironmentCase{"Linux", {"TERM=linux"}, "cells"},
        EnvironmentCase{"Unknown", {"TERM=no-such-terminal"}, "cells"},
        EnvironmentCase{"Kitty", {"TERM=xterm-kitty"}, "kitty"},
        EnvironmentCase{
            "KittyWindowIdAlone", {"TERM=xterm-256color", "KITTY_WINDOW_ID=1"}, "cells"},
        EnvironmentCase{"ITerm2", {"TERM=xterm-256color", "TERM_PROGRAM=iTerm.app"}, "iterm2"},
        EnvironmentCase{
            "ITerm2ByLcTerminal", {"TERM=xterm-256color", "LC_TERMINAL=iTerm2"}, "iterm2"},
        EnvironmentCase{"Mlterm", {"TERM=mlterm"}, "sixel"},
        // Konsole from 22.04 on (chafa's database takes 22.03.70 and later) shows sixel; VTE
        // terminals (GNOME Terminal and others) are cells unless they answer the attributes query.
        EnvironmentCase{"Konsole2204", {"TERM=xterm-256color", "KONSOLE_VERSION=220400"}, "sixel"},
        EnvironmentCase{"Konsole2108", {"TERM=xterm-256color", "KONSOLE_VERSION=210800"}, "cells"},
        EnvironmentCase{"Vte", {"TERM=xterm-256color", "VTE_VERSION=7006"}, "cells"},
        EnvironmentCase{"Foot", {"TERM=foot"}, "sixel"},
        EnvironmentCase{"WezTerm", {"TERM=xterm-256color", "TERM_PROGRAM=WezTerm"}, "sixel"},
        // Inside tmux or GNU screen, whatever the environment announces: cells.
        EnvironmentCase{
            "KittyInTmux", {"TERM=xterm-kitty", "TMUX=/tmp/tmux-1000/default,1,0"}, "cells"},
        EnvironmentCase{"MltermInScreen", {"TERM=mlterm", "STY=4242.pts-1.host"}, "cells"},
        EnvironmentCase{"ITerm2InTmux", {"TERM=tmux-256color", "TERM_PROGRAM=iTerm.app"}, "cells"},
        EnvironmentCase{
            "KonsoleInScreen", {"TERM=screen-256color", "KONSOLE_VERSION=230800"}, "cells"},
        EnvironmentCase{"EmptyTmuxIsNone", {"TERM=xterm-kitty", "TMUX="}, "kitty"}),
    [](const testing::TestParamInfo<EnvironmentCase>& param) {
      return std::string(param.param.name);
    });

struct ReplyCase {
  const char* name;
  std::string bytes;
  bool complete;
  bool partial;
  bool sixel;
  std::string rest;
  int areaWidth = 0, areaHeight = 0, cellWidth = 0, cellHeight = 0;
  int limitWidth = 0, limitHeight = 0;
};

class AttributesReplyTest : public testing::TestWithParam<ReplyCase> {};

TEST_P(AttributesReplyTest, FindsTheReplyAndKeepsTypedKeys) {
  const display::AttributesScan scan = display::ScanAttributesReply(GetParam().bytes);
  EXPECT_EQ(scan.complete, GetParam().complete);
  EXPECT_EQ(scan.partial, GetParam().partial);
  EXPECT_EQ(std::count(scan.features.begin(), scan.features.end(), 4) == 1, GetParam().sixel);
  EXPECT_EQ(scan.rest, GetParam().rest);
  EXPECT_EQ(scan.areaWidth, GetParam().areaWidth);
  EXPECT_EQ(scan.areaHeight, GetParam().areaHeight);
  EXPECT_EQ(scan.cellWidth, GetParam().cellWidth);
  EXPECT_EQ(scan.cellHeight, GetParam().cellHeight);
  EXPECT_EQ(scan.sixelLimitWidth, GetParam().limitWidth);
  EXPECT_EQ(scan.sixelLimitHeight, GetParam().limitHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, AttributesReplyTest,
    testing::Values(
        ReplyCase{"XtermWithSixel", "\x1b[?63;1;2;4;6;9;15;22c", true, false, true, ""},
        ReplyCase{"NoSixel", "\x1b[?64;1;2;6;9;15;18;21;22c", true, false, false, ""},
        ReplyCase{"ClassAloneIsNoFeature", "\x1b[?4c", true, false, false, ""},
        ReplyCase{"Vt102", "\x1b[?6c", true, false, false, ""},
        ReplyCase{"KeysAroundTheReply", "ab\x1b[?62;4cz\r", true, false, true, "abz\r"},
        ReplyCase{"ArrowKeyBeforeIt", "\x1b[A\x1b[?62;4c", true, false, true, "\x1b[A"},
        ReplyCase{"CutOff", "x\x1b[?62;", false, true, false, "x"},
        ReplyCase{"OnlyKeys", "hello\x1b[B", false, false, false, "hello\x1b[B"},
        // The size reports that come before the attributes, keys among them.
        ReplyCase{"SizeReports", "\x1b[4;312;480t\x1b[6;13;6t\x1b[?62;4c", true, false, true, "",
                  480, 312, 6, 13},
        ReplyCase{"KeysBetweenReports", "a\x1b[6;20;10tb\x1b[?62cz", true, false, false, "abz", 0,
                  0, 10, 20},
        ReplyCase{"SizeReportCutOff", "k\x1b[4;31", false, true, false, "k"},
        ReplyCase{"PageDownIsNoReport", "\x1b[6~\x1b[6;5~\x1b[?62c", true, false, false,
                  "\x1b[6~\x1b[6;5~"},
        ReplyCase{"ReportAfterTheAttributesIsAKey", "\x1b[?62c\x1b[4;1;1t", true, false, false,
                  "\x1b[4;1;1t"},
        // xterm's largest sixel picture; a terminal that refuses to tell.
        ReplyCase{"SixelGeometry", "\x1b[?2;0;1000;1000S\x1b[?63;4c", true, false, true, "", 0, 0,
                  0, 0, 1000, 1000},
        ReplyCase{"SixelGeometryRefused", "\x1b[?2;3;0S\x1b[?62c", true, false, false, ""},
        ReplyCase{"NoSizeInAReportOfZeros", "\x1b[4;0;0t\x1b[?62c", true, false, false, ""},
        // Numbers beyond any terminal are kept within the documented bounds.
        ReplyCase{"OversizedNumbersAreBounded",
                  "\x1b[4;99999;99999t\x1b[6;99999;46341t\x1b[?2;0;99999;70000S\x1b[?62c", true,
                  false, false, "", 65535, 65535, 1000, 1000, 65535, 65535}),
    [](const testing::TestParamInfo<ReplyCase>& param) { return std::string(param.param.name); });

// DetectDisplay on a pseudo-terminal: the program's side runs in a child process, this side plays
// the terminal. What the child found, and what reading saw next, come back through a pipe.
struct PtyRun {
  std::string written;   // what the child sent to the terminal
  std::string protocol;  // the protocol's name, or "-" for nullopt
  int columns = 0;
  int pixelWidth = 0, pixelHeight = 0;  // the window's, as detection found them
  std::string readAfter;
};

// Plays the terminal of a child on a pseudo-terminal: keeps what it writes in `written` and, after
// each read, lets `answer` reply, until the child closes its side or is silent for 3 s.
void PlayTerminal(int master, std::string& written, const std::function<void()>& answer) {
  char buffer[4096];
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 3000) <= 0) return;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return;
    written.append(buffer, static_cast<std::size_t>(n));
    answer();
  }
}

// What a child on a pseudo-terminal wrote to its report pipe, read to the end; then its terminal
// is closed and the child waited for.
std::string ChildReport(int reportFd, int master, pid_t pid) {
  std::string report;
  char buffer[4096];
  ssize_t n;
  while ((n = read(reportFd, buffer, sizeof buffer)) > 0)
    report.append(buffer, static_cast<std::size_t>(n));
  close(reportFd);
  close(master);
  waitpid(pid, nullptr, 0);
  return report;
}

// A window of 100 x 30 cells, of the given pixels (0 x 0: the tty does not tell them), in an
// environment of TERM and the other entries ("NAME=value") alone.
PtyRun DetectOnPty(const char* term, const std::string& reply, int replyDelayMs = 0,
                   unsigned short pixelWidth = 0, unsigned short pixelHeight = 0,
                   const std::vector<std::string>& environment = {}) {
  PtyRun run;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return run;
  winsize size{};
  size.ws_row = 30;
  size.ws_col = 100;
  size.ws_xpixel = pixelWidth;
  size.ws_ypixel = pixelHeight;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    close(pipeFds[0]);
    clearenv();
    setenv("TERM", term, 1);
    for (const std::string& entry : environment) {
      const std::size_t equals = entry.find('=');
      setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    term::InitTerminal();
    const std::optional<display::DetectedDisplay> display = display::DetectDisplay();
    const std::string after = term::ReadInputWithin(200);
    std::string report(display ? display->protocol->name : "-");
    const term::WindowSize window = display ? display->window : term::WindowSize{0, 0};
    // Appended a piece at a time: GCC 12's -Wrestrict misreads the chain of + in optimised builds.
    for (const int number : {window.columns, window.pixelWidth, window.pixelHeight}) {
      report += ' ';
      report += std::to_string(number);
    }
    report += ':';
    report += after;
    if (write(pipeFds[1], report.data(), report.size()) < 0) _exit(2);
    _exit(0);
  }
  close(pipeFds[1]);
  if (pid < 0) return run;
  // Answer once the query has come, as a terminal would; keys typed meanwhile go with the reply.
  bool answered = reply.empty();
  PlayTerminal(master, run.written, [&] {
    if (!answered && run.written.find("\x1b[c") != std::string::npos) {
      if (replyDelayMs > 0) usleep(static_cast<useconds_t>(replyDelayMs) * 1000);
      answered = write(master, reply.data(), reply.size()) == static_cast<ssize_t>(reply.size());
    }
  });
  const std::string report = ChildReport(pipeFds[0], master, pid);
  if (report.empty()) return run;
  const std::size_t colon = report.find(':');
  std::istringstream(report.substr(0, colon)) >> run.protocol >> run.columns >> run.pixelWidth >>
      run.pixelHeight;
  run.readAfter = report.substr(colon + 1);
  return run;
}

TEST(DetectDisplayTest, TerminalThatAnswersSixelIsUsedAndTypedKeysStay) {
  const PtyRun run = DetectOnPty("xterm-256color", "a\x1b[?63;1;2;4;6;9;15;22cb");
  EXPECT_NE(run.written.find("\x1b[c"), std::string::npos);
  EXPECT_EQ(run.protocol, "sixel");
  EXPECT_EQ(run.columns, 100);
  EXPECT_EQ(run.readAfter, "ab");
}

TEST(DetectDisplayTest, ReplyAcrossASlowLinkIsStillConsumed) {
  const PtyRun run = DetectOnPty("xterm-256color", "\x1b[?63;1;2;4;6;9;15;22c", 400);
  EXPECT_EQ(run.protocol, "sixel");
  EXPECT_EQ(run.readAfter, "") << "no part of the reply is left for the key wait";
}

TEST(DetectDisplayTest, SilentTerminalGetsCells) {
  const PtyRun run = DetectOnPty("xterm-256color", "");
  EXPECT_NE(run.written.find("\x1b[c"), std::string::npos);
  EXPECT_EQ(run.protocol, "cells");
  EXPECT_EQ(run.readAfter, "");
}

// A tty that tells no pixel size (VTE's): the sizes are asked in the same round trip, before the
// attributes, whose reply ends the wait; the window's pixels come from the cell size or, without
// it, the text area. A tty that tells them is asked only the attributes.
TEST(DetectDisplayTest, WindowPixelsAreAskedWhereTheTtyTellsNone) {
  const std::string sizeQueries = "\x1b[14t\x1b[16t\x1b[?2;1S\x1b[c";
  const struct {
    const char* name;
    std::string reply;
    unsigned short pixelWidth, pixelHeight;  // the tty's
    bool asked;
    int wantWidth, wantHeight;
    const char* protocol;
  } cases[] = {
      {"both reports", "\x1b[4;600;1000t\x1b[6;20;10tk\x1b[?62;4c", 0, 0, true, 1000, 600, "sixel"},
      {"cell report only", "\x1b[6;17;9t\x1b[?62c", 0, 0, true, 900, 510, "cells"},
      {"text area only", "\x1b[4;390;700t\x1b[?62c", 0, 0, true, 700, 390, "cells"},
      {"no report", "\x1b[?62;4c", 0, 0, true, 0, 0, "sixel"},
      {"the tty tells them", "\x1b[?62;4c", 800, 600, false, 800, 600, "sixel"},
  };
  for (const auto& c : cases) {
    const PtyRun run = DetectOnPty("xterm-256color", c.reply, 0, c.pixelWidth, c.pixelHeight);
    EXPECT_EQ(run.written.find(sizeQueries) != std::string::npos, c.asked) << c.name;
    EXPECT_EQ(run.written.find("\x1b[14t") != std::string::npos, c.asked) << c.name;
    EXPECT_EQ(run.protocol, c.protocol) << c.name;
    EXPECT_EQ(run.pixelWidth, c.wantWidth) << c.name;
    EXPECT_EQ(run.pixelHeight, c.wantHeight) << c.name;
    EXPECT_EQ(run.readAfter, c.reply.find('k') != std::string::npos ? "k" : "") << c.name;
  }
}

// Asked at the start, the terminal answers whenever it does: before or among the keys of the first
// answer (the console passes over the reply and hands it on), or after that answer's Enter (the
// graphics start waits for it, its time counted from the question). Either way the start takes it
// without asking again, and the line is the keys alone.
TEST(DetectDisplayTest, TheReplyToTheQuestionAtTheStartIsTakenWheneverItComes) {
  const std::string reply = "\x1b[?63;1;2;4;6c";
  const struct {
    const char* name;
    std::string typed;  // sent once the question has come
    std::string late;   // sent once the line's Enter is echoed
  } cases[] = {
      {"among the keys", "Na" + reply + "n\r", ""},
      {"before the keys", reply + "Nan\r", ""},
      {"after the Enter", "Nan\r", reply},
  };
  for (const auto& c : cases) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    winsize size{};
    size.ws_row = 30;
    size.ws_col = 100;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      close(pipeFds[0]);
      clearenv();
      setenv("TERM", "xterm-256color", 1);
      term::InitTerminal();
      display::AskTerminal();
      const std::string line = term::ConsoleReadLine().value_or("-");
      const std::optional<display::DetectedDisplay> display = display::DetectDisplay();
      const std::string report = std::string(display ? display->protocol->name : "-") + ":" + line;
      if (write(pipeFds[1], report.data(), report.size()) < 0) _exit(2);
      _exit(0);
    }
    close(pipeFds[1]);
    ASSERT_GT(pid, 0);
    std::string written;
    bool typed = false, late = c.late.empty();
    PlayTerminal(master, written, [&] {
      if (!typed && written.find("\x1b[c") != std::string::npos)
        typed = write(master, c.typed.data(), c.typed.size()) > 0;
      if (typed && !late && written.find("Nan\r") != std::string::npos)
        late = write(master, c.late.data(), c.late.size()) > 0;
    });
    EXPECT_EQ(ChildReport(pipeFds[0], master, pid), "sixel:Nan") << c.name;
    const std::size_t asked = written.find("\x1b[c");
    EXPECT_NE(asked, std::string::npos) << c.name;
    EXPECT_EQ(written.find("\x1b[c", asked + 1), std::string::npos) << c.name << ": asked again";
  }
}

// Konsole, named by its environment, is asked its background with the attributes, for the sixel
// rows past a picture; it is sixel whatever its attributes say.
TEST(DetectDisplayTest, KonsoleIsAskedItsBackground) {
  const PtyRun run = DetectOnPty("xterm-256color", "\x1b]11;rgb:2323/2626/2727\x1b\\\x1b[?62c", 0,
                                 800, 600, {"KONSOLE_VERSION=221203"});
  EXPECT_NE(run.written.find("\x1b]11;?\x1b\\\x1b[c"), std::string::npos);
  EXPECT_EQ(run.protocol, "sixel");
  EXPECT_EQ(run.readAfter, "") << "no part of the reply is left for the key wait";
}

TEST(DetectDisplayTest, EnvironmentThatNamesAProtocolIsNotAsked) {
  const PtyRun kitty = DetectOnPty("xterm-kitty", "");
  EXPECT_EQ(kitty.written.find("\x1b[c"), std::string::npos);
  EXPECT_EQ(kitty.protocol, "kitty");
  const PtyRun dumb = DetectOnPty("dumb", "");
  EXPECT_EQ(dumb.written.find("\x1b[c"), std::string::npos);
  EXPECT_EQ(dumb.protocol, "-");
}

// Inside tmux, with kitty's TERM leaking in and a reply that lists sixel: cells, and the terminal
// is asked nothing but the window's pixels where the tty tells none.
TEST(DetectDisplayTest, InsideAMultiplexerCellsWhateverTheTerminalSays) {
  const PtyRun asked =
      DetectOnPty("xterm-kitty", "\x1b[?62;4c", 0, 0, 0, {"TMUX=/tmp/tmux-1000/default,1,0"});
  EXPECT_EQ(asked.protocol, "cells");
  EXPECT_NE(asked.written.find("\x1b[14t\x1b[16t\x1b[c"), std::string::npos);
  EXPECT_EQ(asked.written.find("\x1b[?2;1S"), std::string::npos) << "no sixel question";
  EXPECT_EQ(asked.readAfter, "");
  const PtyRun told = DetectOnPty("mlterm", "", 0, 800, 600, {"STY=4242.pts-1.host"});
  EXPECT_EQ(told.protocol, "cells");
  EXPECT_EQ(told.written.find("\x1b[c"), std::string::npos) << "nothing asked";
}

// ---- the table of protocols ----

// No two protocols share a rank, so that the choice never rests on the table's order, and cells,
// which every terminal can show, ranks lowest.
TEST(ProtocolTable, RanksOrderTheProtocolsAndCellsRankLowest) {
  std::set<int> ranks;
  for (const display::Protocol* protocol : display::Protocols()) {
    EXPECT_TRUE(ranks.insert(protocol->rank).second) << protocol->name << " shares its rank";
    EXPECT_EQ(display::FindProtocol(protocol->name), protocol);
  }
  const display::Protocol* cells = display::FindProtocol("cells");
  ASSERT_NE(cells, nullptr);
  EXPECT_EQ(cells->rank, *ranks.begin());
  EXPECT_TRUE(cells->passesMultiplexers);
}

// Each protocol is taken in its example environment before the terminal is asked, and once the
// terminal has answered that it announces nothing.
TEST(ProtocolTable, EachProtocolIsTakenInItsExample) {
  const display::AttributesScan nothing = display::ScanAttributesReply("\x1b[?62c");
  for (const display::Protocol* protocol : display::Protocols()) {
    SCOPED_TRACE(protocol->name);
    const std::vector<std::string> environment(protocol->example.begin(), protocol->example.end());
    EXPECT_EQ(display::DecideForEnvironment(environment).protocol, protocol);
    EXPECT_EQ(display::DecideForEnvironment(environment, &nothing).protocol, protocol);
  }
}

TEST(ProtocolTable, MultiplexersAreKnownByTheirVariablesOrTheirTerm) {
  const struct {
    std::vector<std::string> environment;
    bool inside;
  } cases[] = {
      {{"TERM=xterm-256color", "TMUX=/tmp/tmux-1000/default,1,0"}, true},
      {{"TERM=xterm-256color", "STY=4242.pts-1.host"}, true},
      {{"TERM=screen"}, true},
      {{"TERM=screen.xterm-256color"}, true},
      {{"TERM=tmux-256color"}, true},
      {{"TERM=xterm-kitty"}, false},
      {{"TERM=xterm-256color", "TMUX=", "STY="}, false},  // set empty: as good as unset
      {{"TERM=xterm-256color", "MY_TMUX=1", "TERM_SCREEN=1"}, false},
      {{"TERM=tmux-256color", "TERM=xterm-kitty"}, false},  // the last TERM counts
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display::InsideMultiplexer(c.environment), c.inside)
        << testing::PrintToString(c.environment);
  }
}

// Inside tmux or GNU screen no protocol whose frames are the terminal's own pixel sequences is
// taken, whatever TERM, the other variables and the device attributes announce, and nothing is
// asked that only such a protocol would want: the chart is drawn in cells.
TEST(ProtocolTable, InsideAMultiplexerTheChartIsDrawnInCells) {
  const std::vector<std::vector<std::string>> multiplexers = {
      {"TMUX=/tmp/tmux-1000/default,4242,0"},
      {"STY=4242.pts-1.host"},
      {"TERM=screen-256color"},
      {"TERM=tmux-256color"}};
  std::vector<std::vector<std::string>> terminals = {
      {"TERM=xterm-kitty"},
      {"TERM=mlterm"},
      {"TERM=foot"},
      {"TERM=tmux-256color"},
      {"TERM=xterm-256color", "KONSOLE_VERSION=230800"},
      {"TERM=xterm-256color", "TERM_PROGRAM=iTerm.app"},
      {"TERM=xterm-256color", "TERM_PROGRAM=WezTerm"}};
  for (const display::Protocol* protocol : display::Protocols())
    terminals.emplace_back(protocol->example.begin(), protocol->example.end());
  const display::AttributesScan sixel = display::ScanAttributesReply("\x1b[?63;1;2;4;6;9;15;22c");
  for (const auto& multiplexer : multiplexers) {
    for (const auto& terminal : terminals) {
      // The multiplexer's entries last, so that its TERM, where it sets one, is the one in force.
      std::vector<std::string> environment = terminal;
      environment.insert(environment.end(), multiplexer.begin(), multiplexer.end());
      SCOPED_TRACE(testing::PrintToString(environment));
      const display::Decision before = display::DecideForEnvironment(environment);
      ASSERT_NE(before.protocol, nullptr);
      EXPECT_EQ(before.protocol->name, "cells");
      EXPECT_FALSE(before.questions.attributes || before.questions.sixelGeometry ||
                   before.questions.background);
      const display::Decision after = display::DecideForEnvironment(environment, &sixel);
      ASSERT_NE(after.protocol, nullptr);
      EXPECT_EQ(after.protocol->name, "cells");
    }
  }
}

// What is decided before the terminal is asked, what it is asked, and what is decided on its reply.
TEST(ProtocolTable, DecidesOnTheRepliesWhereTheEnvironmentLeavesItOpen) {
  using display::Questions;
  const Questions attributes{.attributes = true, .sixelGeometry = true, .windowPixels = true};
  const struct {
    const char* name;
    std::vector<std::string> environment;
    const char* before;
    Questions asked;
    const char* reply;  // nullptr: not asked
    const char* after;
  } cases[] = {
      {"xterm with sixel", {"TERM=xterm-256color"}, "cells", attributes, "\x1b[?63;4c", "sixel"},
      {"xterm without", {"TERM=xterm-256color"}, "cells", attributes, "\x1b[?63;1;2c", "cells"},
      {"silent", {"TERM=xterm-256color"}, "cells", attributes, "", "cells"},
      {"mlterm", {"TERM=mlterm"}, "sixel", {}, nullptr, "sixel"},
      {"kitty", {"TERM=xterm-kitty"}, "kitty", {}, nullptr, "kitty"},
      // Konsole that the database knows is sixel, asked for its background; an older one is asked
      // as any other terminal.
      {"Konsole 22.12",
       {"TERM=xterm-256color", "KONSOLE_VERSION=221203"},
       "sixel",
       {.sixelGeometry = true, .background = true, .windowPixels = true},
       "\x1b]11;rgb:2323/2626/2727\x1b\\\x1b[?62c",
       "sixel"},
      {"Konsole 21.08",
       {"TERM=xterm-256color", "KONSOLE_VERSION=210800"},
       "cells",
       attributes,
       "\x1b[?62;4c",
       "sixel"},
      {"kitty in tmux",
       {"TERM=xterm-kitty", "TMUX=/tmp/tmux-1000/default,1,0"},
       "cells",
       {.windowPixels = true},
       "\x1b[?62;4c",
       "cells"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const display::Decision before = display::DecideForEnvironment(c.environment);
    ASSERT_NE(before.protocol, nullptr);
    EXPECT_EQ(before.protocol->name, c.before);
    EXPECT_EQ(before.questions, c.asked);
    if (c.reply == nullptr) continue;
    const display::AttributesScan replies = display::ScanAttributesReply(c.reply);
    const display::Decision after = display::DecideForEnvironment(c.environment, &replies);
    ASSERT_NE(after.protocol, nullptr);
    EXPECT_EQ(after.protocol->name, c.after);
    EXPECT_EQ(after.questions, Questions{}) << "asked once";
  }
}

// The questions as the terminal receives them, the device attributes last, whose reply ends the
// wait; nothing at all when nothing is asked.
TEST(QueryTest, AsksInOneRoundTripTheAttributesLast) {
  using display::Questions;
  EXPECT_EQ(display::QueryFor({}), "");
  EXPECT_EQ(display::QueryFor({.attributes = true}), "\x1b[c");
  EXPECT_EQ(display::QueryFor({.background = true}), "\x1b]11;?\x1b\\\x1b[c");
  EXPECT_EQ(
      display::QueryFor(
          {.attributes = true, .sixelGeometry = true, .background = true, .windowPixels = true}),
      "\x1b[14t\x1b[16t\x1b[?2;1S\x1b]11;?\x1b\\\x1b[c");
}

// ---- fixtures ----

// All 16 colours in bands, thin lines in every colour, single pixels like 8x8 text, an odd size.
Screen TestPicture(int width, int height) {
  Screen screen(width, height, 7);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (y < height / 3) screen.Set(x, y, static_cast<std::uint8_t>(x * 16 / width));
    }
  }
  for (int i = 0; i < 16; ++i) {
    const int y = height / 3 + 2 + i * 3;
    for (int x = 0; x < width; ++x) screen.Set(x, y, static_cast<std::uint8_t>((i + x / 5) % 16));
    screen.Set(i * 7 % width, height - 1 - i % height, static_cast<std::uint8_t>(i));
  }
  for (int y = height / 3 + 52; y < height; y += 9) {
    for (int x = 1; x < width; x += 3 + (y % 4))
      screen.Set(x, y, static_cast<std::uint8_t>(1 + (x + y) % 15));
  }
  screen.Set(width - 1, height - 1, 15);
  screen.Set(0, height - 1, 0);
  return screen;
}

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

std::optional<Decoded> DecodePng(const std::string& data) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  Decoded decoded;
  decoded.width = static_cast<int>(image.width);
  decoded.height = static_cast<int>(image.height);
  decoded.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr)) return std::nullopt;
  return decoded;
}

// A sixel string decoded by libsixel's sixel2png.
std::optional<Decoded> DecodeSixel(const std::string& sixel) {
  char folder[] = "/tmp/display_test.XXXXXX";
  if (mkdtemp(folder) == nullptr) return std::nullopt;
  const std::string in = std::string(folder) + "/in.six", out = std::string(folder) + "/out.png";
  std::ofstream(in, std::ios::binary) << sixel;
  const int status =
      std::system(("sixel2png -i " + in + " -o " + out + " >/dev/null 2>&1").c_str());
  std::ifstream file(out, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::remove(in.c_str());
  std::remove(out.c_str());
  rmdir(folder);
  if (status != 0) return std::nullopt;
  return DecodePng(png);
}

int Distance(std::uint8_t a, std::uint8_t b) { return a > b ? a - b : b - a; }

// Every pixel of the decoded picture against the palette colour of the screen's pixel, each channel
// within the tolerance (sixel colours are whole percentages: 0xAA comes back as 171, 0x55 as 84).
void ExpectSamePicture(const Decoded& decoded, const Screen& screen, int tolerance = 0) {
  ASSERT_EQ(decoded.width, screen.width);
  ASSERT_EQ(decoded.height, screen.height);
  int wrong = 0;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(screen.width) +
                              static_cast<std::size_t>(x)) *
                             3;
      const Rgb got{decoded.rgb[at], decoded.rgb[at + 1], decoded.rgb[at + 2]};
      const Rgb want = Pc[screen.At(x, y)];
      const bool close = Distance(got.r, want.r) <= tolerance &&
                         Distance(got.g, want.g) <= tolerance &&
                         Distance(got.b, want.b) <= tolerance;
      if (!close && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << int(got.r) << "," << int(got.g)
                      << "," << int(got.b) << " want colour " << int(screen.At(x, y));
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

std::string Base64Decode(const std::string& text) {
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    int digit;
    if (c >= 'A' && c <= 'Z')
      digit = c - 'A';
    else if (c >= 'a' && c <= 'z')
      digit = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      digit = c - '0' + 52;
    else if (c == '+')
      digit = 62;
    else if (c == '/')
      digit = 63;
    else if (c == '=')
      break;
    else {
      ADD_FAILURE() << "not base64: " << int(c);
      return {};
    }
    value = (value << 6) | static_cast<unsigned>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFFu);
    }
  }
  return out;
}

std::string Value(const std::map<std::string, std::string>& keys, const std::string& key) {
  auto it = keys.find(key);
  return it == keys.end() ? std::string() : it->second;
}

std::map<std::string, std::string> Keys(const std::string& list) {
  std::map<std::string, std::string> keys;
  std::stringstream stream(list);
  std::string item;
  while (std::getline(stream, item, ',')) {
    const std::size_t eq = item.find('=');
    keys[item.substr(0, eq)] = eq == std::string::npos ? "" : item.substr(eq + 1);
  }
  return keys;
}

struct Sizes {
  int width, height;
};

class PictureTest : public testing::TestWithParam<Sizes> {
 protected:
  Screen screen = TestPicture(GetParam().width, GetParam().height);
};

INSTANTIATE_TEST_SUITE_P(Pictures, PictureTest,
                         testing::Values(Sizes{640, 480}, Sizes{640, 350}, Sizes{37, 11}),
                         [](const testing::TestParamInfo<Sizes>& param) {
                           return std::to_string(param.param.width) + "x" +
                                  std::to_string(param.param.height);
                         });

// The frame that a new backend of the protocol makes of the picture in the window.
std::string FrameOf(std::string_view protocol, const Screen& screen,
                    const term::WindowSize& window) {
  return display::FindProtocol(protocol)->make({})->Frame(screen, Pc, window);
}

// A pixel frame ends by putting the cursor on a row of its own below the picture; this takes that
// move off (checking it is there), leaving the picture's own bytes.
std::string PictureOfFrame(const std::string& frame) {
  const std::regex below("\x1b\\[[0-9]+;1H$");
  std::smatch match;
  EXPECT_TRUE(std::regex_search(frame, match, below)) << "the cursor goes below the picture";
  return match.empty() ? frame : frame.substr(0, static_cast<std::size_t>(match.position()));
}

TEST(FrameBytes, PutTheCursorOnTheFirstRowBelowThePicture) {
  const Screen vga(640, 480);
  // Every pixel protocol shows the picture at its own size below twice the box, as sixel always
  // did: kitty and iTerm2 no longer scale it into the box.
  const struct {
    term::WindowSize window;
    const char* cursor;
  } cases[] = {
      // Pixel size unknown: the last row.
      {{80, 24, 0, 0}, "\x1b[24;1H"},
      // 20-pixel rows: 480 pixels cover rows 1..24.
      {{80, 30, 800, 600}, "\x1b[25;1H"},
      {{80, 31, 800, 620}, "\x1b[25;1H"},
      // A window lower than the picture: everything shrinks into the rows above the last.
      {{80, 24, 640, 432}, "\x1b[24;1H"},
  };
  for (const auto& c : cases) {
    for (const display::Protocol* protocol : display::Protocols()) {
      if (!protocol->picture) continue;
      EXPECT_TRUE(FrameOf(protocol->name, vga, c.window).ends_with(c.cursor))
          << protocol->name << ": " << c.window.rows << " rows, " << c.window.pixelHeight
          << " pixels";
    }
  }
}

// A strong shrink: the title, wider at full size than the picture, is cut before the frame, and a
// text in the corner leaves both lines there, so the frame stays green on all four sides.
TEST(ShrunkPictureTest, TextsWiderThanThePictureLeaveItsFrameWhole) {
  Screen screen(640, 480, 7);
  for (int x = 0; x < 640; ++x) screen.Set(x, 0, 2), screen.Set(x, 479, 2);
  for (int y = 0; y < 480; ++y) screen.Set(0, y, 2), screen.Set(639, y, 2);
  graphics::DrawText(screen, 10, 10, "Bagasi boyinsha diagramma kuru", 1, H::Left, V::Top);
  graphics::DrawText(screen, 639, 479, "########", 15, H::Left, V::Bottom);
  // xterm's 48 x 14 window: cells of 6 x 13 pixels, 13 rows of 169 pixels for the picture.
  const std::string frame = FrameOf("sixel", screen, {48, 14, 288, 182});
  const std::size_t start = frame.find("\x1bP");
  ASSERT_NE(start, std::string::npos);
  const std::optional<Decoded> decoded =
      DecodeSixel(frame.substr(start, frame.find("\x1b\\", start) + 2 - start));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->width, 225);
  ASSERT_EQ(decoded->height, 169);
  const auto colorAt = [&](int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * 225 + static_cast<std::size_t>(x)) * 3;
    const Rgb got{decoded->rgb[at], decoded->rgb[at + 1], decoded->rgb[at + 2]};
    for (int i = 0; i < 16; ++i) {
      if (Distance(got.r, Pc[i].r) <= 1 && Distance(got.g, Pc[i].g) <= 1 &&
          Distance(got.b, Pc[i].b) <= 1)
        return i;
    }
    return -1;
  };
  for (int x = 0; x < 225; ++x) {
    EXPECT_EQ(colorAt(x, 0), 2) << x;
    EXPECT_EQ(colorAt(x, 168), 2) << x;
  }
  for (int y = 0; y < 169; ++y) {
    EXPECT_EQ(colorAt(0, y), 2) << y;
    EXPECT_EQ(colorAt(224, y), 2) << y;
  }
  // The title still runs up to the frame, in full-size glyphs from its start.
  int blue = 0, blueAtTheEnd = 0;
  for (int y = 1; y < 168; ++y) {
    for (int x = 1; x < 224; ++x) {
      if (colorAt(x, y) != 1) continue;
      ++blue;
      if (x >= 216) ++blueAtTheEnd;
    }
  }
  EXPECT_GT(blue, 300);
  EXPECT_GT(blueAtTheEnd, 0);
}

// Made a row at a time from the screen itself, the shrunk picture is the shrink of the copy without
// texts with the texts drawn again: for texts that overlap, run off the picture or are drawn over,
// at sizes slight and strong.
TEST(ShrunkPictureTest, RowByRowIsTheShrinkOfTheCopyWithoutTexts) {
  Screen screen = TestPicture(640, 480);
  graphics::DrawText(screen, 10, 10, "Bagasi boyinsha diagramma kuru", 1, H::Left, V::Top);
  graphics::DrawText(screen, 40, 12, "OVERLAP", 14, H::Left, V::Top);    // over the title
  graphics::DrawText(screen, 639, 240, "##", 15, H::Center, V::Center);  // off the right edge
  graphics::DrawText(screen, 300, 300, "Nan", 15, H::Right, V::Bottom);
  for (int x = 280; x < 300; ++x) screen.Set(x, 296, 4);  // drawn over part of a label
  for (const display::Size size : {display::Size{618, 464}, display::Size{398, 299},
                                   display::Size{225, 169}, display::Size{100, 7}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    std::vector<std::uint8_t> plain;
    const display::ColorCount counts = display::WithoutTexts(screen, plain);
    display::ScaledPixels expected;
    display::ShrinkKeepingDetail(display::ScaledPixels{640, 480, plain, counts}, size.width,
                                 size.height, expected);
    display::ShownPicture shown;
    shown.Prepare(screen, size);
    const display::PictureRows rows = shown.Rows(screen, size);
    ASSERT_EQ(rows.width, size.width);
    ASSERT_EQ(rows.height, size.height);
    for (int y = 0; y < size.height; ++y) {
      std::uint8_t* want = expected.pixels.data() + static_cast<std::size_t>(y * size.width);
      display::DrawTextsOnRow(screen, display::PlaceTexts(screen, size), size, y, want);
      ASSERT_TRUE(std::equal(want, want + size.width, rows.row(y))) << "row " << y;
    }
  }
}

// ---- sixel ----

TEST_P(PictureTest, SixelDecodesToTheScreen) {
  const std::string frame = PictureOfFrame(FrameOf("sixel", screen, {}));
  // A blanked screen, so that nothing of a picture shown before a resize stays around it; sixel
  // display mode only around the picture, so that a stop while it is shown leaves the mode off;
  // the cursor hidden again after it.
  const std::string before = "\x1b[H\x1b[2J\x1b[?80h", after = "\x1b[?80l\x1b[?25l";
  ASSERT_EQ(frame.rfind(before, 0), 0u)
      << "the frame starts on a blanked screen at the top-left corner";
  ASSERT_TRUE(frame.ends_with(after));
  const std::string sixel =
      frame.substr(before.size(), frame.size() - before.size() - after.size());
  ASSERT_EQ(sixel.substr(0, 6), "\x1bP0;1q") << "unpainted pixels keep what is beneath";
  ASSERT_EQ(sixel.substr(sixel.size() - 2), "\x1b\\");
  const std::optional<Decoded> decoded = DecodeSixel(sixel);
  ASSERT_TRUE(decoded);
  ExpectSamePicture(*decoded, screen, 1);
}

// Written directly, an enlarged picture shows the same as the encoding of an enlarged copy: every
// pixel a square of its colour, whatever the rows left in the last band of six.
TEST_P(PictureTest, EnlargedSixelShowsWhatTheEnlargedCopyShows) {
  // The small picture's heights leave every number of rows in the last band.
  const std::vector<int> factors =
      screen.width < 100 ? std::vector<int>{1, 2, 3, 4, 5} : std::vector<int>{1, 2, 3};
  for (const int factor : factors) {
    SCOPED_TRACE(factor);
    Screen enlarged(screen.width * factor, screen.height * factor);
    for (int y = 0; y < enlarged.height; ++y) {
      for (int x = 0; x < enlarged.width; ++x)
        enlarged.Set(x, y, screen.At(x / factor, y / factor));
    }
    const std::string sixel = display::EncodeSixel(screen, Pc, factor);
    ASSERT_EQ(sixel.substr(0, 6), "\x1bP0;1q") << "unpainted pixels keep what is beneath";
    ASSERT_TRUE(sixel.ends_with("\x1b\\"));
    const std::optional<Decoded> decoded = DecodeSixel(sixel);
    const std::optional<Decoded> expected = DecodeSixel(display::EncodeSixel(enlarged, Pc));
    ASSERT_TRUE(decoded && expected);
    ExpectSamePicture(*decoded, enlarged, 1);
    EXPECT_TRUE(decoded->rgb == expected->rgb) << "the same colours as the copy's";
  }
}

// Five colours of 16 in use give five colour definitions, and a run of 640 one repeat, not three.
TEST(Sixel, DefinesOnlyTheColorsInUseAndRepeatsWholeRuns) {
  Screen screen(640, 12, 7);
  for (const std::uint8_t color : {1, 2, 4, 15}) screen.Set(color, 8, color);
  const std::string sixel = display::EncodeSixel(screen, Pc);
  const std::regex definition("#[0-9]+;2;[0-9]+;[0-9]+;[0-9]+");
  EXPECT_EQ(std::distance(std::sregex_iterator(sixel.begin(), sixel.end(), definition),
                          std::sregex_iterator()),
            5);
  EXPECT_NE(sixel.find("!640~"), std::string::npos) << sixel;
}

// Pictures of every height from one row up land in their place: no band before the first.
TEST(Sixel, LowPicturesStartOnTheFirstBand) {
  for (int height = 1; height <= 13; ++height) {
    SCOPED_TRACE(height);
    const Screen screen = TestPicture(9, height);
    const std::string sixel = display::EncodeSixel(screen, Pc);
    EXPECT_EQ(std::count(sixel.begin(), sixel.end(), '-'), (height - 1) / 6);
    const std::optional<Decoded> decoded = DecodeSixel(sixel);
    ASSERT_TRUE(decoded);
    ExpectSamePicture(*decoded, screen, 1);
  }
}

// A last band with rows past the picture gets register 0 for them: the colour beneath (the
// terminal's background) or else the bottom row's; the picture's own colours start at register 1,
// and a height of whole bands defines no register 0.
TEST(Sixel, RowsPastThePictureHaveRegisterZeroForTheColourBeneath) {
  const struct {
    int height;
    std::optional<Rgb> below;
    const char* registerZero;  // nullptr: none
  } cases[] = {
      {350, Rgb{0x23, 0x26, 0x27}, "#0;2;14;15;15"},  // Breeze's dark background
      {350, std::nullopt, "#0;2;0;67;0"},             // the bottom row's green
      {11, Rgb{255, 255, 255}, "#0;2;100;100;100"},
      {12, Rgb{255, 255, 255}, nullptr},
  };
  for (const auto& c : cases) {
    Screen screen(40, c.height, 7);
    for (int x = 0; x < 40; ++x) screen.Set(x, c.height - 1, 2);
    screen.Set(3, 3, 0);  // colour 0 in use too: it is register 1
    const std::string sixel = display::EncodeSixel(screen, Pc, 1, c.below);
    const std::size_t zero = sixel.find("#0;");
    if (c.registerZero == nullptr) {
      EXPECT_EQ(zero, std::string::npos) << c.height;
    } else {
      EXPECT_EQ(sixel.compare(zero, std::strlen(c.registerZero), c.registerZero), 0)
          << c.height << ": " << sixel.substr(0, 80);
    }
    EXPECT_NE(sixel.find("#1;2;0;0;0"), std::string::npos) << "black in register 1";
    const std::optional<Decoded> decoded = DecodeSixel(sixel);
    ASSERT_TRUE(decoded);
    ExpectSamePicture(*decoded, screen, 1);
  }
}

// The terminal's background, as an OSC 11 reply before the attributes, in any of its forms.
TEST(AttributesReplyTest, TakesTheBackgroundColour) {
  const struct {
    std::string bytes;
    std::optional<Rgb> background;
    std::string rest;
  } cases[] = {
      {"\x1b]11;rgb:2323/2626/2727\x1b\\\x1b[?62;4c", Rgb{0x23, 0x26, 0x27}, ""},
      {"\x1b]11;rgb:ff/80/0\x07\x1b[?62c", Rgb{0xFF, 0x80, 0x00}, ""},
      {"a\x1b]11;rgb:f/8/0\x07"
       "b\x1b[?62c",
       Rgb{0xFF, 0x88, 0x00}, "ab"},
      {"\x1b]11;cmy:1/2/3\x07\x1b[?62c", std::nullopt, ""},  // no colour of ours
      // Cut short by another sequence or a control character, a string is no reply, and what
      // follows it is read as ever, though a BEL or ST comes later.
      {"\x1b]11;rgb:1\x1b[?62c\x07", std::nullopt, "\x1b]11;rgb:1\x07"},
      {std::string("\x1b]11;\0\x1b[?62c\x1b\\", 14), std::nullopt,
       std::string("\x1b]11;\0\x1b\\", 8)},
  };
  for (const auto& c : cases) {
    const display::AttributesScan scan = display::ScanAttributesReply(c.bytes);
    EXPECT_TRUE(scan.complete);
    EXPECT_EQ(scan.background, c.background) << c.bytes;
    EXPECT_EQ(scan.rest, c.rest);
  }
  EXPECT_TRUE(display::ScanAttributesReply("\x1b]11;rgb:23").partial);
  EXPECT_TRUE(display::ScanAttributesReply("\x1b]11;rgb:23\x1b").partial);
}

// ---- kitty ----

TEST_P(PictureTest, KittyTransmitsAPalettePngInChunksWithoutReplies) {
  const std::string frame = PictureOfFrame(FrameOf("kitty", screen, {}));
  ASSERT_EQ(frame.rfind("\x1b[H", 0), 0u);
  const std::regex chunk("\x1b_G([^;\x1b]*);?([A-Za-z0-9+/=]*)\x1b\\\\");
  std::string payload;
  std::string imageId;
  int chunks = 0;
  bool ended = false;
  std::size_t covered = 3;
  for (auto it = std::sregex_iterator(frame.begin(), frame.end(), chunk);
       it != std::sregex_iterator(); ++it) {
    EXPECT_EQ(static_cast<std::size_t>(it->position()), covered) << "nothing between the commands";
    covered = static_cast<std::size_t>(it->position() + it->length());
    const std::map<std::string, std::string> keys = Keys((*it)[1]);
    EXPECT_EQ(Value(keys, "q"), "2") << "every command suppresses replies";
    if (Value(keys, "a") == "d") {
      EXPECT_EQ(chunks, 0) << "the old image goes before the new one comes";
      continue;
    }
    ASSERT_FALSE(ended);
    if (chunks++ == 0) {
      EXPECT_EQ(Value(keys, "a"), "T");
      EXPECT_EQ(Value(keys, "f"), "100");
      EXPECT_EQ(Value(keys, "C"), "1") << "the cursor stays, nothing scrolls";
      EXPECT_EQ(keys.count("c") + keys.count("r") + keys.count("s") + keys.count("v"), 0u)
          << "no scaling";
      imageId = Value(keys, "i");
      EXPECT_FALSE(imageId.empty());
    } else {
      EXPECT_EQ(keys.count("a") + keys.count("i") + keys.count("f"), 0u)
          << "later chunks carry only m and q";
    }
    EXPECT_LE((*it)[2].length(), 4096);
    ended = Value(keys, "m") == "0";
    if (!ended) {
      EXPECT_EQ(Value(keys, "m"), "1");
      EXPECT_EQ((*it)[2].length(), 4096) << "only the last chunk is short";
    }
    payload += (*it)[2];
  }
  EXPECT_EQ(covered, frame.size());
  ASSERT_TRUE(ended);
  const std::string png = Base64Decode(payload);
  ASSERT_GT(png.size(), 26u);
  EXPECT_EQ(png[24], 4) << "4 bits a pixel";
  EXPECT_EQ(png[25], 3) << "palette colours";
  const std::optional<Decoded> decoded = DecodePng(png);
  ASSERT_TRUE(decoded);
  ExpectSamePicture(*decoded, screen);

  const std::string leave =
      display::LeaveGraphicsBytes(display::FindProtocol("kitty")->make({})->Leave(), 24);
  EXPECT_NE(leave.find("\x1b_Ga=d,d=I,i=" + imageId + ",q=2\x1b\\"), std::string::npos)
      << "the image is deleted";
}

// The commands go through any envelope one whole command at a time, as a passthrough would wrap
// them: unwrapped they are the commands sent as they are, and every one names the same image.
TEST(KittyCommandsTest, GoThroughAnyEnvelopeOneWholeCommandAtATime) {
  const std::string png(10000, 'p');  // 13 336 base64 bytes: four chunks
  std::string plain;
  display::AppendKittyImage(plain, png, display::KittyAsIs);
  std::string wrapped;
  display::AppendKittyImage(wrapped, png, [](std::string& frame, std::string_view command) {
    frame += '<';
    frame += command;
    frame += '>';
  });
  const std::regex piece("<(\x1b_G[^\x1b]*\x1b\\\\)>");
  std::string unwrapped;
  int commands = 0;
  std::size_t covered = 0;
  for (auto it = std::sregex_iterator(wrapped.begin(), wrapped.end(), piece);
       it != std::sregex_iterator(); ++it, ++commands) {
    EXPECT_EQ(static_cast<std::size_t>(it->position()), covered) << "nothing between the pieces";
    covered = static_cast<std::size_t>(it->position() + it->length());
    unwrapped += (*it)[1];
  }
  EXPECT_EQ(covered, wrapped.size());
  EXPECT_EQ(commands, 4);
  EXPECT_EQ(unwrapped, plain);
  EXPECT_NE(plain.find("i=" + std::string(display::KittyImageId) + ","), std::string::npos);
  EXPECT_EQ(display::KittyDeleteImage,
            "\x1b_Ga=d,d=I,i=" + std::string(display::KittyImageId) + ",q=2\x1b\\");
}

// ---- iTerm2 ----

TEST_P(PictureTest, Iterm2SendsTheInlinePngAtItsOwnSize) {
  const std::string frame = PictureOfFrame(FrameOf("iterm2", screen, {}));
  const std::regex file(
      "\x1b\\[H\x1b\\]1337;File=inline=1;size=([0-9]+);width=([0-9]+)px;height=([0-9]+)px;"
      "preserveAspectRatio=0:([A-Za-z0-9+/=]*)\x07");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(frame, match, file));
  const std::string png = Base64Decode(match[4]);
  EXPECT_EQ(match[1], std::to_string(png.size()));
  EXPECT_EQ(match[2], std::to_string(screen.width));
  EXPECT_EQ(match[3], std::to_string(screen.height));
  const std::optional<Decoded> decoded = DecodePng(png);
  ASSERT_TRUE(decoded);
  ExpectSamePicture(*decoded, screen);
}

// Enlarged as it is written, a PNG shows every pixel as a square of its colour: the encoder at each
// factor (odd widths leave half a byte at the end of each row), and the kitty and iTerm2 frames in
// a window that holds the picture twice and three times, whose PNG is the one of the enlarged
// picture.
TEST_P(PictureTest, EnlargedPngShowsEveryPixelAsASquare) {
  const auto enlarged = [this](int factor) {
    Screen copy(screen.width * factor, screen.height * factor);
    for (int y = 0; y < copy.height; ++y) {
      for (int x = 0; x < copy.width; ++x) copy.Set(x, y, screen.At(x / factor, y / factor));
    }
    return copy;
  };
  for (const int factor : {1, 2, 3, 4}) {
    SCOPED_TRACE(factor);
    const Screen copy = enlarged(factor);
    const std::optional<Decoded> decoded = DecodePng(display::EncodePng(screen, Pc, factor));
    ASSERT_TRUE(decoded);
    ExpectSamePicture(*decoded, copy);
  }
  for (const int factor : {2, 3}) {
    SCOPED_TRACE(factor);
    // Cells of one pixel: the rows above the last hold the picture `factor` times.
    const term::WindowSize window{screen.width * factor, screen.height * factor + 1,
                                  screen.width * factor, screen.height * factor + 1};
    const Screen copy = enlarged(factor);
    // The payloads found by hand: std::regex recurses once a character, too deep for them.
    const std::string kitty = FrameOf("kitty", screen, window);
    std::string payload;
    for (std::size_t at = kitty.find("\x1b_Ga=T"); at != std::string::npos;
         at = kitty.find("\x1b_G", at)) {
      const std::size_t data = kitty.find(';', at) + 1;
      at = kitty.find("\x1b\\", data);
      payload += kitty.substr(data, at - data);
    }
    const std::string png = Base64Decode(payload);
    EXPECT_EQ(png, display::EncodePng(screen, Pc, factor));
    std::optional<Decoded> decoded = DecodePng(png);
    ASSERT_TRUE(decoded);
    ExpectSamePicture(*decoded, copy);
    const std::string iterm2 = FrameOf("iterm2", screen, window);
    const std::string size =
        ";width=" + std::to_string(copy.width) + "px;height=" + std::to_string(copy.height) + "px;";
    EXPECT_NE(iterm2.find(size), std::string::npos) << size;
    const std::size_t data = iterm2.find(':') + 1;
    decoded = DecodePng(Base64Decode(iterm2.substr(data, iterm2.find('\x07') - data)));
    ASSERT_TRUE(decoded);
    ExpectSamePicture(*decoded, copy);
  }
}

// ---- character cells ----

// What a terminal would show in each cell: the symbol and its two colours.
struct Cell {
  std::string symbol;
  std::optional<Rgb> fg, bg;
  bool inverse = false;
};

const Rgb Xterm16[16] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                         {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                         {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                         {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

struct CellGrid {
  std::map<std::pair<int, int>, Cell> cells;  // (row, column), 1-based
  std::vector<std::string> unknown;           // sequences the reader does not know
  std::vector<int> clearedRows;
  int clearedBelow = 0;   // the row from which the screen was cleared to its end
  std::vector<int> pens;  // indexed colours seen (30-37, 90-97 as 0-15)
  bool truecolor = false;

  std::optional<Rgb> Shown(int row, int column) const {
    auto it = cells.find({row, column});
    if (it == cells.end()) return std::nullopt;
    const Cell& cell = it->second;
    std::optional<Rgb> fg = cell.inverse ? cell.bg : cell.fg, bg = cell.inverse ? cell.fg : cell.bg;
    if (cell.symbol == " ") return bg;
    if (cell.symbol == "\u2588") return fg;
    if (fg && bg && *fg == *bg) return fg;
    return std::nullopt;
  }
};

CellGrid ReadCells(const std::string& bytes) {
  CellGrid grid;
  int row = 1, column = 1;
  std::optional<Rgb> fg, bg;
  bool inverse = false;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
      const std::string params = bytes.substr(i + 2, end - i - 2);
      const char final = bytes[end];
      std::vector<int> n;
      std::stringstream stream(params);
      std::string part;
      while (std::getline(stream, part, ';'))
        n.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
      if (final == 'H') {
        row = n.size() > 0 && n[0] > 0 ? n[0] : 1;
        column = n.size() > 1 && n[1] > 0 ? n[1] : 1;
      } else if (final == 'K' && params == "2") {
        grid.clearedRows.push_back(row);
      } else if (final == 'J' && params.empty()) {
        grid.clearedBelow = row;
      } else if (final == 'm') {
        if (n.empty()) n.push_back(0);
        for (std::size_t k = 0; k < n.size(); ++k) {
          const int p = n[k];
          if (p == 0) {
            fg.reset();
            bg.reset();
            inverse = false;
          } else if (p == 7)
            inverse = true;
          else if (p == 27)
            inverse = false;
          else if ((p == 38 || p == 48) && k + 4 < n.size() + 0 && n[k + 1] == 2) {
            const Rgb color{static_cast<std::uint8_t>(n[k + 2]),
                            static_cast<std::uint8_t>(n[k + 3]),
                            static_cast<std::uint8_t>(n[k + 4])};
            (p == 38 ? fg : bg) = color;
            grid.truecolor = true;
            k += 4;
          } else if (p >= 30 && p <= 37) {
            fg = Xterm16[p - 30];
            grid.pens.push_back(p - 30);
          } else if (p >= 40 && p <= 47) {
            bg = Xterm16[p - 40];
            grid.pens.push_back(p - 40);
          } else if (p >= 90 && p <= 97) {
            fg = Xterm16[p - 82];
            grid.pens.push_back(p - 82);
          } else if (p >= 100 && p <= 107) {
            bg = Xterm16[p - 92];
            grid.pens.push_back(p - 92);
          } else if (p == 39)
            fg.reset();
          else if (p == 49)
            bg.reset();
          else
            grid.unknown.push_back("SGR " + std::to_string(p));
        }
      } else {
        grid.unknown.push_back("CSI " + params + final);
      }
      i = end + 1;
      continue;
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x20) {
      grid.unknown.push_back("control " + std::to_string(bytes[i]));
      ++i;
      continue;
    }
    std::size_t length = 1;
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    if (lead >= 0xF0)
      length = 4;
    else if (lead >= 0xE0)
      length = 3;
    else if (lead >= 0xC0)
      length = 2;
    std::size_t at = 0;
    const int columns = term::CodePointColumns(term::NextCodePoint(bytes.substr(i, length), at));
    // A character of no columns goes into the cell before it, as terminals draw combining marks.
    if (columns == 0 && grid.cells.count({row, column - 1}) != 0) {
      grid.cells[{row, column - 1}].symbol += bytes.substr(i, length);
    } else {
      grid.cells[{row, column}] = Cell{bytes.substr(i, length), fg, bg, inverse};
    }
    column += columns;
    i += length;
  }
  return grid;
}

// Left half blue, right half light grey: the colours must land on the right cells.
Screen HalfBlueHalfGrey() {
  Screen screen(640, 480, 7);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 320; ++x) screen.Set(x, y, 1);
  }
  return screen;
}

TEST(CellsTest, TruecolorCellsShowThePaletteColorsInTheirHalves) {
  const CellGrid grid =
      ReadCells(display::EncodeCells(HalfBlueHalfGrey(), Pc, 80, 23, {"TERM=xterm-256color"}));
  EXPECT_THAT(grid.unknown, testing::IsEmpty());
  EXPECT_TRUE(grid.truecolor);
  for (int row = 1; row <= 23; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_TRUE(grid.cells.count({row, column})) << row << "," << column;
    }
    EXPECT_FALSE(grid.cells.count({row, 81})) << "row " << row << " stays within the window";
  }
  EXPECT_FALSE(grid.cells.count({24, 1}));
  for (int row : {1, 12, 23}) {
    for (int column : {1, 20, 39})
      EXPECT_EQ(grid.Shown(row, column), Pc[1]) << row << "," << column;
    for (int column : {42, 60, 80})
      EXPECT_EQ(grid.Shown(row, column), Pc[7]) << row << "," << column;
  }
}

TEST(CellsTest, SixteenColorTerminalGetsTheNearestPens) {
  const CellGrid grid =
      ReadCells(display::EncodeCells(HalfBlueHalfGrey(), Pc, 40, 10, {"TERM=linux"}));
  EXPECT_THAT(grid.unknown, testing::IsEmpty());
  EXPECT_FALSE(grid.truecolor);
  EXPECT_FALSE(grid.pens.empty());
  for (int row : {1, 5, 10}) {
    EXPECT_EQ(grid.Shown(row, 3), Xterm16[4]) << "blue pen, row " << row;
    EXPECT_EQ(grid.Shown(row, 38), Xterm16[7]) << "light grey pen, row " << row;
  }
}

// The ten-product chart whose labels meet in cells (chart_fixtures.h).
const Screen& TenProductChart() {
  StartOffscreenGraph(VGA, VGAHi);
  chart::DrawChart(TableOf(TenMeetingLabels));
  return GraphScreen();
}

// Each side of the frame is its eighth block in the frame's green on the grey inside, in a box of
// every size (cells of more and of fewer than 8 pixels of the picture): never a seven-eighths block
// in grey on green, which rxvt-unicode draws as a full block and st as dashes.
TEST(CellsTest, EachFrameSideIsItsEighthBlockInTheFramesGreen) {
  const Screen& screen = TenProductChart();
  for (const term::WindowSize window : {term::WindowSize{80, 24, 0, 0},
                                        {80, 24, 480, 312},
                                        {100, 30, 0, 0},
                                        {120, 40, 0, 0},
                                        {200, 60, 0, 0}}) {
    const display::CellBox box = display::ChartCellBox(640, 480, window);
    SCOPED_TRACE(std::to_string(box.columns) + " x " + std::to_string(box.rows));
    const CellGrid grid =
        ReadCells(display::EncodeCells(screen, Pc, box.columns, box.rows, {"TERM=xterm-256color"}));
    const auto expect = [&](int row, int column, const char* symbol) {
      const Cell& cell = grid.cells.at({row, column});
      EXPECT_EQ(cell.symbol, symbol) << row << "," << column;
      EXPECT_EQ(cell.fg, Pc[2]) << row << "," << column;
      EXPECT_EQ(cell.bg, Pc[7]) << row << "," << column;
    };
    for (int row = 2; row < box.rows; ++row) {
      expect(row, 1, "\u258F");
      expect(row, box.columns, "\u2595");
    }
    for (int column = 2; column < box.columns; ++column) {
      expect(1, column, "\u2594");
      expect(box.rows, column, "\u2581");
    }
  }
}

// WCAG's contrast of two colours, from their relative luminances.
double Contrast(const Rgb& a, const Rgb& b) {
  const auto luminance = [](const Rgb& color) {
    const auto linear = [](std::uint8_t channel) {
      const double c = channel / 255.0;
      return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.r) + 0.7152 * linear(color.g) + 0.0722 * linear(color.b);
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colours come from the terminal's description: chafa's sequences, and inside a multiplexer no
// more than the terminfo database gives its TERM (GNU screen shows TERM=screen in 8 colours); a
// terminal emulator keeps chafa's choice whatever terminfo says (plain xterm: 8 colours there).
// In 8 colours no 256-colour or direct-colour sequence goes out, and every letter reads at 2 : 1 on
// the 8 basic colours.
TEST(CellsTest, ColoursAreThoseTheTerminalsDescriptionGives) {
  const struct {
    std::vector<std::string> environment;
    const char* colours;
  } cases[] = {
      {{"TERM=screen"}, "8"},
      {{"TERM=screen", "STY=4242.pts-1.host"}, "8"},
      {{"TERM=screen.xterm-256color", "STY=4242.pts-1.host"}, "256"},
      {{"TERM=screen-256color"}, "256"},
      {{"TERM=tmux-256color", "TMUX=/tmp/tmux-1000/default,1,0"}, "256"},
      {{"TERM=xterm-256color", "TMUX=/tmp/tmux-1000/default,1,0"}, "256"},
      {{"TERM=xterm-256color"}, "truecolor"},
      {{"TERM=xterm"}, "256"},
      {{"TERM=linux"}, "16"},
  };
  const Screen& screen = TenProductChart();
  const std::regex sgr("\x1b\\[([0-9;]*)m");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment.front() + (c.environment.size() > 1 ? " " + c.environment[1] : ""));
    const std::string bytes = display::EncodeCells(screen, Pc, 61, 23, c.environment);
    bool direct = false, pens256 = false, bright = false;
    for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), sgr);
         it != std::sregex_iterator(); ++it) {
      const std::string params = (*it)[1];
      direct = direct || params.find("38;2;") != std::string::npos;
      pens256 = pens256 || params.find("38;5;") != std::string::npos ||
                params.find("48;5;") != std::string::npos;
      bright = bright || std::regex_search(params, std::regex("(^|;)(9[0-7]|10[0-7])(;|$)"));
    }
    const std::string colours = direct ? "truecolor" : pens256 ? "256" : bright ? "16" : "8";
    EXPECT_EQ(colours, c.colours);
    if (colours != "8") continue;
    const CellGrid grid = ReadCells(bytes);
    EXPECT_THAT(grid.unknown, testing::IsEmpty());
    int letters = 0;
    for (const auto& [at, cell] : grid.cells) {
      const bool block = cell.symbol == " " ||
                         (cell.symbol.size() == 3 && cell.symbol.compare(0, 2, "\xE2\x96") == 0);
      if (block) continue;
      ++letters;
      ASSERT_TRUE(cell.fg && cell.bg) << at.first << "," << at.second;
      EXPECT_GE(Contrast(*cell.fg, *cell.bg), 2.0)
          << at.first << "," << at.second << " " << cell.symbol;
    }
    EXPECT_GE(letters, 60);  // the title and the ten labels
  }
}

// ---- switching to graphics and back ----

// Entering and leaving blank the screen without erasing it as a whole (which would put an empty
// screenful into VTE's scrollback after the console's own clearing).
TEST(GraphicsBytesTest, EnterBlanksAndHidesTheCursorLeaveBringsBackABlankTextScreen) {
  // On the alternate screen and back off it, then what the text screen holds (what the shell wrote
  // during a stop) scrolled into the history by 23 line feeds in a window of 24 rows, and the text
  // screen cleared.
  const std::string enter = "\x1b[0m\x1b[?1049h\x1b[H\x1b[J\x1b[?25l",
                    leave = "\x1b[?1049l\x1b[0m" + std::string(23, '\n') + "\x1b[H\x1b[J\x1b[?25h";
  // Each protocol's own part first (kitty deletes its image); one not told here, at least the text
  // screen back after its own part.
  const std::map<std::string_view, std::string> leaves = {
      {"sixel", leave},
      {"kitty", "\x1b_Ga=d,d=I,i=1616,q=2\x1b\\" + leave},
      {"iterm2", leave},
      {"cells", leave},
  };
  EXPECT_EQ(display::EnterGraphicsBytes(), enter);
  for (const display::Protocol* protocol : display::Protocols()) {
    SCOPED_TRACE(protocol->name);
    const auto backend = protocol->make({});
    const auto found = leaves.find(protocol->name);
    EXPECT_EQ(display::LeaveGraphicsBytes(backend->Leave(), 24),
              found != leaves.end() ? found->second : std::string(backend->Leave()) + leave);
  }
}

// A cell frame draws its rows unwrapped from the top, so that one made for a larger window scrolls
// nothing, and turns wrapping back on for the text after it.
TEST(GraphicsBytesTest, CellFrameFillsItsBoxClearsTheRestAndWaitsOnTheLastRow) {
  const Screen screen = HalfBlueHalfGrey();
  for (const term::WindowSize window :
       {term::WindowSize{80, 24, 0, 0}, term::WindowSize{132, 43, 0, 0},
        term::WindowSize{40, 40, 0, 0}}) {  // the last as wide as the window
    const display::CellBox box = display::ChartCellBox(640, 480, window);
    const std::string frame = FrameOf("cells", screen, window);
    ASSERT_EQ(frame.rfind("\x1b[?7l\x1b[H", 0), 0u) << "rows that do not wrap, from the top";
    const CellGrid grid = ReadCells(frame);
    EXPECT_TRUE(grid.cells.count({box.rows, box.columns}));
    EXPECT_FALSE(grid.cells.count({box.rows, box.columns + 1}));
    EXPECT_FALSE(grid.cells.count({box.rows + 1, 1}));
    EXPECT_EQ(grid.clearedRows.size(), static_cast<std::size_t>(box.rows));
    EXPECT_EQ(grid.clearedBelow, box.rows + 1);
    EXPECT_TRUE(frame.ends_with("\x1b[" + std::to_string(window.rows) + ";1H\x1b[?7h"));
  }
}

// The box keeps the picture's shape by the cells' shape and leaves the last row free.
TEST(CellBoxTest, KeepsThePicturesShapeByTheCellsShape) {
  const struct {
    int width, height;
    term::WindowSize window;
    display::CellBox box;
  } cases[] = {
      {640, 480, {80, 24, 0, 0}, {61, 23}},  // cells of unknown shape count as 1 : 2
      {640, 480, {200, 60, 0, 0}, {157, 59}},
      {640, 480, {80, 24, 480, 312}, {66, 23}},              // xterm's 6 x 13 cells
      {640, 480, {80, 24, 640, 384}, {61, 23}},              // 8 x 16
      {640, 480, {40, 40, 400, 800}, {40, 15}},              // narrow window: the width decides
      {640, 350, {80, 24, 0, 0}, {80, 22}},                  // EGA
      {640, 350, {80, 24, 480, 312}, {80, 20}},              // EGA, 6 x 13: the width decides
      {640, 350, {200, 60, 1600, 960}, {200, 55}},           // EGA, 8 x 16
      {640, 480, {80, 24, 80, 24}, {31, 23}},                // 1 x 1 pixel cells: square
      {640, 480, {80, 1, 0, 0}, {3, 1}},                     // one row: it is used
      {640, 480, {46341, 46341, 0, 0}, {1000, 375}},         // bounded at 1000 x 500 cells
      {640, 480, {46341, 46341, 60000, 60000}, {667, 500}},  // square cells, bounded
      {640, 480, {80, 24, 60000, 60000}, {80, 18}},          // 750 x 2500 pixel cells
      {640, 480, {80, 24, 8000, 240}, {15, 23}},             // 100 x 10: 2 : 1 at the most
      {640, 480, {0, 0, 0, 0}, {0, 0}},
      {0, 0, {80, 24, 0, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display::ChartCellBox(c.width, c.height, c.window), c.box)
        << c.width << "x" << c.height << " in " << c.window.columns << "x" << c.window.rows << ", "
        << c.window.pixelWidth << "x" << c.window.pixelHeight << " pixels";
  }
}

// A grey screen with a blue title and white labels drawn on it, as the chart draws them.
Screen GreyWithTexts() {
  Screen screen(640, 480, 7);
  graphics::DrawText(screen, 10, 10, "Bagasi boyinsha diagramma kuru", 1, H::Left, V::Top);
  graphics::DrawText(screen, 417, 189, "Nan", 15, H::Left, V::Bottom);
  graphics::DrawText(screen, 284, 135, "\xD0\x9C\xD0\xBE\xD0\xBB\xD0\xBE\xD0\xBA\xD0\xBE", 15,
                     H::Right, V::Bottom);
  graphics::DrawText(screen, 303, 348, "\xE8\x8C\xB6\xE5\x8F\xB6", 15, H::Right,
                     V::Bottom);  // two wide
  graphics::DrawText(screen, 630, 470, "cut at the right edge", 15, H::Left, V::Bottom);
  return screen;
}

std::string RowText(const CellGrid& grid, int row, int from, int to) {
  std::string text;
  for (int column = from; column <= to; ++column) {
    auto it = grid.cells.find({row, column});
    if (it != grid.cells.end()) text += it->second.symbol;
  }
  return text;
}

TEST(CellsTest, TextsAreTerminalTextAtTheirAnchorsAndTheirGlyphPixelsAreLeftOut) {
  const Screen screen = GreyWithTexts();
  const CellGrid grid =
      ReadCells(display::EncodeCells(screen, Pc, 61, 23, {"TERM=xterm-256color"}));
  EXPECT_THAT(grid.unknown, testing::IsEmpty());
  // Anchor (x, y) is in cell (x * 61 / 640, y * 23 / 480), 0-based; the outermost cells are the
  // frame's, so a text there moves in, or is left out in the last column.
  const struct {
    int row, from, to;
    std::string text;
    Rgb color;
  } texts[] = {
      {2, 2, 31, "Bagasi boyinsha diagramma kuru", Pc[1]},  // left at (10, 10): cell (0, 0)
      {10, 40, 42, "Nan", Pc[15]},                          // left at (417, 189)
      {7, 23, 28, "\xD0\x9C\xD0\xBE\xD0\xBB\xD0\xBE\xD0\xBA\xD0\xBE", Pc[15]},  // ends at 284
      {17, 26, 29, "\xE8\x8C\xB6\xE5\x8F\xB6", Pc[15]},  // ends at 303: 4 columns
  };
  for (const auto& t : texts) {
    EXPECT_EQ(RowText(grid, t.row, t.from, t.to), t.text) << t.text;
    EXPECT_EQ(grid.cells.at({t.row, t.from}).fg, t.color) << t.text;
    EXPECT_EQ(grid.cells.at({t.row, t.from}).bg, Pc[7]) << t.text;
  }
  // "cut at the right edge" starts in the last column: none of it shows.
  EXPECT_FALSE(grid.cells.count({23, 62}));
  // Everything else is the grey beneath the glyphs.
  int grey = 0;
  for (const auto& entry : grid.cells) {
    // A plain reference, not a structured binding: C++20 lets a lambda capture a binding, but
    // clang before 16 refuses it.
    const auto& at = entry.first;
    const bool text = std::any_of(std::begin(texts), std::end(texts), [&](const auto& t) {
      return at.first == t.row && at.second >= t.from && at.second <= t.to;
    });
    if (text) continue;
    EXPECT_EQ(grid.Shown(at.first, at.second), Pc[7]) << at.first << "," << at.second;
    ++grey;
  }
  EXPECT_EQ(grey, 61 * 23 - 30 - 3 - 6 - 4);
}

// A combining mark goes out right after the letter it was typed after, and takes no column.
TEST(CellsTest, CombiningMarksGoOutWithTheirLetter) {
  Screen screen(640, 480, 7);
  graphics::DrawText(screen, 200, 105, "e\xCC\x81te!", 15, H::Left, V::Bottom);
  const std::string bytes = display::EncodeCells(screen, Pc, 64, 24, {"TERM=xterm-256color"});
  EXPECT_NE(bytes.find("e\xCC\x81te!"), std::string::npos);
  const CellGrid grid = ReadCells(bytes);
  EXPECT_EQ(RowText(grid, 6, 21, 24), "e\xCC\x81te!");
  EXPECT_EQ(grid.cells.at({6, 21}).symbol, "e\xCC\x81");
}

}  // namespace
