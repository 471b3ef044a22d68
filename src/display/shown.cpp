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
          // The outermost pixels stay the shrunk picture's, so a text wider than the picture
          // leaves the frame along its edge whole.
          if (toX < 1 || toY < 1 || toX >= target.width - 1 || toY >= target.height - 1) continue;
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
  plain.assign(picture.pixels.begin(), picture.pixels.end());
  ColorCount counts = ColorCounts(picture);
  if (picture.beneath.empty()) return counts;
  // Only where a text was drawn: the glyph pixels lie in the texts' boxes. A pixel in two boxes is
  // taken again at no cost, since it then already is the colour beneath it.
  const long width = picture.width;
  const long height = picture.height;
  for (const TextRun& run : picture.texts) {
    const long textWidth = static_cast<long>(run.glyphs.size()) * GlyphSide;
    const long left = std::max(0L, TextLeft(run.x, textWidth, run.horizontal));
    const long right = std::min(width, TextLeft(run.x, textWidth, run.horizontal) + textWidth);
    const long top = std::max(0L, TextTop(run.y, GlyphSide, run.vertical));
    const long bottom = std::min(height, TextTop(run.y, GlyphSide, run.vertical) + GlyphSide);
    for (long y = top; y < bottom; ++y) {
      for (long x = left; x < right; ++x) {
        const auto i = static_cast<std::size_t>(y * width + x);
        if (picture.beneath[i] == NoGlyph) continue;
        --counts[term::ColorNumber(plain[i])];
        plain[i] = term::ColorNumber(picture.beneath[i]);
        ++counts[plain[i]];
      }
    }
  }
  return counts;
}

void ShownPicture::Prepare(const IndexedPixels& picture, Size size) {
  if (picture.width <= 0 || picture.height <= 0 || size.width <= 0 || size.height <= 0) return;
  // Written once, so that their pages are there before the first frame.
  if (size.width < picture.width || size.height < picture.height) {
    plain_.assign(picture.pixels.size(), 0);
    made_.pixels.assign(
        static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height), 0);
  }
}

IndexedPixels ShownPicture::Make(const IndexedPixels& picture, Size size) {
  if (picture.width <= 0 || picture.height <= 0 || size.width <= 0 || size.height <= 0 ||
      (size.width >= picture.width && size.height >= picture.height))
    return picture;
  // Shrunk without the texts, which are drawn again at full size instead of shrunk to blobs.
  const ColorCount counts = WithoutTexts(picture, plain_);
  ScaledPixels plain{picture.width, picture.height, std::move(plain_), counts};
  ShrinkKeepingDetail(plain, size.width, size.height, made_);
  plain_ = std::move(plain.pixels);  // kept for the next frame
  DrawTextsAtFullSize(picture, made_);
  return made_;
}

}  // namespace display
