#include "display/png.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "display/deflate.h"
#include "display/runs.h"

namespace display {
namespace {

constexpr std::string_view Signature("\x89PNG\r\n\x1a\n", 8);
constexpr std::uint8_t Up = 2;  // the row filter that takes each byte less the one above it
// PNG's largest width and height.
constexpr std::size_t LargestSide = 0x7FFFFFFF;

void AppendBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFFu);
}

// A chunk's length and type; its data follows, then EndChunk.
std::size_t BeginChunk(std::string& out, std::string_view type) {
  const std::size_t start = out.size();
  AppendBigEndian(out, 0);
  out += type;
  return start;
}

// The chunk begun at `start` gets its length, and the CRC-32 of its type and data (zlib's).
void EndChunk(std::string& out, std::size_t start) {
  const std::size_t length = out.size() - start - 8;
  for (int i = 0; i < 4; ++i)
    out[start + static_cast<std::size_t>(i)] = static_cast<char>((length >> (24 - 8 * i)) & 0xFFu);
  const auto* typeAndData = reinterpret_cast<const Bytef*>(out.data() + start + 4);
  AppendBigEndian(out, static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), typeAndData,
                                                        static_cast<uInt>(length + 4))));
}

// A row of colour numbers, each `factor` times, two pixels a byte (the first in the high half) with
// the last byte's unused half 0: a run of one colour at a time, its whole bytes set at once.
void PackRow(const std::uint8_t* source, std::size_t width, std::size_t factor, std::uint8_t* out) {
  for (std::size_t x = 0; x < width;) {
    const std::size_t end = RunEnd(source, x, width);
    const unsigned color = term::ColorNumber(source[x]);
    std::size_t from = x * factor;  // the run's half bytes, from .. to - 1
    const std::size_t to = end * factor;
    if (from % 2 == 1) {
      out[from / 2] = static_cast<std::uint8_t>((out[from / 2] & 0xF0u) | color);
      ++from;
    }
    std::memset(out + from / 2, static_cast<int>(color * 0x11u), to / 2 - from / 2);
    if (to % 2 == 1) out[to / 2] = static_cast<std::uint8_t>(color << 4);
    x = end;
  }
}

}  // namespace

void PngBuffers::Prepare(int width) {
  if (width <= 0) return;
  const std::size_t bytes = (static_cast<std::size_t>(width) + 1) / 2;
  row.assign(bytes, 0);
  above.assign(bytes, 0);
  filtered.assign(bytes + 1, 0);
}

std::string EncodePng(const IndexedPixels& picture, const Palette& palette, int factor) {
  PngBuffers buffers;
  return EncodePng(picture, palette, factor, buffers);
}

// Every row goes out with the "up" filter. A row like the one above it is then all zeros, as are
// all but the first of an enlarged pixel's rows and most of the chart's rows: runs of one byte,
// which the deflater takes at the cost of a run, so the cost follows the picture's own rows and
// runs, not the pixels sent. The other rows are taken less the row above, bytes the deflater goes
// over a run at a time.
std::string EncodePng(const IndexedPixels& picture, const Palette& palette, int factor,
                      PngBuffers& buffers) {
  const std::size_t width = static_cast<std::size_t>(std::max(picture.width, 0));
  const std::uint8_t* pixels = picture.pixels.data();
  return EncodePng(
      PictureRows{picture.width, picture.height,
                  [pixels, width](int y) { return pixels + static_cast<std::size_t>(y) * width; }},
      palette, factor, buffers);
}

std::string EncodePng(const PictureRows& picture, const Palette& palette, int factor,
                      PngBuffers& buffers) {
  if (picture.width <= 0 || picture.height <= 0 || factor < 1) return {};
  const std::size_t f = static_cast<std::size_t>(factor);
  const std::size_t sourceWidth = static_cast<std::size_t>(picture.width);
  const std::size_t width = sourceWidth * f;
  const std::size_t height = static_cast<std::size_t>(picture.height) * f;
  if (width > LargestSide || height > LargestSide) return {};
  const std::size_t rowBytes = (width + 1) / 2;
  buffers.row.resize(rowBytes);
  buffers.above.assign(rowBytes, 0);  // above the first row: zeros
  buffers.filtered.resize(rowBytes + 1);

  std::string out(Signature);
  std::size_t chunk = BeginChunk(out, "IHDR");
  AppendBigEndian(out, static_cast<std::uint32_t>(width));
  AppendBigEndian(out, static_cast<std::uint32_t>(height));
  // 4 bits a pixel, palette colours; deflate, the usual filters, not interlaced.
  out.append({'\x04', '\x03', '\x00', '\x00', '\x00'});
  EndChunk(out, chunk);
  chunk = BeginChunk(out, "PLTE");
  for (const Rgb& color : palette)
    out.append(
        {static_cast<char>(color.r), static_cast<char>(color.g), static_cast<char>(color.b)});
  EndChunk(out, chunk);

  chunk = BeginChunk(out, "IDAT");
  RunDeflater deflater(out);
  std::uint8_t* filtered = buffers.filtered.data();
  filtered[0] = Up;
  const std::uint8_t* above = nullptr;  // the source row before
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* source = picture.row(y);
    std::size_t zeroRows = f;
    if (above == nullptr || std::memcmp(source, above, sourceWidth) != 0) {
      PackRow(source, sourceWidth, f, buffers.row.data());
      for (std::size_t i = 0; i < rowBytes; ++i)
        filtered[i + 1] = static_cast<std::uint8_t>(buffers.row[i] - buffers.above[i]);
      deflater.Bytes(filtered, rowBytes + 1);
      std::swap(buffers.row, buffers.above);
      zeroRows = f - 1;
    }
    for (std::size_t copy = 0; copy < zeroRows; ++copy) {
      deflater.Run(Up, 1);
      deflater.Run(0, rowBytes);
    }
    above = source;
  }
  deflater.Finish();
  EndChunk(out, chunk);
  EndChunk(out, BeginChunk(out, "IEND"));
  return out;
}

std::string ShownPng::Make(const IndexedPixels& picture, const Palette& palette,
                           const term::WindowSize& window, Size& size) {
  const Size own{picture.width, picture.height};
  size = ShownSizeIn(own, window);
  // Enlarged as it is written, which costs hardly more than the picture.
  const int factor = size.width >= own.width && own.width > 0 ? size.width / own.width : 1;
  return EncodePng(shown_.Rows(picture, size), palette, factor, png_);
}

void ShownPng::Prepare(const IndexedPixels& picture, const term::WindowSize& window) {
  const Size size = ShownSizeIn({picture.width, picture.height}, window);
  shown_.Prepare(picture, size);
  png_.Prepare(size.width);
}

}  // namespace display
