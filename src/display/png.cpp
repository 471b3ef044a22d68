#include "display/png.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "display/scale.h"

namespace display {
namespace {

void AppendPng(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<const char*>(data), length);
}
void FlushPng(png_structp) {}

// libpng's and zlib's allocations: from the buffers' block while it lasts, else malloc.
png_voidp AllocatePng(png_structp png, png_alloc_size_t size) {
  PngBuffers& buffers = *static_cast<PngBuffers*>(png_get_mem_ptr(png));
  constexpr std::size_t Align = alignof(std::max_align_t);
  const std::size_t rounded = (size + Align - 1) / Align * Align;
  const std::size_t capacity = buffers.memory.size() * sizeof(std::max_align_t);
  if (rounded <= capacity - buffers.used) {
    png_voidp block = reinterpret_cast<unsigned char*>(buffers.memory.data()) + buffers.used;
    buffers.used += rounded;
    return block;
  }
  return std::malloc(size);
}

void FreePng(png_structp png, png_voidp block) {
  const PngBuffers& buffers = *static_cast<const PngBuffers*>(png_get_mem_ptr(png));
  const auto* begin = reinterpret_cast<const unsigned char*>(buffers.memory.data());
  const auto* at = static_cast<const unsigned char*>(block);
  const auto within = std::less_equal<>()(begin, at) &&
                      std::less<>()(at, begin + buffers.memory.size() * sizeof(std::max_align_t));
  if (!within) std::free(block);  // the block's own memory is taken back at the next picture
}

// A row of colour numbers, each `factor` times, two pixels a byte (the first in the high half) with
// the last byte's unused half 0: a run of one colour at a time, its whole bytes set at once.
void PackRow(const std::uint8_t* source, std::size_t width, std::size_t factor, png_bytep out) {
  for (std::size_t x = 0; x < width;) {
    const std::size_t end = RunEnd(source, x, width);
    const unsigned color = term::ColorNumber(source[x]);
    std::size_t from = x * factor;  // the run's first and last-but-one half bytes
    const std::size_t to = end * factor;
    if (from % 2 == 1) {
      out[from / 2] = static_cast<png_byte>((out[from / 2] & 0xF0u) | color);
      ++from;
    }
    std::memset(out + from / 2, static_cast<int>(color * 0x11u), to / 2 - from / 2);
    if (to % 2 == 1) out[to / 2] = static_cast<png_byte>(color << 4);
    x = end;
  }
}

// Everything libpng needs, prepared before the setjmp so that a longjmp skips no destructor.
struct PngJob {
  png_uint_32 width = 0;  // as sent
  png_uint_32 height = 0;
  png_color palette[term::PaletteSize] = {};
  const std::uint8_t* pixels = nullptr;  // the picture's own rows
  std::size_t sourceWidth = 0;
  std::size_t sourceHeight = 0;
  std::size_t factor = 1;
  png_bytep row = nullptr;  // one row as sent
  std::string* out = nullptr;
  PngBuffers* buffers = nullptr;
};

// The chart is long runs of one colour and rows like the one above, and an enlarged one repeats
// each row factor times: the "up" filter turns every repeated row into zeros and zlib's run-length
// strategy packs the runs, several times faster than its best level for a few hundred bytes more
// (about 2.7 KB for a chart), and at a cost per repeated row of little more than zlib's pass over
// its bytes.
bool WritePng(PngJob& job) {
  job.buffers->used = 0;
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr,
                                              job.buffers, AllocatePng, FreePng);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, job.out, AppendPng, FlushPng);
  png_set_IHDR(png, info, job.width, job.height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, job.palette, static_cast<int>(term::PaletteSize));
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_strategy(png, Z_RLE);
  png_set_compression_mem_level(png, 4);
  png_write_info(png, info);
  for (std::size_t y = 0; y < job.sourceHeight; ++y) {
    const std::uint8_t* source = job.pixels + y * job.sourceWidth;
    // A row like the one above it is packed alike: it is sent as it is.
    if (y == 0 || std::memcmp(source, source - job.sourceWidth, job.sourceWidth) != 0)
      PackRow(source, job.sourceWidth, job.factor, job.row);
    for (std::size_t copy = 0; copy < job.factor; ++copy) png_write_row(png, job.row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void PngBuffers::Prepare(int width) {
  if (width <= 0) return;
  row.assign((static_cast<std::size_t>(width) + 1) / 2, 0);
  // zlib's state at memory level 4 and libpng's structs (154 KB for the chart), and libpng's few
  // row buffers for rows of up to 4096 pixels; written once so that their pages are there before
  // the first frame.
  constexpr std::size_t Bytes = std::size_t{176} * 1024;
  memory.assign(Bytes / sizeof(std::max_align_t), {});
}

std::string EncodePng(const IndexedPixels& picture, const Palette& palette, int factor) {
  PngBuffers buffers;
  return EncodePng(picture, palette, factor, buffers);
}

std::string EncodePng(const IndexedPixels& picture, const Palette& palette, int factor,
                      PngBuffers& buffers) {
  if (picture.width <= 0 || picture.height <= 0 || factor < 1) return {};
  const std::size_t f = static_cast<std::size_t>(factor);
  const std::size_t width = static_cast<std::size_t>(picture.width) * f;
  const std::size_t height = static_cast<std::size_t>(picture.height) * f;
  if (width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX) return {};
  buffers.row.resize((width + 1) / 2);
  std::string out;
  out.reserve(4096);
  PngJob job;
  job.width = static_cast<png_uint_32>(width);
  job.height = static_cast<png_uint_32>(height);
  for (std::size_t i = 0; i < term::PaletteSize; ++i)
    job.palette[i] = png_color{palette[i].r, palette[i].g, palette[i].b};
  job.pixels = picture.pixels.data();
  job.sourceWidth = static_cast<std::size_t>(picture.width);
  job.sourceHeight = static_cast<std::size_t>(picture.height);
  job.factor = f;
  job.row = buffers.row.data();
  job.out = &out;
  job.buffers = &buffers;
  if (!WritePng(job)) return {};
  return out;
}

std::string ShownPng::Make(const IndexedPixels& picture, const Palette& palette,
                           const term::WindowSize& window, Size& size) {
  const Size own{picture.width, picture.height};
  size = ShownSizeIn(own, window);
  // Enlarged as it is written, which costs hardly more than the picture.
  const int factor = size.width >= own.width && own.width > 0 ? size.width / own.width : 1;
  return EncodePng(shown_.Make(picture, size), palette, factor, png_);
}

void ShownPng::Prepare(const IndexedPixels& picture, const term::WindowSize& window) {
  const Size size = ShownSizeIn({picture.width, picture.height}, window);
  shown_.Prepare(picture, size);
  png_.Prepare(size.width);
}

}  // namespace display
