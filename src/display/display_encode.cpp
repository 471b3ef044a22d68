// The screen as sixel (libsixel), as a 4-bit palette PNG (libpng) and as character cells
// (libchafa). Pixel encoders are exact: the screen's colour numbers go out as palette indices,
// unscaled and undithered, so that 8x8 text stays crisp.
#include <chafa.h>
#include <png.h>
#include <sixel.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <memory>

#include "display/display.h"
#include "display/term_info.h"
#include "term/sequences.h"

namespace platform {
namespace {

// ---- sixel ----

int AppendSixel(char* data, int size, void* target) {
  static_cast<std::string*>(target)->append(data, static_cast<std::size_t>(size));
  return size;
}

struct SixelOutputFree {
  void operator()(sixel_output_t* output) const { sixel_output_unref(output); }
};
struct SixelDitherFree {
  void operator()(sixel_dither_t* dither) const { sixel_dither_unref(dither); }
};

// ---- PNG ----

void AppendPng(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<const char*>(data), length);
}
void FlushPng(png_structp) {}

// Everything libpng needs, prepared before the setjmp so that a longjmp skips no destructor.
struct PngJob {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  png_color palette[16] = {};
  png_bytep* rows = nullptr;
  std::string* out = nullptr;
};

// The chart is long runs of one colour and rows like the one above: the "up" filter turns repeated
// rows into zeros and zlib's run-length strategy packs the runs, several times faster than its
// best level for a few hundred bytes more (about 2.7 KB for a chart).
bool WritePng(PngJob& job) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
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
  png_set_PLTE(png, info, job.palette, 16);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_strategy(png, Z_RLE);
  png_set_compression_mem_level(png, 4);
  png_write_info(png, info);
  png_write_image(png, job.rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// ---- character cells ----

// The richest colour depth the terminal has sequences for.
ChafaCanvasMode BestCanvasMode(const ChafaTermInfo* info) {
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT))
    return CHAFA_CANVAS_MODE_TRUECOLOR;
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256))
    return CHAFA_CANVAS_MODE_INDEXED_256;
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_16))
    return CHAFA_CANVAS_MODE_INDEXED_16;
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_8))
    return CHAFA_CANVAS_MODE_INDEXED_8;
  return CHAFA_CANVAS_MODE_FGBG;
}

struct CanvasConfigFree {
  void operator()(ChafaCanvasConfig* config) const { chafa_canvas_config_unref(config); }
};
struct CanvasFree {
  void operator()(ChafaCanvas* canvas) const { chafa_canvas_unref(canvas); }
};
struct SymbolMapFree {
  void operator()(ChafaSymbolMap* map) const { chafa_symbol_map_unref(map); }
};

std::string CellsWithTermInfo(const IndexedPixels& screen, const Palette& palette, int columns,
                              int rows, ChafaTermInfo* info) {
  if (columns <= 0 || rows <= 0 || screen.width <= 0 || screen.height <= 0) return {};
  std::vector<std::uint8_t> rgba(screen.pixels.size() * 4);
  for (std::size_t i = 0; i < screen.pixels.size(); ++i) {
    const Rgb& colour = palette[screen.pixels[i] & 15u];
    rgba[4 * i] = colour.r;
    rgba[4 * i + 1] = colour.g;
    rgba[4 * i + 2] = colour.b;
    rgba[4 * i + 3] = 255;
  }

  // Half blocks and quadrants: they draw the same in nearly every font, and chafa matches so few
  // symbols quickly (about 10 ms for 80x23 cells; all block and border symbols take ten times
  // that).
  std::unique_ptr<ChafaSymbolMap, SymbolMapFree> symbols(chafa_symbol_map_new());
  chafa_symbol_map_add_by_tags(
      symbols.get(), static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_QUAD |
                                                  CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_SPACE));
  chafa_symbol_map_remove_by_tags(
      symbols.get(),
      static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_INVERTED));

  std::unique_ptr<ChafaCanvasConfig, CanvasConfigFree> config(chafa_canvas_config_new());
  chafa_canvas_config_set_geometry(config.get(), columns, rows);
  chafa_canvas_config_set_canvas_mode(config.get(), BestCanvasMode(info));
  chafa_canvas_config_set_pixel_mode(config.get(), CHAFA_PIXEL_MODE_SYMBOLS);
  chafa_canvas_config_set_dither_mode(config.get(), CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_preprocessing_enabled(config.get(), FALSE);
  chafa_canvas_config_set_symbol_map(config.get(), symbols.get());
  chafa_canvas_config_set_work_factor(config.get(), 1.0f);
  // Repeats (CSI b) and skipped cells are left out: not every terminal and emulator knows them.
  chafa_canvas_config_set_optimizations(config.get(), CHAFA_OPTIMIZATION_REUSE_ATTRIBUTES);

  SetUpChafa();
  std::unique_ptr<ChafaCanvas, CanvasFree> canvas(chafa_canvas_new(config.get()));
  chafa_canvas_draw_all_pixels(canvas.get(), CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(),
                               screen.width, screen.height, screen.width * 4);
  GString* printed = chafa_canvas_print(canvas.get(), info);
  const std::string_view text(printed->str, printed->len);

  // Each row is placed by its own cursor position, whatever the terminal does with line feeds.
  std::string out;
  out.reserve(text.size() + static_cast<std::size_t>(rows) * 12);
  std::size_t start = 0;
  for (int row = 1; row <= rows && start <= text.size(); ++row) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out += seq::CursorTo(row, 1);
    out.append(text.substr(start, end - start));
    start = end + 1;
  }
  out += seq::ResetAttributes;
  g_string_free(printed, TRUE);
  return out;
}

}  // namespace

