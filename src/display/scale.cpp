#include "display/scale.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <utility>

#include "display/runs.h"

namespace display {
namespace {

// The source pixels that each target pixel of n covers along a side of the given length.
std::vector<Span> Spans(int length, int n) {
  std::vector<Span> spans(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const long start = long{i} * length / n;
    const long end = (long{i + 1} * length + n - 1) / n;  // exclusive, rounded up
    spans[static_cast<std::size_t>(i)] = {static_cast<int>(start),
                                          static_cast<int>(std::max(start, end - 1))};
  }
  return spans;
}

}  // namespace

// The target row from a few source rows, a stretch of target columns at a time: at each column the
// runs of each row that reach it give their ranks, and the stretch goes on up to the next column
// where any row's runs change. Each row's runs are found as the stretches go by.
template <class Paint>
void SweepRuns(const std::uint8_t* const* lines, std::size_t count, std::size_t sourceWidth,
               std::size_t targetWidth, const std::vector<Span>& owners,
               const std::array<std::uint16_t, 16>& rankBit, Paint&& paint) {
  struct Cursor {
    std::size_t x = 0;     // the run reaching the current column starts here ...
    std::size_t end = 0;   // ... and ends here,
    std::size_t next = 0;  // and the one after it ends here (0: not found yet)
  };
  std::array<Cursor, RowSource::Kept> cursors{};
  for (std::size_t i = 0; i < count; ++i) cursors[i].end = RunEnd(lines[i], 0, sourceWidth);
  for (std::size_t j = 0; j < targetWidth;) {
    std::uint16_t bits = 0;
    std::size_t next = targetWidth;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* line = lines[i];
      Cursor& cursor = cursors[i];
      while (static_cast<std::size_t>(owners[cursor.end - 1].last) < j) {
        cursor.x = cursor.end;
        cursor.end = cursor.next != 0 ? cursor.next : RunEnd(line, cursor.x, sourceWidth);
        cursor.next = 0;
      }
      bits |= rankBit[line[cursor.x] & 15u];
      next = std::min(next, static_cast<std::size_t>(owners[cursor.end - 1].last) + 1);
      // The runs after it that reach this column too (a column shared by two runs), and where the
      // first one that does not begins.
      for (std::size_t x = cursor.end; x < sourceWidth;) {
        const auto first = static_cast<std::size_t>(owners[x].first);
        if (first > j) {
          next = std::min(next, first);
          break;
        }
        bits |= rankBit[line[x] & 15u];
        next = j + 1;
        const std::size_t end =
            x == cursor.end && cursor.next != 0 ? cursor.next : RunEnd(line, x, sourceWidth);
        if (x == cursor.end) cursor.next = end;
        x = end;
      }
    }
    paint(j, next, bits);
    j = next;
  }
}

// Each target row gathers, as one bit per rank, the ranks of the runs of its source rows over the
// target columns they reach, a run of one colour at a time; each of its pixels is then the highest
// rank among its bits, written a run of equal bits at a time. A target row whose source rows and
// those of the row before it are all the same row is the row before again. A side at most as long
// as the source's makes consecutive spans share at most one row or column.
ScaledPixels ShrinkKeepingDetail(const IndexedPixels& source, int width, int height) {
  ScaledPixels out;
  ShrinkKeepingDetail(source, width, height, out);
  return out;
}

void ShrinkKeepingDetail(const IndexedPixels& source, int width, int height, ScaledPixels& out) {
  const std::size_t sourceWidth = static_cast<std::size_t>(source.width);
  const std::uint8_t* pixels = source.pixels.data();
  ShrinkKeepingDetail(RowSource{source.width, source.height, ColorCounts(source),
                                [pixels, sourceWidth](int y) {
                                  return pixels + static_cast<std::size_t>(y) * sourceWidth;
                                }},
                      width, height, out);
}

void ShrinkKeepingDetail(const RowSource& source, int width, int height, ScaledPixels& out) {
  Shrinker shrinker(source.width, source.height, width, height);
  shrinker.Begin(source);
  const std::size_t targetWidth = static_cast<std::size_t>(width);
  out.width = width;
  out.height = height;
  out.pixels.resize(targetWidth * static_cast<std::size_t>(height));  // its buffer kept
  out.counts = {};
  std::uint8_t* target = out.pixels.data();
  for (int row = 0; row < height; ++row, target += targetWidth)
    shrinker.Row(row, target, row > 0 ? target - targetWidth : nullptr, out.counts);
}

