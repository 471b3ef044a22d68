#include "display/scale.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace display {
namespace {

// Source pixels [first, last] that target pixel i of n covers along a side of the given length.
struct Span {
  int first = 0;
  int last = 0;
};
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

ScaledPixels ShrinkKeepingDetail(const IndexedPixels& source, int width, int height) {
  // Rank the 16 colours by how many pixels have them: the rarest gets the highest rank.
  const std::array<std::size_t, 16> count = ColorCounts(source);
  std::array<std::uint8_t, 16> colorOfRank{};
  std::iota(colorOfRank.begin(), colorOfRank.end(), std::uint8_t{0});
  std::stable_sort(colorOfRank.begin(), colorOfRank.end(),
                   [&count](std::uint8_t a, std::uint8_t b) { return count[a] > count[b]; });
  std::array<std::uint8_t, 16> rank{};
  for (std::size_t r = 0; r < 16; ++r) rank[colorOfRank[r]] = static_cast<std::uint8_t>(r);

  // Each target pixel is the highest rank in its span of source rows and columns: first down each
  // source column over the rows' span, then along the row over the columns' span.
  const std::vector<Span> columns = Spans(source.width, width);
  const std::vector<Span> rows = Spans(source.height, height);
  const std::size_t sourceWidth = static_cast<std::size_t>(source.width);
  ScaledPixels out{width, height,
                   std::vector<std::uint8_t>(static_cast<std::size_t>(width) *
                                             static_cast<std::size_t>(height))};
  std::vector<std::uint8_t> highest(sourceWidth);
  std::uint8_t* target = out.pixels.data();
  for (const Span& row : rows) {
    std::fill(highest.begin(), highest.end(), std::uint8_t{0});
    for (int y = row.first; y <= row.last; ++y) {
      const std::uint8_t* line = source.pixels.data() + static_cast<std::size_t>(y) * sourceWidth;
      for (std::size_t x = 0; x < sourceWidth; ++x)
        highest[x] = std::max(highest[x], rank[line[x] & 15u]);
    }
    for (const Span& column : columns) {
      const auto first = highest.begin() + column.first;
      *target++ = colorOfRank[*std::max_element(first, highest.begin() + column.last + 1)];
    }
  }
  return out;
}

}  // namespace display
