#include "display/shown.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace display {
namespace {

// a * b / c rounded down, also for negative a (an anchor left of or above the picture).
long ScaledDown(long a, long b, long c) {
  const long long product = static_cast<long long>(a) * b;
  const long long quotient = product / c;
  return static_cast<long>(quotient * c > product ? quotient - 1 : quotient);
}

}  // namespace

void DrawTextsAtFullSize(const IndexedPixels& source, ScaledPixels& target) {
  if (source.width <= 0 || source.height <= 0 || source.beneath.empty()) return;
  for (const TextRun& run : source.texts) {
    const long width = static_cast<long>(run.glyphs.size()) * GlyphSide;
    const long fromLeft = TextLeft(run.x, width, run.horizontal);
    const long fromTop = TextTop(run.y, GlyphSide, run.vertical);
    const long toLeft =
        TextLeft(ScaledDown(run.x, target.width, source.width), width, run.horizontal);
    const long toTop =
        TextTop(ScaledDown(run.y, target.height, source.height), GlyphSide, run.vertical);
    for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
      for (long row = 0; row < GlyphSide; ++row) {
        for (long column = 0; column < GlyphSide; ++column) {
          if ((run.glyphs[i][static_cast<std::size_t>(row)] & (0x80u >> column)) == 0) continue;
          const long offset = static_cast<long>(i) * GlyphSide + column;
          const long fromX = fromLeft + offset;
          const long fromY = fromTop + row;
          const long toX = toLeft + offset;
          const long toY = toTop + row;
          if (fromX < 0 || fromY < 0 || fromX >= source.width || fromY >= source.height) continue;
          if (toX < 0 || toY < 0 || toX >= target.width || toY >= target.height) continue;
          // Drawn over later (a slice over a label), it no longer shows.
          if (source.beneath[static_cast<std::size_t>(fromY * source.width + fromX)] == NoGlyph)
            continue;
          std::uint8_t& pixel = target.pixels[static_cast<std::size_t>(toY * target.width + toX)];
          --target.counts[term::ColorNumber(pixel)];
          pixel = term::ColorNumber(run.color);
          ++target.counts[pixel];
        }
      }
    }
  }
}

ColorCount WithoutTexts(const IndexedPixels& picture, std::vector<std::uint8_t>& plain) {
  // Through local pointers: a byte written through the vector's could be its own pointer, and the
  // compiler would read that again at every pixel.
  const std::size_t size = picture.pixels.size();
  plain.resize(size);
  std::uint8_t* const out = plain.data();
  const std::uint8_t* const pixels = picture.pixels.data();
  std::copy(pixels, pixels + size, out);
  ColorCount counts = ColorCounts(picture);
  if (picture.beneath.empty()) return counts;
  const std::uint8_t* const beneath = picture.beneath.data();
  for (std::size_t i = 0; i < size; ++i) {
    if (beneath[i] == NoGlyph) continue;
    --counts[term::ColorNumber(out[i])];
    out[i] = term::ColorNumber(beneath[i]);
    ++counts[out[i]];
  }
  return counts;
}

IndexedPixels ShownPicture::Make(const IndexedPixels& picture, Size size, bool enlarge) {
  if (picture.width <= 0 || picture.height <= 0 || size.width <= 0 || size.height <= 0)
    return picture;
  if (size.width < picture.width || size.height < picture.height) {
    // Shrunk without the texts, which are drawn again at full size instead of shrunk to blobs.
    const ColorCount counts = WithoutTexts(picture, plain_);
    ScaledPixels plain{picture.width, picture.height, std::move(plain_), counts};
    made_ = ShrinkKeepingDetail(plain, size.width, size.height);
    plain_ = std::move(plain.pixels);  // kept for the next frame
    DrawTextsAtFullSize(picture, made_);
    return made_;
  }
  const int factor = std::min(size.width / picture.width, size.height / picture.height);
  if (!enlarge || factor < 2) return picture;
  made_.width = picture.width * factor;
  made_.height = picture.height * factor;
  made_.pixels.resize(static_cast<std::size_t>(made_.width) *
                      static_cast<std::size_t>(made_.height));
  made_.counts = ColorCounts(picture);
  for (std::size_t& count : made_.counts) count *= static_cast<std::size_t>(factor) * factor;
  std::uint8_t* out = made_.pixels.data();
  for (int y = 0; y < made_.height; ++y) {
    const std::uint8_t* line = picture.pixels.data() + static_cast<std::size_t>(y / factor) *
                                                           static_cast<std::size_t>(picture.width);
    for (int x = 0; x < made_.width; ++x) *out++ = line[x / factor];
  }
  return made_;
}

}  // namespace display
