#include "display/png.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <functional>
#include <vector>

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

// Everything libpng needs, prepared before the setjmp so that a longjmp skips no destructor.
struct PngJob {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  png_color palette[term::PaletteSize] = {};
  png_bytep* rows = nullptr;
  std::string* out = nullptr;
  PngBuffers* buffers = nullptr;
};

// The chart is long runs of one colour and rows like the one above: the "up" filter turns repeated
// rows into zeros and zlib's run-length strategy packs the runs, several times faster than its
// best level for a few hundred bytes more (about 2.7 KB for a chart).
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
  png_write_image(png, job.rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void PngBuffers::Prepare(int width, int height) {
  if (width <= 0 || height <= 0) return;
  packed.assign((static_cast<std::size_t>(width) + 1) / 2 * static_cast<std::size_t>(height), 0);
  rows.assign(static_cast<std::size_t>(height), nullptr);
  // zlib's state at memory level 4 and libpng's structs (154 KB for the chart), and libpng's few
  // row buffers for rows of up to 4096 pixels; written once so that their pages are there before
  // the first frame.
  constexpr std::size_t Bytes = std::size_t{176} * 1024;
  memory.assign(Bytes / sizeof(std::max_align_t), {});
}

std::string EncodePng(const IndexedPixels& picture, const Palette& palette) {
  PngBuffers buffers;
  return EncodePng(picture, palette, buffers);
}

std::string EncodePng(const IndexedPixels& picture, const Palette& palette, PngBuffers& buffers) {
  if (picture.width <= 0 || picture.height <= 0) return {};
  const std::size_t width = static_cast<std::size_t>(picture.width);
  const std::size_t height = static_cast<std::size_t>(picture.height);
  const std::size_t rowBytes = (width + 1) / 2;
  std::vector<png_byte>& packed = buffers.packed;
  packed.assign(rowBytes * height, 0);
  std::vector<png_bytep>& rows = buffers.rows;
  rows.resize(height);
  for (std::size_t y = 0; y < height; ++y) {
    png_bytep row = packed.data() + y * rowBytes;
    rows[y] = row;
    const std::uint8_t* source = picture.pixels.data() + y * width;
    for (std::size_t x = 0; x < width; ++x) {
      const unsigned value = term::ColorNumber(source[x]);
      row[x / 2] = static_cast<png_byte>(row[x / 2] | (x % 2 == 0 ? value << 4 : value));
    }
  }
  std::string out;
  out.reserve(4096);
  PngJob job;
  job.width = static_cast<png_uint_32>(width);
  job.height = static_cast<png_uint_32>(height);
  for (std::size_t i = 0; i < term::PaletteSize; ++i)
    job.palette[i] = png_color{palette[i].r, palette[i].g, palette[i].b};
  job.rows = rows.data();
  job.out = &out;
  job.buffers = &buffers;
  if (!WritePng(job)) return {};
  return out;
}

std::string ShownPng::Make(const IndexedPixels& picture, const Palette& palette,
                           const term::WindowSize& window, Size& size) {
  size = ShownSizeIn({picture.width, picture.height}, window);
  return EncodePng(shown_.Make(picture, size, true), palette, png_);
}

void ShownPng::Prepare(const IndexedPixels& picture, const term::WindowSize& window) {
  const Size size = ShownSizeIn({picture.width, picture.height}, window);
  shown_.Prepare(picture, size, true);
  png_.Prepare(size.width, size.height);
}

}  // namespace display
