#include "display/scale.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>

namespace display {
namespace {

// Pixels first .. last of a row or column.
struct Span {
  int first = 0;
  int last = 0;
};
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

// Ors the bit into n bits-of-ranks, four at a time (so that an optimised build without vector code
// is as quick as one with it).
void OrInto(std::uint16_t* bits, std::size_t n, std::uint16_t bit) {
  const std::uint64_t four = bit * std::uint64_t{0x0001000100010001};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    std::uint64_t word = 0;
    std::memcpy(&word, bits + i, 8);
    word |= four;
    std::memcpy(bits + i, &word, 8);
  }
  for (; i < n; ++i) bits[i] |= bit;
}

}  // namespace

std::size_t RunEnd(const std::uint8_t* line, std::size_t x, std::size_t width) {
  const std::uint64_t same = line[x] * std::uint64_t{0x0101010101010101};
  std::size_t end = x + 1;
  for (; end + 8 <= width; end += 8) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, line + end, 8);
    if (const std::uint64_t differ = eight ^ same; differ != 0) {
      const int bits = std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                                  : std::countl_zero(differ);
      return end + static_cast<std::size_t>(bits / 8);
    }
  }
  while (end < width && line[end] == line[x]) ++end;
  return end;
}

// One pass down the source, a run of one colour at a time: each run's rank, as one bit per rank, is
// or-ed into the target pixels of the row being gathered whose columns it reaches (and into the
// next row's too when the two share the source row); after a target row's last source row, each
// of its pixels is the highest rank among its bits. A side at most as long as the source's makes
// consecutive spans share at most one row or column.
ScaledPixels ShrinkKeepingDetail(const IndexedPixels& source, int width, int height) {
  ScaledPixels out;
  ShrinkKeepingDetail(source, width, height, out);
  return out;
}

void ShrinkKeepingDetail(const IndexedPixels& source, int width, int height, ScaledPixels& out) {
  // Rank the 16 colours by how many pixels have them: the rarest gets the highest rank.
  const std::array<std::size_t, 16> count = ColorCounts(source);
  std::array<std::uint8_t, 16> colorOfRank{};
  std::iota(colorOfRank.begin(), colorOfRank.end(), std::uint8_t{0});
  std::stable_sort(colorOfRank.begin(), colorOfRank.end(),
                   [&count](std::uint8_t a, std::uint8_t b) { return count[a] > count[b]; });
  std::array<std::uint16_t, 16> rankBit{};
  for (std::size_t r = 0; r < 16; ++r)
    rankBit[colorOfRank[r]] = static_cast<std::uint16_t>(1u << r);

  const std::vector<Span> rows = Spans(source.height, height);
  const std::size_t sourceWidth = static_cast<std::size_t>(source.width);
  const std::size_t targetWidth = static_cast<std::size_t>(width);
  // For each source column, the first and the last target column whose span holds it.
  std::vector<Span> owners(sourceWidth);
  const std::vector<Span> columns = Spans(source.width, width);
  for (int j = width - 1; j >= 0; --j) {
    const Span& column = columns[static_cast<std::size_t>(j)];
    for (int x = column.first; x <= column.last; ++x) owners[static_cast<std::size_t>(x)].first = j;
  }
  for (int j = 0; j < width; ++j) {
    const Span& column = columns[static_cast<std::size_t>(j)];
    for (int x = column.first; x <= column.last; ++x) owners[static_cast<std::size_t>(x)].last = j;
  }

  out.width = width;
  out.height = height;
  out.pixels.resize(targetWidth * static_cast<std::size_t>(height));  // its buffer kept
  out.counts = {};
  std::vector<std::uint16_t> gathered(targetWidth, 0);  // the target row being gathered
  std::vector<std::uint16_t> ahead(targetWidth, 0);     // the next one
  std::uint8_t* target = out.pixels.data();
  std::size_t row = 0;
  for (int y = 0; y < source.height; ++y) {
    const std::uint8_t* line = source.pixels.data() + static_cast<std::size_t>(y) * sourceWidth;
    const bool shared = row + 1 < rows.size() && rows[row + 1].first == y;
    for (std::size_t x = 0; x < sourceWidth;) {
      const std::size_t end = RunEnd(line, x, sourceWidth);
      const std::uint16_t bit = rankBit[line[x] & 15u];
      const auto from = static_cast<std::size_t>(owners[x].first);
      const auto to = static_cast<std::size_t>(owners[end - 1].last);
      OrInto(gathered.data() + from, to - from + 1, bit);
      if (shared) OrInto(ahead.data() + from, to - from + 1, bit);
      x = end;
    }
    if (y != rows[row].last) continue;
    // Neighbours mostly have the same ranks: a colour is looked up, and counted, once a run.
    std::uint16_t lastBits = 0;  // no pixel has no rank
    std::uint8_t color = 0;
    std::size_t runStart = 0;
    for (std::size_t j = 0; j < targetWidth; ++j) {
      if (gathered[j] != lastBits) {
        lastBits = gathered[j];
        const std::uint8_t next =
            colorOfRank[static_cast<std::size_t>(std::bit_width(lastBits) - 1)];
        if (next != color) {
          out.counts[color] += j - runStart;
          color = next;
          runStart = j;
        }
      }
      target[j] = color;
    }
    out.counts[color] += targetWidth - runStart;
    target += targetWidth;
    std::swap(gathered, ahead);
    std::fill(ahead.begin(), ahead.end(), std::uint16_t{0});
    ++row;
  }
}

}  // namespace display
