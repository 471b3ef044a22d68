// Time per frame and bytes on the wire for each way of showing the chart, and img2sixel on the same
// picture for comparison. The chart: three products priced 10, 20 and 35.5 on a 640x480 screen.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "chart/price_chart.h"
#include "display/cells.h"
#include "display/detect.h"
#include "display/display.h"
#include "display/png.h"
#include "display/presenter.h"
#include "graphics/driver_file.h"
#include "graphics/graph.h"
#include "graphics/screen.h"
#include "tools/sample_products.h"

using namespace graphics;
using namespace display;
using namespace entry;
using namespace chart;

extern char** environ;

namespace {

const graphics::Screen& Chart() {
  static const graphics::Screen screen = [] {
    StartOffscreenGraph(VGA, VGAHi);
    DrawChart(ThreeProducts());
    return GraphScreen();
  }();
  return screen;
}

// Frames of one protocol's backend, kept from frame to frame as the presenter keeps it.
void Frame(benchmark::State& state, std::string_view protocol, term::WindowSize window) {
  const graphics::Screen& screen = Chart();
  const std::unique_ptr<display::Backend> backend = display::FindProtocol(protocol)->make({});
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string frame = backend->Frame(screen, graphics::DriverPalette(), window);
    bytes = frame.size();
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  if (protocol == "kitty" || protocol == "iterm2") {
    state.counters["png_bytes"] =
        static_cast<double>(display::EncodePng(screen, graphics::DriverPalette()).size());
  }
}

void BM_DrawChart(benchmark::State& state) {
  const ProductTable table = ThreeProducts();
  for (auto _ : state) {
    StartOffscreenGraph(VGA, VGAHi);
    DrawChart(table);
    benchmark::DoNotOptimize(GraphScreen().pixels.data());
  }
}
BENCHMARK(BM_DrawChart)->Unit(benchmark::kMillisecond);

void BM_Sixel(benchmark::State& state) { Frame(state, "sixel", {}); }
void BM_Kitty(benchmark::State& state) { Frame(state, "kitty", {}); }
void BM_Iterm2(benchmark::State& state) { Frame(state, "iterm2", {}); }
BENCHMARK(BM_Sixel)->Unit(benchmark::kMillisecond);
// Sixel fitted to a window of columns x rows cells of the given pixels: smaller (xterm's 80 x 24
// window of 6 x 13 cells), and two, three and four times as large.
void BM_SixelFitted(benchmark::State& state) {
  const int columns = static_cast<int>(state.range(0)), rows = static_cast<int>(state.range(1));
  const int cellWidth = static_cast<int>(state.range(2)),
            cellHeight = static_cast<int>(state.range(3));
  Frame(state, "sixel", {columns, rows, columns * cellWidth, rows * cellHeight});
}
BENCHMARK(BM_SixelFitted)
    ->Args({80, 24, 6, 13})
    ->Args({160, 50, 10, 20})
    ->Args({200, 75, 10, 20})
    ->Args({256, 97, 10, 20})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kitty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iterm2)->Unit(benchmark::kMillisecond);

// Character cells for the terminal that the environment names, in a columns x rows window of
// cells of unknown shape. Wall time: chafa's worker threads do part of the work.
void BM_Cells(benchmark::State& state, const char* term) {
  const graphics::Screen& screen = Chart();
  const std::vector<std::string> environment = {term};
  const display::CellBox box = display::ChartCellBox(
      screen.width, screen.height,
      {static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0, 0});
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string cells =
        display::EncodeCells(screen, graphics::DriverPalette(), box.columns, box.rows, environment);
    bytes = cells.size();
    benchmark::DoNotOptimize(cells.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(BM_Cells, truecolor, "TERM=xterm-256color")
    ->Args({80, 24})
    ->Args({200, 60})
    ->Args({46341, 46341})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Cells, indexed256, "TERM=xterm")
    ->Args({80, 24})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Cells, indexed16, "TERM=linux")
    ->Args({80, 24})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
  // The picture and img2sixel's output in a folder of the benchmark's own.
  std::string folder = (std::filesystem::temp_directory_path() / "chart_bench.XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string in = folder + "/chart.png";
  const std::string out = folder + "/chart.six";
  std::ofstream(in, std::ios::binary) << display::EncodePng(Chart(), graphics::DriverPalette());
  for (auto _ : state) {
    if (RunImg2sixel(in, out) != 0) {
      state.SkipWithError("img2sixel failed");
      break;
    }
  }
  struct stat info {};
  if (stat(out.c_str(), &info) == 0) state.counters["bytes"] = static_cast<double>(info.st_size);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Img2sixel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