Shrinker::Shrinker(int sourceWidth, int sourceHeight, int width, int height)
    : sourceWidth_(static_cast<std::size_t>(sourceWidth)),
      sourceHeight_(sourceHeight),
      width_(static_cast<std::size_t>(width)),
      height_(height),
      rows_(Spans(sourceHeight, height)),
      owners_(sourceWidth_),
      again_(static_cast<std::size_t>(sourceHeight), 0),
      gathered_(width_, 0) {
  // For each source column, the first and the last target column whose span holds it.
  const std::vector<Span> columns = Spans(sourceWidth, width);
  for (int j = width - 1; j >= 0; --j) {
    const Span& column = columns[static_cast<std::size_t>(j)];
    for (int x = column.first; x <= column.last; ++x)
      owners_[static_cast<std::size_t>(x)].first = j;
  }
  for (int j = 0; j < width; ++j) {
    const Span& column = columns[static_cast<std::size_t>(j)];
    for (int x = column.first; x <= column.last; ++x) owners_[static_cast<std::size_t>(x)].last = j;
  }
}

bool Shrinker::Shrinks(int sourceWidth, int sourceHeight, int width, int height) const {
  return sourceWidth_ == static_cast<std::size_t>(sourceWidth) && sourceHeight_ == sourceHeight &&
         width_ == static_cast<std::size_t>(width) && height_ == height;
}

void Shrinker::Begin(RowSource source) {
  source_ = std::move(source);
  // Rank the 16 colours by how many pixels have them: the rarest gets the highest rank.
  std::iota(colorOfRank_.begin(), colorOfRank_.end(), std::uint8_t{0});
  std::stable_sort(
      colorOfRank_.begin(), colorOfRank_.end(),
      [this](std::uint8_t a, std::uint8_t b) { return source_.counts[a] > source_.counts[b]; });
  for (std::size_t r = 0; r < 16; ++r)
    rankBit_[colorOfRank_[r]] = static_cast<std::uint16_t>(1u << r);
  // Which source rows are the row above them again.
  const std::uint8_t* above = source_.row(0);
  for (int y = 1; y < sourceHeight_; ++y) {
    const std::uint8_t* line = source_.row(y);
    again_[static_cast<std::size_t>(y)] = std::memcmp(line, above, sourceWidth_) == 0 ? 1 : 0;
    above = line;
  }
  rowCounts_ = {};
}

void Shrinker::Row(int row, std::uint8_t* target, const std::uint8_t* before, ColorCount& counts) {
  const Span span = rows_[static_cast<std::size_t>(row)];
  bool same = before != nullptr && row > 0;
  for (int y = same ? rows_[static_cast<std::size_t>(row) - 1].first + 1 : 0;
       same && y <= span.last; ++y)
    same = again_[static_cast<std::size_t>(y)] != 0;
  if (same) {
    if (target != before) std::memcpy(target, before, width_);
    for (std::size_t color = 0; color < 16; ++color) counts[color] += rowCounts_[color];
    return;
  }
  // The row's distinct source rows: a row like the one above it adds no rank.
  std::size_t distinct = 0;
  for (int y = span.first; y <= span.last; ++y) {
    if (y == span.first || again_[static_cast<std::size_t>(y)] == 0) ++distinct;
  }
  rowCounts_ = {};
  const auto paint = [&](std::size_t from, std::size_t to, std::uint16_t bits) {
    const std::uint8_t color = colorOfRank_[static_cast<std::size_t>(std::bit_width(bits) - 1)];
    std::memset(target + from, color, to - from);
    rowCounts_[color] += to - from;
  };
  if (distinct <= RowSource::Kept) {
    std::array<const std::uint8_t*, RowSource::Kept> lines{};
    distinct = 0;
    for (int y = span.first; y <= span.last; ++y) {
      if (y == span.first || again_[static_cast<std::size_t>(y)] == 0)
        lines[distinct++] = source_.row(y);
    }
    SweepRuns(lines.data(), distinct, sourceWidth_, width_, owners_, rankBit_, paint);
  } else {
    std::fill(gathered_.begin(), gathered_.end(), std::uint16_t{0});
    for (int y = span.first; y <= span.last; ++y) {
      if (y > span.first && again_[static_cast<std::size_t>(y)] != 0) continue;
      const std::uint8_t* line = source_.row(y);
      for (std::size_t x = 0; x < sourceWidth_;) {
        const std::size_t end = RunEnd(line, x, sourceWidth_);
        const auto from = static_cast<std::size_t>(owners_[x].first);
        const auto to = static_cast<std::size_t>(owners_[end - 1].last);
        OrInto(gathered_.data() + from, to - from + 1, rankBit_[line[x] & 15u]);
        x = end;
      }
    }
    for (std::size_t j = 0; j < width_;) {
      const std::size_t end = RunEnd(gathered_.data(), j, width_);
      paint(j, end, gathered_[j]);
      j = end;
    }
  }
  for (std::size_t color = 0; color < 16; ++color) counts[color] += rowCounts_[color];
}

}  // namespace display
