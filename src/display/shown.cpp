#include "display/shown.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace display {
namespace {

// a * b / c rounded down, also for negative a (an anchor left of or above the picture).
long ScaledDown(long a, long b, long c) {
  const long long product = static_cast<long long>(a) * b;
  const long long quotient = product / c;
  return static_cast<long>(quotient * c > product ? quotient - 1 : quotient);
}

// Where a text's glyphs may lie: its box, clipped to the picture.
struct TextBox {
  long left = 0, right = 0, top = 0, bottom = 0;  // right and bottom just past it
};
TextBox BoxOf(const TextRun& run, long width, long height) {
  const long textWidth = static_cast<long>(run.glyphs.size()) * GlyphSide;
  const long left = TextLeft(run.x, textWidth, run.horizontal);
  const long top = TextTop(run.y, GlyphSide, run.vertical);
  return {std::max(0L, left), std::min(width, left + textWidth), std::max(0L, top),
          std::min(height, top + GlyphSide)};
}

// The picture's rows without its texts, for the shrink: a row that no text's box reaches is the
// picture's own; any other is copied into one of RowSource::Kept row buffers in turn, so that the
// rows before it stay, with each glyph pixel in the boxes the colour beneath it. The counts are
// those of the picture without its texts.
RowSource PlainRows(const IndexedPixels& picture, std::vector<std::uint8_t>& buffers) {
  const std::size_t width = static_cast<std::size_t>(picture.width);
  const std::uint8_t* pixels = picture.pixels.data();
  RowSource source{picture.width, picture.height, ColorCounts(picture),
                   [pixels, width](int y) { return pixels + static_cast<std::size_t>(y) * width; }};
  std::vector<TextBox> boxes;
  long top = picture.height;  // the rows that boxes reach, top .. bottom - 1
  long bottom = 0;
  for (const TextRun& run : picture.texts) {
    const TextBox box = BoxOf(run, picture.width, picture.height);
    if (box.left >= box.right || box.top >= box.bottom) continue;
    boxes.push_back(box);
    top = std::min(top, box.top);
    bottom = std::max(bottom, box.bottom);
  }
  if (picture.beneath.empty() || boxes.empty()) return source;
  // Left to right, so that the columns of boxes that overlap are counted once.
  std::sort(boxes.begin(), boxes.end(),
            [](const TextBox& a, const TextBox& b) { return a.left < b.left; });
  buffers.resize(RowSource::Kept * width);
  const std::uint8_t* beneath = picture.beneath.data();
  const auto made = [pixels, beneath, width, boxes, &buffers](int y, std::size_t slot) {
    const std::size_t start = static_cast<std::size_t>(y) * width;
    std::uint8_t* plain = nullptr;
    for (const TextBox& box : boxes) {
      if (y < box.top || y >= box.bottom) continue;
      if (plain == nullptr) {
        plain = buffers.data() + slot * width;
        std::memcpy(plain, pixels + start, width);
      }
      for (long x = box.left; x < box.right; ++x) {
        const std::uint8_t under = beneath[start + static_cast<std::size_t>(x)];
        if (under != NoGlyph) plain[static_cast<std::size_t>(x)] = term::ColorNumber(under);
      }
    }
    return plain != nullptr ? static_cast<const std::uint8_t*>(plain) : pixels + start;
  };
  // A glyph pixel counts as the colour beneath it; only the boxes' columns can differ.
  for (long y = top; y < bottom; ++y) {
    const std::uint8_t* plain = made(static_cast<int>(y), 0);
    const std::uint8_t* own = pixels + static_cast<std::size_t>(y) * width;
    long done = 0;  // the columns counted on this row
    for (const TextBox& box : boxes) {
      if (plain == own || y < box.top || y >= box.bottom) continue;
      for (long x = std::max(box.left, done); x < box.right; ++x) {
        const auto i = static_cast<std::size_t>(x);
        if (plain[i] == own[i]) continue;
        --source.counts[term::ColorNumber(own[i])];
        ++source.counts[plain[i]];
      }
      done = std::max(done, box.right);
    }
  }
  source.row = [made, pixels, width, top, bottom, slot = std::size_t{0}](int y) mutable {
    if (y < top || y >= bottom) return pixels + static_cast<std::size_t>(y) * width;
    slot = (slot + 1) % RowSource::Kept;
    return made(y, slot);
  };
  return source;
}

}  // namespace