std::string EncodeSixel(const IndexedPixels& screen, const Palette& palette) {
  if (screen.width <= 0 || screen.height <= 0) return {};
  std::string out(seq::SixelTransparentStart);
  sixel_output_t* rawOutput = nullptr;
  if (SIXEL_FAILED(sixel_output_new(&rawOutput, AppendSixel, &out, nullptr))) return {};
  std::unique_ptr<sixel_output_t, SixelOutputFree> output(rawOutput);
  // The string's introducer is ours, so that it can ask for a transparent background; libsixel
  // writes from the "q" on.
  sixel_output_set_skip_dcs_envelope(output.get(), 1);
  sixel_output_set_palette_type(output.get(), SIXEL_PALETTETYPE_RGB);
  sixel_output_set_encode_policy(output.get(), SIXEL_ENCODEPOLICY_SIZE);

  sixel_dither_t* rawDither = nullptr;
  if (SIXEL_FAILED(sixel_dither_new(&rawDither, 16, nullptr))) return {};
  std::unique_ptr<sixel_dither_t, SixelDitherFree> dither(rawDither);
  unsigned char colours[16 * 3];
  for (std::size_t i = 0; i < 16; ++i) {
    colours[3 * i] = palette[i].r;
    colours[3 * i + 1] = palette[i].g;
    colours[3 * i + 2] = palette[i].b;
  }
  sixel_dither_set_palette(dither.get(), colours);
  sixel_dither_set_pixelformat(dither.get(), SIXEL_PIXELFORMAT_PAL8);
  sixel_dither_set_diffusion_type(dither.get(), SIXEL_DIFFUSE_NONE);

  // The encoder takes a mutable buffer; colour numbers above 15 would index past the palette.
  std::vector<unsigned char> indices(screen.pixels.size());
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = screen.pixels[i] & 15u;
  if (SIXEL_FAILED(sixel_encode(indices.data(), screen.width, screen.height, 8, dither.get(),
                                output.get()))) {
    return {};
  }
  return out + std::string(seq::StringEnd);
}

std::string EncodePng(const IndexedPixels& screen, const Palette& palette) {
  if (screen.width <= 0 || screen.height <= 0) return {};
  const std::size_t width = static_cast<std::size_t>(screen.width);
  const std::size_t height = static_cast<std::size_t>(screen.height);
  const std::size_t rowBytes = (width + 1) / 2;
  std::vector<png_byte> packed(rowBytes * height, 0);
  std::vector<png_bytep> rows(height);
  for (std::size_t y = 0; y < height; ++y) {
    png_bytep row = packed.data() + y * rowBytes;
    rows[y] = row;
    const std::uint8_t* source = screen.pixels.data() + y * width;
    for (std::size_t x = 0; x < width; ++x) {
      const unsigned value = source[x] & 15u;
      row[x / 2] = static_cast<png_byte>(row[x / 2] | (x % 2 == 0 ? value << 4 : value));
    }
  }
  std::string out;
  out.reserve(4096);
  PngJob job;
  job.width = static_cast<png_uint_32>(width);
  job.height = static_cast<png_uint_32>(height);
  for (std::size_t i = 0; i < 16; ++i)
    job.palette[i] = png_color{palette[i].r, palette[i].g, palette[i].b};
  job.rows = rows.data();
  job.out = &out;
  if (!WritePng(job)) return {};
  return out;
}

std::string EncodeCells(const IndexedPixels& screen, const Palette& palette, int columns, int rows,
                        const std::vector<std::string>& environment) {
  TermInfoPtr info = DetectTermInfo(environment);
  return CellsWithTermInfo(screen, palette, columns, rows, info.get());
}

std::string EncodeCells(const IndexedPixels& screen, const Palette& palette, int columns,
                        int rows) {
  return CellsWithTermInfo(screen, palette, columns, rows, ProcessTermInfo());
}

}  // namespace platform
