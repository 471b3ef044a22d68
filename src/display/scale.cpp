#include "display/scale.h"

#include <algorithm>
#include <array>
#include <bit>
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

// One pass down the source: each row's ranks, as one bit per rank, are or-ed into each source
// column's bits for the target row it belongs to (and for the next one too when the two share it);
// after a target row's last source row, each target pixel is the highest rank in the bits of its
// columns. A side at most as long as the source's makes consecutive spans share at most one row or
// column.
ScaledPixels ShrinkKeepingDetail(const IndexedPixels& source, int width, int height) {
  // Rank the 16 colours by how many pixels have them: the rarest gets the highest rank.
  const std::array<std::size_t, 16> count = ColorCounts(source);
  std::array<std::uint8_t, 16> colorOfRank{};
  std::iota(colorOfRank.begin(), colorOfRank.end(), std::uint8_t{0});
  std::stable_sort(colorOfRank.begin(), colorOfRank.end(),
                   [&count](std::uint8_t a, std::uint8_t b) { return count[a] > count[b]; });
  std::array<std::uint16_t, 16> rankBit{};
  for (std::size_t r = 0; r < 16; ++r)
    rankBit[colorOfRank[r]] = static_cast<std::uint16_t>(1u << r);

  const std::vector<Span> columns = Spans(source.width, width);
  const std::vector<Span> rows = Spans(source.height, height);
  const std::size_t sourceWidth = static_cast<std::size_t>(source.width);
  ScaledPixels out{
      width,
      height,
      std::vector<std::uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)),
      {}};
  std::vector<std::uint16_t> gathered(sourceWidth, 0);  // for the target row being gathered
  std::vector<std::uint16_t> ahead(sourceWidth, 0);     // for the next one
  std::uint8_t* target = out.pixels.data();
  std::size_t row = 0;
  for (int y = 0; y < source.height; ++y) {
    const std::uint8_t* line = source.pixels.data() + static_cast<std::size_t>(y) * sourceWidth;
    if (row + 1 < rows.size() && rows[row + 1].first == y) {
      for (std::size_t x = 0; x < sourceWidth; ++x) {
        const std::uint16_t bit = rankBit[line[x] & 15u];
        gathered[x] |= bit;
        ahead[x] = bit;
      }
    } else {
      for (std::size_t x = 0; x < sourceWidth; ++x) gathered[x] |= rankBit[line[x] & 15u];
    }
    if (y != rows[row].last) continue;
    std::uint8_t* const first = target;
    for (const Span& column : columns) {
      std::uint16_t bits = 0;
      for (int x = column.first; x <= column.last; ++x)
        bits |= gathered[static_cast<std::size_t>(x)];
      *target++ = colorOfRank[static_cast<std::size_t>(std::bit_width(bits) - 1)];
    }
    for (const std::uint8_t* p = first; p < target;) {
      const std::uint8_t* q = p + 1;
      while (q < target && *q == *p) ++q;
      out.counts[*p] += static_cast<std::size_t>(q - p);
      p = q;
    }
    std::swap(gathered, ahead);
    std::fill(ahead.begin(), ahead.end(), std::uint16_t{0});
    ++row;
  }
  return out;
}

}  // namespace display
