// Time per frame and bytes on the wire for each way of showing the chart, and img2sixel on the same
// picture for comparison. The chart: three products priced 10, 20 and 35.5 on a 640x480 screen.
//
// Two measurements: Google Benchmark's warm frames, each path repeated in one process; and with
// --first-frame [samples], the graphics start and the first frame in a fresh process, the ones a
// user waits for: each sample is a new process (this program again, with --sample) that times the
// path's first run (with what the graphics start does after the last Enter), then the median of
// the same path's next runs, and reports both with its peak memory. With --replay FILE it is the
// limit that bench/pty_bench.py measures the program against: a process already running on a
// terminal that writes the file's bytes at the first Enter.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chart/price_chart.h"
#include "display/backend.h"
#include "display/cells.h"
#include "display/detect.h"
#include "display/display.h"
#include "display/png.h"
#include "display/presenter.h"
#include "graphics/driver_file.h"
#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "graphics/screen.h"
#include "tools/sample_products.h"

using namespace graphics;
using namespace display;
using namespace entry;
using namespace chart;

extern char** environ;

namespace {

// A window of columns x rows cells of the given pixels.
term::WindowSize Window(int columns, int rows, int cellWidth, int cellHeight) {
  return {columns, rows, columns * cellWidth, rows * cellHeight};
}

// Each way of showing the chart: the bytes of one frame from the drawn screen, by the backend the
// graphics start made. The one place to re-point when the encoders' interface changes. `first`:
// also measured in fresh processes.
struct Path {
  const char* name;
  bool first;
  const char* protocol;     // the backend the graphics start makes ...
  term::WindowSize window;  // ... and prepares for this window
  std::function<std::string(display::Backend&, const Screen&)> frame;
};

// The graphics start as InitGraph does it once the terminal is known: the screen's memory, then the
// path's backend with its buffers for the path's window.
std::unique_ptr<display::Backend> StartGraphics(const Path& path) {
  StartOffscreenGraph(VGA, VGAHi);
  std::unique_ptr<display::Backend> backend = display::FindProtocol(path.protocol)->make({});
  backend->Prepare(GraphScreen(), path.window);
  return backend;
}

std::string CellsFor(const Screen& screen, int columns, int rows, const char* term) {
  const display::CellBox box =
      display::ChartCellBox(screen.width, screen.height, {columns, rows, 0, 0});
  return display::EncodeCells(screen, graphics::DriverPalette(), box.columns, box.rows, {term});
}

// A path through a backend's frame, in the window.
Path Shown(const char* name, bool first, const char* protocol, term::WindowSize window) {
  return {name, first, protocol, window, [window](display::Backend& backend, const Screen& s) {
            return backend.Frame(s, graphics::DriverPalette(), window);
          }};
}

const std::vector<Path>& Paths() {
  static const std::vector<Path> paths = {
      Shown("sixel", true, "sixel", {}),
      // A window of 640 x 480 pixels (80 x 30 cells of 8 x 16): slightly shrunk, to 618 x 464.
      Shown("sixel_shrunk_slightly_80x30_8x16", true, "sixel", Window(80, 30, 8, 16)),
      // xterm's 80 x 24 window of 6 x 13 cells (480 x 312 pixels): shrunk to 398 x 299.
      Shown("sixel_shrunk_80x24_6x13", true, "sixel", Window(80, 24, 6, 13)),
      // Two, three and four times as large in windows of 8 x 16 cells, the last 4K-like
      // (3840 x 2160), written directly.
      Shown("sixel_doubled_160x61_8x16", true, "sixel", Window(160, 61, 8, 16)),
      Shown("sixel_tripled_240x91_8x16", false, "sixel", Window(240, 91, 8, 16)),
      Shown("sixel_quadrupled_480x135_8x16", true, "sixel", Window(480, 135, 8, 16)),
      Shown("kitty", true, "kitty", {}),
      Shown("kitty_shrunk_80x24_6x13", false, "kitty", Window(80, 24, 6, 13)),
      Shown("kitty_doubled_160x61_8x16", true, "kitty", Window(160, 61, 8, 16)),
      Shown("kitty_tripled_240x91_8x16", false, "kitty", Window(240, 91, 8, 16)),
      Shown("kitty_quadrupled_480x135_8x16", true, "kitty", Window(480, 135, 8, 16)),
      Shown("iterm2", true, "iterm2", {}),
      Shown("iterm2_quadrupled_480x135_8x16", false, "iterm2", Window(480, 135, 8, 16)),
      // Character cells of unknown shape for TERM=xterm-256color (truecolor), set by main.
      Shown("cells_80x24", true, "cells", {80, 24, 0, 0}),
      Shown("cells_200x60", true, "cells", {200, 60, 0, 0}),
      Shown("cells_46341x46341", false, "cells", {46341, 46341, 0, 0}),
      {"cells_80x24_256_colours",
       false,
       "cells",
       {80, 24, 0, 0},
       [](display::Backend&, const Screen& s) { return CellsFor(s, 80, 24, "TERM=xterm"); }},
      {"cells_80x24_16_colours",
       false,
       "cells",
       {80, 24, 0, 0},
       [](display::Backend&, const Screen& s) { return CellsFor(s, 80, 24, "TERM=linux"); }},
  };
  return paths;
}

// The graphics start and the chart on the in-memory screen.
const Screen& DrawTheChart() {
  StartOffscreenGraph(VGA, VGAHi);
  DrawChart(ThreeProducts());
  return GraphScreen();
}

// ---- warm frames (Google Benchmark) ----

void BM_DrawChart(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(DrawTheChart().pixels.data());
}
BENCHMARK(BM_DrawChart)->Unit(benchmark::kMillisecond);

// A frame from the drawn chart, by a backend made and prepared once; `whole`: the drawing too.
// Wall time: chafa's worker threads do part of the cells' work.
void BM_Path(benchmark::State& state, const Path* path, bool whole) {
  const std::unique_ptr<display::Backend> backend = StartGraphics(*path);
  DrawChart(ThreeProducts());
  const Screen* screen = &GraphScreen();
  std::size_t bytes = 0;
  for (auto _ : state) {
    if (whole) screen = &DrawTheChart();
    const std::string frame = path->frame(*backend, *screen);
    bytes = frame.size();
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  if (std::string_view(path->name) == "kitty") {
    state.counters["png_bytes"] =
        static_cast<double>(display::EncodePng(*screen, graphics::DriverPalette()).size());
  }
}

void RegisterPaths() {
  for (const Path& path : Paths()) {
    benchmark::RegisterBenchmark((std::string("BM_Frame/") + path.name).c_str(), BM_Path, &path,
                                 false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (const Path& path : Paths()) {
    if (!path.first) continue;
    benchmark::RegisterBenchmark((std::string("BM_Whole/") + path.name).c_str(), BM_Path, &path,
                                 true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

// libsixel's own command line tool on the same chart as a PNG, 16 colours: one process a frame.
int RunImg2sixel(const std::string& in, const std::string& out) {
  std::vector<std::string> words = {"img2sixel", "-p", "16", "-o", out, in};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "img2sixel", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_Img2sixel(benchmark::State& state) {
  const std::string in = "/tmp/chart_bench_" + std::to_string(getpid()) + ".png";
  const std::string out = "/tmp/chart_bench_" + std::to_string(getpid()) + ".six";
  std::ofstream(in, std::ios::binary)
      << display::EncodePng(DrawTheChart(), graphics::DriverPalette());
  for (auto _ : state) {
    if (RunImg2sixel(in, out) != 0) {
      state.SkipWithError("img2sixel failed");
      break;
    }
  }
  struct stat info {};
  if (stat(out.c_str(), &info) == 0) state.counters["bytes"] = static_cast<double>(info.st_size);
  std::remove(in.c_str());
  std::remove(out.c_str());
}
BENCHMARK(BM_Img2sixel)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- first frames (fresh processes) ----

using Clock = std::chrono::steady_clock;
constexpr int WarmRuns = 30;

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// What the graphics start does after the last Enter, the screen made ahead: the driver file read
// and graphics opened on that screen.
void StartOnScreenMadeAhead(const std::string& driverFile, Screen ready) {
  const DriverLoad load = ReadDriverFile(driverFile);
  const DriverMode* vga = FindDriverMode(load.data, VGA, VGAHi);
  if (load.result != grOk || vga == nullptr ||
      OpenGraph(*vga, load.data.palette, std::move(ready)) != grOk)
    std::abort();
}

// One sample, in a process of its own, of what follows the last Enter: "start NAME" (the graphics
// start on the screen and the path's backend made during the dialogue: the driver file read,
// graphics opened), "draw" (the chart on a screen just started, untimed), "frame NAME" (the frame
// of a chart drawn first, untimed) or "whole NAME" (start, drawing and frame). What the program
// makes during the dialogue (the screen, the path's backend and its buffers for its window) is made
// before each run, untimed. Prints the first run's and the median warm run's milliseconds, the
// frame's bytes and the first run's page faults.
int Sample(std::string_view mode, std::string_view name, int warmRuns) {
  const Path* path = nullptr;
  for (const Path& p : Paths()) {
    if (p.name == name) path = &p;
  }
  if (mode != "draw" && path == nullptr) return 2;
  const bool starts = mode == "start" || mode == "whole";
  const bool draws = mode == "draw" || mode == "whole";
  const bool frames = mode == "frame" || mode == "whole";
  const std::string driverFile = "/tmp/chart_bench_" + std::to_string(getpid()) + ".bgi";
  const DriverFileBytes driverBytes = EncodeDriverFile(BuiltInDriverData());
  std::ofstream(driverFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(driverBytes.data()),
             static_cast<std::streamsize>(driverBytes.size()));
  std::unique_ptr<display::Backend> backend;
  // What the program makes during the dialogue: the screen, and the path's backend with its buffers
  // for the path's window.
  const auto madeAhead = [&] {
    Screen ready(640, 480);
    if (path != nullptr) {
      backend = display::FindProtocol(path->protocol)->make({});
      backend->Prepare(ready, path->window);
    }
    return ready;
  };
  if (!starts) {
    StartOnScreenMadeAhead(driverFile, madeAhead());
    if (mode == "frame") DrawChart(ThreeProducts());
  }
  std::size_t bytes = 0;
  bool first = true;
  const auto run = [&] {
    // Each run begins where the program's does after the last Enter: the screen and the backend
    // made ahead (the last run's given back), or for "draw" a screen just started; none of that is
    // timed.
    std::optional<Screen> ready;
    if (starts) {
      backend.reset();
      CloseGraph();
      ready.emplace(madeAhead());
    } else if (mode == "draw" && !std::exchange(first, false)) {
      StartOffscreenGraph(VGA, VGAHi);
    }
    const Clock::time_point start = Clock::now();
    if (starts) StartOnScreenMadeAhead(driverFile, std::move(*ready));
    if (draws) DrawChart(ThreeProducts());
    if (frames) {
      const std::string frame = path->frame(*backend, GraphScreen());
      bytes = frame.size();
      benchmark::DoNotOptimize(frame.data());
    }
    return Milliseconds(Clock::now() - start);
  };
  const long faults = MinorFaults();
  const double firstRun = run();
  const long firstFaults = MinorFaults() - faults;
  std::vector<double> warm;
  for (int i = 0; i < warmRuns; ++i) warm.push_back(run());
  std::remove(driverFile.c_str());
  std::printf("%.4f %.4f %zu %ld\n", firstRun, Median(warm), bytes, firstFaults);
  return 0;
}

struct SampleResult {
  double first = 0;
  double warm = 0;
  std::size_t bytes = 0;
  long faults = 0;
  long peakKb = 0;
};

// Runs this program once more with --sample and reads what it printed.
bool RunSample(const std::string& mode, const std::string& name, SampleResult& result) {
  int out[2];
  if (pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> words = {"chart_bench", "--sample", mode, name};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  if (spawned != 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return false;
  result.peakKb = usage.ru_maxrss;
  return std::sscanf(text.c_str(), "%lf %lf %zu %ld", &result.first, &result.warm, &result.bytes,
                     &result.faults) == 4;
}

int FirstFrames(int samples) {
  struct Row {
    std::string label;
    std::string mode;
    std::string name;
  };
  std::vector<Row> rows;
  for (const Path& path : Paths()) {
    if (path.first) rows.push_back({std::string("start ") + path.name, "start", path.name});
  }
  rows.push_back({"draw the chart", "draw", ""});
  for (const Path& path : Paths()) {
    if (path.first) rows.push_back({path.name, "frame", path.name});
  }
  for (const Path& path : Paths()) {
    if (path.first)
      rows.push_back({std::string("start + draw + ") + path.name, "whole", path.name});
  }
  std::printf(
      "First frame in a fresh process and warm frame in the same process, median of %d "
      "processes (ms)\n",
      samples);
  std::printf("%-46s %9s %9s %11s %8s %13s %8s\n", "case", "first", "warm", "first/warm", "bytes",
              "first faults", "peak KB");
  for (const Row& row : rows) {
    std::vector<double> first, warm, faults, peak;
    std::size_t bytes = 0;
    for (int i = 0; i < samples; ++i) {
      SampleResult result;
      if (!RunSample(row.mode, row.name, result)) {
        std::fprintf(stderr, "chart_bench: the sample for %s failed\n", row.label.c_str());
        return 1;
      }
      first.push_back(result.first);
      warm.push_back(result.warm);
      faults.push_back(static_cast<double>(result.faults));
      peak.push_back(static_cast<double>(result.peakKb));
      bytes = result.bytes;
    }
    const double f = Median(first), w = Median(warm);
    std::printf("%-46s %9.3f %9.3f %11.2f %8zu %13.0f %8.0f\n", row.label.c_str(), f, w, f / w,
                bytes, Median(faults), Median(peak));
    std::fflush(stdout);
  }
  return 0;
}

// ---- the limit for bench/pty_bench.py ----

// On the terminal that standard input and output are, in raw modes (nothing echoed, the bytes
// written as they are): writes "R" once ready, waits for a CR or LF, then writes the file's bytes
// and ends.
int Replay(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  termios modes{};
  if (!in || tcgetattr(STDIN_FILENO, &modes) != 0) return 1;
  cfmakeraw(&modes);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &modes) != 0 || write(STDOUT_FILENO, "R", 1) != 1) return 1;
  for (char c = 0; c != '\r' && c != '\n';) {
    if (read(STDIN_FILENO, &c, 1) != 1) return 1;
  }
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data() + at, bytes.size() - at);
    if (n <= 0) return 1;
    at += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The cells' colour depth comes from the environment, as in the program.
  setenv("TERM", "xterm-256color", 1);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  // --sample MODE NAME [WARM RUNS]: one sample; with 0 warm runs, for profiling the first alone.
  if ((args.size() == 3 || args.size() == 4) && args[0] == "--sample") {
    return Sample(args[1], args[2],
                  args.size() == 4 ? std::atoi(std::string(args[3]).c_str()) : WarmRuns);
  }
  if (args.size() == 2 && args[0] == "--replay") return Replay(std::string(args[1]));
  if (!args.empty() && args[0] == "--first-frame") {
    const int samples = args.size() > 1 ? std::atoi(std::string(args[1]).c_str()) : 21;
    return FirstFrames(std::max(samples, 1));
  }
  RegisterPaths();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