std::vector<TextPlace> PlaceTexts(const IndexedPixels& source, Size target) {
  std::vector<TextPlace> places;
  if (source.width <= 0 || source.height <= 0 || source.beneath.empty()) return places;
  for (const TextRun& run : source.texts) {
    const long width = static_cast<long>(run.glyphs.size()) * GlyphSide;
    places.push_back(
        {&run, TextLeft(run.x, width, run.horizontal), TextTop(run.y, GlyphSide, run.vertical),
         TextLeft(ScaledDown(run.x, target.width, source.width), width, run.horizontal),
         TextTop(ScaledDown(run.y, target.height, source.height), GlyphSide, run.vertical)});
  }
  return places;
}

void DrawTextsOnRow(const IndexedPixels& source, const std::vector<TextPlace>& places, Size target,
                    int row, std::uint8_t* pixels) {
  // The outermost pixels stay the shrunk picture's, so a text wider than the picture leaves the
  // frame along its edge whole.
  if (row < 1 || row >= target.height - 1) return;
  for (const TextPlace& place : places) {
    const long glyphRow = row - place.toTop;
    if (glyphRow < 0 || glyphRow >= GlyphSide) continue;
    const long fromY = place.fromTop + glyphRow;
    if (fromY < 0 || fromY >= source.height) continue;
    const TextRun& run = *place.run;
    const std::uint8_t* beneath =
        source.beneath.data() +
        static_cast<std::size_t>(fromY) * static_cast<std::size_t>(source.width);
    for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
      const unsigned bits = run.glyphs[i][static_cast<std::size_t>(glyphRow)];
      for (long column = 0; column < GlyphSide; ++column) {
        if ((bits & (0x80u >> column)) == 0) continue;
        const long offset = static_cast<long>(i) * GlyphSide + column;
        const long fromX = place.fromLeft + offset;
        const long toX = place.toLeft + offset;
        if (fromX < 0 || fromX >= source.width || toX < 1 || toX >= target.width - 1) continue;
        // Drawn over later (a slice over a label), it no longer shows.
        if (beneath[fromX] == NoGlyph) continue;
        pixels[toX] = term::ColorNumber(run.color);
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
  for (const TextRun& run : picture.texts) {
    const TextBox box = BoxOf(run, picture.width, picture.height);
    for (long y = box.top; y < box.bottom; ++y) {
      for (long x = box.left; x < box.right; ++x) {
        const auto i = static_cast<std::size_t>(y * picture.width + x);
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
    plain_.assign(RowSource::Kept * static_cast<std::size_t>(picture.width), 0);
    made_.assign((RowsKept + 1) * static_cast<std::size_t>(size.width), 0);
    shrinker_.emplace(picture.width, picture.height, size.width, size.height);
  }
}

PictureRows ShownPicture::Rows(const IndexedPixels& picture, Size size) {
  const std::size_t width = static_cast<std::size_t>(std::max(picture.width, 0));
  const std::uint8_t* pixels = picture.pixels.data();
  if (picture.width <= 0 || picture.height <= 0 || size.width <= 0 || size.height <= 0 ||
      (size.width >= picture.width && size.height >= picture.height)) {
    return {picture.width, picture.height,
            [pixels, width](int y) { return pixels + static_cast<std::size_t>(y) * width; }};
  }
  // Shrunk without the texts, which are drawn again at full size instead of shrunk to blobs; read
  // from the picture itself, with only the rows that texts cross made again. Each row is shrunk
  // into the first of the rows kept, where the row before stays without its texts, then copied to
  // its place among the rest and its texts drawn there.
  if (!shrinker_ || !shrinker_->Shrinks(picture.width, picture.height, size.width, size.height))
    shrinker_.emplace(picture.width, picture.height, size.width, size.height);
  shrinker_->Begin(PlainRows(picture, plain_));
  const std::size_t rowWidth = static_cast<std::size_t>(size.width);
  made_.resize((RowsKept + 1) * rowWidth);
  places_ = PlaceTexts(picture, size);
  return {size.width, size.height, [this, picture, size, rowWidth](int y) {
            std::uint8_t* plain = made_.data();
            ColorCount counts{};
            shrinker_->Row(y, plain, y > 0 ? plain : nullptr, counts);
            std::uint8_t* row =
                made_.data() + (1 + static_cast<std::size_t>(y) % RowsKept) * rowWidth;
            std::memcpy(row, plain, rowWidth);
            DrawTextsOnRow(picture, places_, size, y, row);
            return static_cast<const std::uint8_t*>(row);
          }};
}

}  // namespace display
