#include "display/deflate.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "display/runs.h"

namespace display {
namespace {

constexpr std::uint32_t AdlerBase = 65521;
constexpr std::uint16_t EndOfBlock = 256;
constexpr int DistanceCodes = 2;  // only distance 1 is used; a second code makes the code complete
constexpr int CodeLengthCodes = 19;
constexpr int LongestCode = 15;
constexpr int LongestCodeLengthCode = 7;
constexpr std::size_t ShortestMatch = 3;
constexpr std::size_t LongestMatch = 258;

// The length codes 257..285: the first length of each, and its extra bits.
constexpr std::array<std::uint16_t, 29> LengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> LengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The order in which a dynamic block sends the code lengths' own code lengths.
constexpr std::array<std::uint8_t, CodeLengthCodes> CodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Which of the length codes a match of this length takes (0 for code 257).
std::size_t LengthIndex(std::size_t length) {
  return static_cast<std::size_t>(std::upper_bound(LengthBase.begin(), LengthBase.end(), length) -
                                  LengthBase.begin() - 1);
}

// The codes of the lengths (RFC 1951, 3.2.2), their bits reversed: the stream is read from each
// byte's low bit up, and a code from its first bit on.
void Codes(const std::uint8_t* lengths, int n, std::uint16_t* codes) {
  std::array<std::uint16_t, LongestCode + 1> count{};
  for (int i = 0; i < n; ++i) ++count[lengths[i]];
  count[0] = 0;
  std::array<std::uint16_t, LongestCode + 1> next{};
  unsigned code = 0;
  for (std::size_t bits = 1; bits <= LongestCode; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = static_cast<std::uint16_t>(code);
  }
  for (int i = 0; i < n; ++i) {
    const int length = lengths[i];
    if (length == 0) continue;
    const unsigned value = next[static_cast<std::size_t>(length)]++;
    unsigned reversed = 0;
    for (int bit = 0; bit < length; ++bit) reversed |= ((value >> bit) & 1u) << (length - 1 - bit);
    codes[i] = static_cast<std::uint16_t>(reversed);
  }
}

}  // namespace

// An optimal code's lengths, made again from the frequencies halved (none below 1) until none is
// too long.
void HuffmanLengths(const std::uint32_t* frequency, int n, int limit, std::uint8_t* lengths) {
  std::array<std::uint32_t, LiteralLengthCodes> weight{};
  std::copy(frequency, frequency + n, weight.begin());
  int used = static_cast<int>(
      std::count_if(weight.begin(), weight.begin() + n, [](std::uint32_t w) { return w > 0; }));
  for (int i = 0; i < n && used < 2; ++i) {
    if (weight[static_cast<std::size_t>(i)] == 0) {
      weight[static_cast<std::size_t>(i)] = 1;
      ++used;
    }
  }
  using Node = std::pair<std::uint64_t, int>;  // a weight and the node it is of
  std::array<Node, LiteralLengthCodes> heap{};
  std::array<int, std::size_t{2} * LiteralLengthCodes> parent{};
  for (;;) {
    std::size_t size = 0;
    for (int i = 0; i < n; ++i) {
      if (weight[static_cast<std::size_t>(i)] > 0)
        heap[size++] = {weight[static_cast<std::size_t>(i)], i};
    }
    std::make_heap(heap.begin(), heap.begin() + static_cast<std::ptrdiff_t>(size),
                   std::greater<>());
    parent.fill(-1);
    int next = n;  // the inner nodes follow the leaves
    while (size > 1) {
      std::pop_heap(heap.begin(), heap.begin() + static_cast<std::ptrdiff_t>(size--),
                    std::greater<>());
      const Node a = heap[size];
      std::pop_heap(heap.begin(), heap.begin() + static_cast<std::ptrdiff_t>(size),
                    std::greater<>());
      const Node b = heap[size - 1];
      parent[static_cast<std::size_t>(a.second)] = next;
      parent[static_cast<std::size_t>(b.second)] = next;
      heap[size - 1] = {a.first + b.first, next++};
      std::push_heap(heap.begin(), heap.begin() + static_cast<std::ptrdiff_t>(size),
                     std::greater<>());
    }
    int longest = 0;
    for (int i = 0; i < n; ++i) {
      int depth = 0;
      if (weight[static_cast<std::size_t>(i)] > 0) {
        for (int node = i; parent[static_cast<std::size_t>(node)] >= 0;
             node = parent[static_cast<std::size_t>(node)])
          ++depth;
      }
      lengths[i] = static_cast<std::uint8_t>(depth);
      longest = std::max(longest, depth);
    }
    if (longest <= limit) return;
    for (std::uint32_t& w : weight) w = (w + 1) / 2;  // 0 stays 0, 1 stays 1
  }
}

RunDeflater::RunDeflater(std::string& out) : out_(out) {
  // Deflate with a 32 KB window, no dictionary; 0x7801 is a multiple of 31, as the header must be.
  out_ += '\x78';
  out_ += '\x01';
}

void RunDeflater::Run(std::uint8_t value, std::size_t count) {
  if (count == 0) return;
  // Adler-32 of `count` bytes of the value at once: the low sum grows by count x value, the high
  // one by count x the low sum before them and value x count (count + 1) / 2, all modulo 65521.
  const std::uint64_t times = count % AdlerBase;
  const std::uint64_t triangle =
      count % 2 == 0 ? (count / 2) % AdlerBase * ((count + 1) % AdlerBase) % AdlerBase
                     : times * ((count + 1) / 2 % AdlerBase) % AdlerBase;
  adlerHigh_ =
      static_cast<std::uint32_t>((adlerHigh_ + times * adlerLow_ + value * triangle) % AdlerBase);
  adlerLow_ = static_cast<std::uint32_t>((adlerLow_ + times * value) % AdlerBase);
  if (runLength_ > 0 && value == runValue_) {
    runLength_ += count;
    return;
  }
  Flush();
  runValue_ = value;
  runLength_ = count;
}

void RunDeflater::Bytes(const std::uint8_t* data, std::size_t size) {
  for (std::size_t x = 0; x < size;) {
    const std::size_t end = RunEnd(data, x, size);
    Run(data[x], end - x);
    x = end;
  }
}

// A run's first byte differs from the one before it: a literal; the rest are copies of the byte
// before, in matches as long as they may be.
void RunDeflater::Flush() {
  std::size_t left = std::exchange(runLength_, 0);
  if (left == 0) return;
  Symbol(runValue_);
  --left;
  for (; left >= ShortestMatch; left -= std::min(left, LongestMatch))
    Symbol(static_cast<std::uint16_t>(EndOfBlock + std::min(left, LongestMatch)));
  for (; left > 0; --left) Symbol(runValue_);
}

void RunDeflater::Symbol(std::uint16_t symbol) {
  symbols_[symbolCount_++] = symbol;
  if (symbolCount_ == BlockSymbols) WriteBlock(false);
}

void RunDeflater::Bits(std::uint32_t value, int count) {
  bitBuffer_ |= std::uint64_t{value} << bitCount_;
  bitCount_ += count;
  while (bitCount_ >= 8) {
    out_ += static_cast<char>(bitBuffer_ & 0xFFu);
    bitBuffer_ >>= 8;
    bitCount_ -= 8;
  }
}

// A block with Huffman codes of its own (RFC 1951, 3.2.7).
void RunDeflater::WriteBlock(bool last) {
  std::array<std::uint32_t, LiteralLengthCodes> frequency{};
  for (std::size_t i = 0; i < symbolCount_; ++i) {
    const std::uint16_t symbol = symbols_[i];
    ++frequency[symbol < EndOfBlock ? symbol : EndOfBlock + 1 + LengthIndex(symbol - EndOfBlock)];
  }
  frequency[EndOfBlock] = 1;
  std::array<std::uint8_t, LiteralLengthCodes> lengths{};
  HuffmanLengths(frequency.data(), LiteralLengthCodes, LongestCode, lengths.data());
  std::array<std::uint16_t, LiteralLengthCodes> codes{};
  Codes(lengths.data(), LiteralLengthCodes, codes.data());
  int literalCodes = LiteralLengthCodes;
  while (lengths[static_cast<std::size_t>(literalCodes - 1)] == 0) --literalCodes;
  // The lengths sent: the literal and length codes', then the two distance codes' of one bit each
  // (distance 1 is code 0).
  const int total = literalCodes + DistanceCodes;
  std::array<std::uint8_t, LiteralLengthCodes + DistanceCodes> sent{};
  std::copy_n(lengths.begin(), literalCodes, sent.begin());
  const auto distances = static_cast<std::size_t>(literalCodes);
  sent[distances] = 1;
  sent[distances + 1] = 1;

  // The lengths in a row, runs coded: 16 repeats the length before 3..6 times, 17 and 18 give
  // 3..10 and 11..138 zeros. Each entry: the symbol, and its extra bits' value above it.
  std::array<std::uint16_t, LiteralLengthCodes + DistanceCodes> runs{};
  std::size_t runCount = 0;
  std::array<std::uint32_t, CodeLengthCodes> runFrequency{};
  const auto add = [&](unsigned symbol, unsigned extra) {
    runs[runCount++] = static_cast<std::uint16_t>(symbol | extra << 5);
    ++runFrequency[symbol];
  };
  for (int i = 0; i < total;) {
    const std::uint8_t length = sent[static_cast<std::size_t>(i)];
    int end = i + 1;
    while (end < total && sent[static_cast<std::size_t>(end)] == length) ++end;
    int left = end - i;
    if (length == 0) {
      for (; left >= 11; left -= std::min(left, 138)) add(18, std::min(left, 138) - 11);
      if (left >= 3) add(17, std::exchange(left, 0) - 3);
    } else {
      add(length, 0);
      for (--left; left >= 3; left -= std::min(left, 6)) add(16, std::min(left, 6) - 3);
    }
    for (; left > 0; --left) add(length, 0);
    i = end;
  }
  std::array<std::uint8_t, CodeLengthCodes> runLengths{};
  HuffmanLengths(runFrequency.data(), CodeLengthCodes, LongestCodeLengthCode, runLengths.data());
  std::array<std::uint16_t, CodeLengthCodes> runCodes{};
  Codes(runLengths.data(), CodeLengthCodes, runCodes.data());
  int sentLengths = CodeLengthCodes;
  while (sentLengths > 4 &&
         runLengths[CodeLengthOrder[static_cast<std::size_t>(sentLengths - 1)]] == 0)
    --sentLengths;

  Bits(last ? 1 : 0, 1);
  Bits(2, 2);  // dynamic codes
  Bits(static_cast<std::uint32_t>(literalCodes - 257), 5);
  Bits(DistanceCodes - 1, 5);
  Bits(static_cast<std::uint32_t>(sentLengths - 4), 4);
  for (int i = 0; i < sentLengths; ++i)
    Bits(runLengths[CodeLengthOrder[static_cast<std::size_t>(i)]], 3);
  for (std::size_t i = 0; i < runCount; ++i) {
    const unsigned symbol = runs[i] & 31u;
    Bits(runCodes[symbol], runLengths[symbol]);
    if (symbol >= 16) Bits(runs[i] >> 5, symbol == 16 ? 2 : symbol == 17 ? 3 : 7);
  }
  for (std::size_t i = 0; i < symbolCount_; ++i) {
    const std::uint16_t symbol = symbols_[i];
    if (symbol < EndOfBlock) {
      Bits(codes[symbol], lengths[symbol]);
      continue;
    }
    const std::size_t length = symbol - EndOfBlock;
    const std::size_t index = LengthIndex(length);
    const std::size_t code = EndOfBlock + 1 + index;
    Bits(codes[code], lengths[code]);
    Bits(static_cast<std::uint32_t>(length - LengthBase[index]), LengthExtra[index]);
    Bits(0, 1);  // distance 1
  }
  Bits(codes[EndOfBlock], lengths[EndOfBlock]);
  symbolCount_ = 0;
}

void RunDeflater::Finish() {
  Flush();
  WriteBlock(true);
  if (bitCount_ > 0) Bits(0, 8 - bitCount_);
  for (const std::uint32_t sum : {adlerHigh_, adlerLow_}) {
    out_ += static_cast<char>(sum >> 8);
    out_ += static_cast<char>(sum & 0xFFu);
  }
}

}  // namespace display
