// Drives the whole frame path with arbitrary terminals: the replies detection scans, any window
// and cell size the tty or a reply may claim, and a picture with texts, through the backend of
// every protocol in detection's table; and checks what must hold whatever the terminal said.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <zlib.h>

#include "display/backend.h"
#include "display/detect.h"
#include "display/fit.h"
#include "display/png.h"
#include "display/sixel.h"
#include "graphics/driver_file.h"
#include "graphics/screen.h"

using namespace display;

namespace {

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

// A small picture of random colour runs with a text or two drawn on it.
graphics::Screen RandomPicture(FuzzedDataProvider& data) {
  const int width = data.ConsumeIntegralInRange(1, 96);
  const int height = data.ConsumeIntegralInRange(1, 72);
  graphics::Screen screen(width, height, data.ConsumeIntegralInRange<std::uint8_t>(0, 15));
  for (int runs = data.ConsumeIntegralInRange(0, 24); runs > 0; --runs) {
    const int y = data.ConsumeIntegralInRange(0, height - 1);
    const int x = data.ConsumeIntegralInRange(0, width - 1);
    const std::uint8_t color = data.ConsumeIntegralInRange<std::uint8_t>(0, 15);
    for (int n = data.ConsumeIntegralInRange(1, width); n > 0 && x + n <= width; --n)
      screen.Set(x + n - 1, y, color);
  }
  for (int texts = data.ConsumeIntegralInRange(0, 2); texts > 0; --texts) {
    const long x = data.ConsumeIntegralInRange(-200, 300);
    const long y = data.ConsumeIntegralInRange(-200, 300);
    const auto horizontal = static_cast<HorizontalJustify>(data.ConsumeIntegralInRange(0, 2));
    const auto vertical = static_cast<VerticalJustify>(data.ConsumeIntegralInRange(0, 2));
    graphics::DrawText(screen, x, y, data.ConsumeRandomLengthString(12),
                       data.ConsumeIntegralInRange<std::uint8_t>(0, 15), horizontal, vertical);
  }
  screen.palette = graphics::DriverPalette();
  return screen;
}

std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

// The PNG's rows, inflated by zlib (which checks the stream's check value) and their filters
// undone, are the picture's with every pixel a square of factor x factor.
void RequirePngShows(const std::string& png, const graphics::Screen& screen, int factor) {
  const auto f = static_cast<std::size_t>(factor);
  const std::size_t width = static_cast<std::size_t>(screen.width) * f;
  const std::size_t height = static_cast<std::size_t>(screen.height) * f;
  Require(png.size() > 33 && BigEndian(png, 16) == width && BigEndian(png, 20) == height,
          "the PNG's size");
  std::string data;
  for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + BigEndian(png, at)) {
    if (png.compare(at + 4, 4, "IDAT") == 0) data += png.substr(at + 8, BigEndian(png, at));
  }
  const std::size_t rowBytes = (width + 1) / 2;
  std::string rows((rowBytes + 1) * height + 1, '\0');
  uLongf size = rows.size();
  Require(uncompress(reinterpret_cast<Bytef*>(rows.data()), &size,
                     reinterpret_cast<const Bytef*>(data.data()), data.size()) == Z_OK &&
              size == rows.size() - 1,
          "the PNG's data inflates to its rows");
  std::string above(rowBytes, '\0');
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t start = y * (rowBytes + 1);
    Require(rows[start] == 2, "every row with the up filter");
    for (std::size_t i = 0; i < rowBytes; ++i)
      above[i] = static_cast<char>(rows[start + 1 + i] + above[i]);
    for (std::size_t x = 0; x < width; ++x) {
      const auto byte = static_cast<std::uint8_t>(above[x / 2]);
      const int shown = x % 2 == 0 ? byte >> 4 : byte & 15;
      Require(shown == screen.At(static_cast<int>(x / f), static_cast<int>(y / f)),
              "the PNG shows the picture");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  // What the terminal replied at the start, and what the tty says now.
  const AttributesScan scan = ScanAttributesReply(data.ConsumeRandomLengthString(256));
  Require(scan.areaWidth >= 0 && scan.areaWidth <= 99999 && scan.cellHeight <= 99999,
          "reply numbers are bounded");
  // Mostly windows of a screen's size, whose frames are quick; now and then any the tty can say.
  const int most = data.ConsumeIntegralInRange(0, 7) == 0 ? 65535 : 2000;
  term::WindowSize window;
  window.columns = data.ConsumeIntegralInRange(1, most);
  window.rows = data.ConsumeIntegralInRange(1, most);
  window.pixelWidth = data.ConsumeIntegralInRange(0, most);
  window.pixelHeight = data.ConsumeIntegralInRange(0, most);
  const CellPixels reported{scan.cellWidth, scan.cellHeight};
  const term::WindowSize area = TextArea(window, reported);
  Require(area.pixelWidth >= 0 && area.pixelHeight >= 0, "the text area is no negative size");
  Require((area.pixelWidth == 0) == (area.pixelHeight == 0), "both sides known, or neither");

  const graphics::Screen screen = RandomPicture(data);
  const Size own{screen.width, screen.height};
  if (const std::optional<Size> box = PictureBox(own, area)) {
    Require(box->width >= 1 && box->height >= 1, "a box holds a pixel");
    Require(box->width <= area.pixelWidth && box->height <= area.pixelHeight, "the box fits");
    const Size shown = ShownSize(own, *box, {scan.sixelLimitWidth, scan.sixelLimitHeight});
    Require(shown.width <= LargestPicture.width && shown.height <= LargestPicture.height,
            "no picture beyond the largest");
    Require(RowBelow(shown.height, area) <= area.rows, "the row below is on the screen");
  }
  TerminalTraits traits;
  traits.sixelLimitWidth = scan.sixelLimitWidth;
  traits.sixelLimitHeight = scan.sixelLimitHeight;
  traits.background = scan.background;
  traits.fromAttributes = data.ConsumeBool();
  // Every protocol of the table. A picture protocol's backend is made anew with what this terminal
  // told; a cell backend keeps its canvas from frame to frame, as it does for a run of the program.
  // Its box is bounded (1000 x 500 cells, checked by the unit tests); here windows up to a large
  // terminal's, so that the fuzzer runs many.
  term::WindowSize cellWindow = area;
  cellWindow.columns = std::min(cellWindow.columns, 300);
  cellWindow.rows = std::min(cellWindow.rows, 100);
  static std::vector<std::unique_ptr<Backend>> kept(Protocols().size());
  for (std::size_t i = 0; i < Protocols().size(); ++i) {
    const Protocol& protocol = *Protocols()[i];
    std::string frame;
    if (protocol.picture) {
      frame = protocol.make(traits)->Frame(screen, screen.palette, area);
    } else {
      if (!kept[i]) kept[i] = protocol.make({});
      frame = kept[i]->Frame(screen, screen.palette, cellWindow);
    }
    Require(!frame.empty(), "every frame has bytes");
  }
  const int factor = data.ConsumeIntegralInRange(1, 4);
  RequirePngShows(EncodePng(screen, screen.palette, factor), screen, factor);
  const std::string sixel = EncodeSixel(screen, screen.palette, factor);
  Require(sixel.starts_with("\x1bP0;1q") && sixel.ends_with("\x1b\\"), "one whole sixel string");
  return 0;
}
