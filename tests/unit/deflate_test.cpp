// The PNG's deflater: its streams inflate, by zlib, to what it was given, and its Huffman codes are
// complete and within their length limits.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "display/deflate.h"

namespace {

using display::HuffmanLengths;
using display::RunDeflater;

std::string Inflated(const std::string& stream, std::size_t size) {
  std::string out(size + 1, '\0');  // one byte more: a longer result shows
  uLongf length = out.size();
  const int result =
      uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                 reinterpret_cast<const Bytef*>(stream.data()), static_cast<uLong>(stream.size()));
  EXPECT_EQ(result, Z_OK) << "zlib takes the stream, its check value too";
  out.resize(result == Z_OK ? length : 0);
  return out;
}

// What the deflater was given: runs of (value, count), or bytes as they are (count 0).
struct Piece {
  std::uint8_t value;
  std::size_t count;
  std::string bytes;
};

TEST(RunDeflaterTest, InflatesToWhatItWasGiven) {
  std::vector<Piece> allValues;
  for (int value = 0; value < 256; ++value) allValues.push_back({std::uint8_t(value), 1, {}});
  // Runs of many lengths and a few values, many blocks of them, and bytes in between.
  std::vector<Piece> random;
  std::mt19937 generator(22);
  for (int i = 0; i < 20000; ++i) {
    const std::uint8_t value = static_cast<std::uint8_t>(generator() % 7 * 37);
    if (generator() % 16 == 0) {
      std::string bytes(generator() % 40, '\0');
      for (char& byte : bytes) byte = static_cast<char>(generator() % 256);
      random.push_back({0, 0, bytes});
    } else {
      random.push_back({value, 1 + generator() % (generator() % 8 == 0 ? 2000 : 5), {}});
    }
  }
  const struct {
    const char* name;
    std::vector<Piece> pieces;
  } cases[] = {
      {"nothing", {}},
      {"one byte", {{7, 1, {}}}},
      {"short runs", {{1, 2, {}}, {2, 3, {}}, {3, 4, {}}, {1, 1, {}}}},
      {"matches of every length at the edges",
       {{5, 258, {}}, {6, 259, {}}, {5, 260, {}}, {6, 261, {}}, {5, 262, {}}, {6, 516, {}}}},
      {"a run going on across calls", {{9, 100, {}}, {9, 200, {}}, {9, 1, {}}, {0, 0, "\x09\x09"}}},
      {"a long run", {{0, 3000000, {}}}},
      {"every byte once, over a block", allValues},
      {"random runs and bytes", random},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stream;
    std::string expected;
    RunDeflater deflater(stream);
    for (const Piece& piece : c.pieces) {
      if (piece.count == 0) {
        deflater.Bytes(reinterpret_cast<const std::uint8_t*>(piece.bytes.data()),
                       piece.bytes.size());
        expected += piece.bytes;
      } else {
        deflater.Run(piece.value, piece.count);
        expected.append(piece.count, static_cast<char>(piece.value));
      }
    }
    deflater.Finish();
    EXPECT_TRUE(Inflated(stream, expected.size()) == expected);
  }
}

// A long run costs a few bytes, not one a byte.
TEST(RunDeflaterTest, ARunCostsItsMatches) {
  std::string stream;
  RunDeflater deflater(stream);
  deflater.Run(0, 1000000);
  deflater.Finish();
  EXPECT_LT(stream.size(), 1000000 / 258);
}

// Kraft's sum of the lengths: exactly 1 for a complete code.
double KraftSum(const std::vector<std::uint8_t>& lengths) {
  double sum = 0;
  for (const std::uint8_t length : lengths) {
    if (length > 0) sum += 1.0 / static_cast<double>(1u << length);
  }
  return sum;
}

TEST(HuffmanLengthsTest, GivesACompleteCodeWithinTheLimit) {
  std::vector<std::uint32_t> fibonacci = {1, 1};
  while (fibonacci.size() < 30) fibonacci.push_back(fibonacci.end()[-1] + fibonacci.end()[-2]);
  const struct {
    const char* name;
    std::vector<std::uint32_t> frequency;
    int limit;
    std::vector<std::uint8_t> expected;  // empty: only complete and within the limit
  } cases[] = {
      {"optimal where it fits", {1, 1, 2, 4, 0}, 15, {3, 3, 2, 1, 0}},
      {"one symbol: a second one beside it", {0, 0, 5}, 15, {1, 0, 1}},
      {"none: two", {0, 0, 0}, 15, {1, 1, 0}},
      {"deeper than the limit of 15", fibonacci, 15, {}},
      {"deeper than the limit of 7",
       std::vector<std::uint32_t>(fibonacci.begin(), fibonacci.begin() + 19),
       7,
       {}},
      {"every symbol alike", std::vector<std::uint32_t>(display::LiteralLengthCodes, 3), 15, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> lengths(c.frequency.size());
    HuffmanLengths(c.frequency.data(), static_cast<int>(c.frequency.size()), c.limit,
                   lengths.data());
    EXPECT_EQ(KraftSum(lengths), 1.0);
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      EXPECT_LE(lengths[i], c.limit);
      if (c.frequency[i] > 0) {
        EXPECT_GT(lengths[i], 0) << i;
      }
    }
    if (!c.expected.empty()) {
      EXPECT_EQ(lengths, c.expected);
    }
  }
}

}  // namespace
