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
          target.pixels[static_cast<std::size_t>(toY * target.width + toX)] = run.color;
        }
      }
    }
  }
}

IndexedPixels ShownPicture::Make(const IndexedPixels& picture, Size size, bool enlarge) {
  if (picture.width <= 0 || picture.height <= 0 || size.width <= 0 || size.height <= 0)
    return picture;
  if (size.width < picture.width || size.height < picture.height) {
    // Shrunk without the texts, which are drawn again at full size instead of shrunk to blobs.
    plain_.assign(picture.pixels.begin(), picture.pixels.end());
    if (!picture.beneath.empty()) {
      for (std::size_t i = 0; i < plain_.size(); ++i) {
        if (picture.beneath[i] != NoGlyph) plain_[i] = picture.beneath[i];
      }
    }
    ScaledPixels plain{picture.width, picture.height, std::move(plain_)};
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
  std::uint8_t* out = made_.pixels.data();
  for (int y = 0; y < made_.height; ++y) {
    const std::uint8_t* line = picture.pixels.data() + static_cast<std::size_t>(y / factor) *
                                                           static_cast<std::size_t>(picture.width);
    for (int x = 0; x < made_.width; ++x) *out++ = line[x / factor];
  }
  return made_;
}

}  // namespace display
