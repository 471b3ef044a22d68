// A zlib stream (RFC 1950, deflate of RFC 1951) for data that is long runs of equal bytes, as the
// PNG rows of the program's pictures are. Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/deflate.h is internal to the display module"
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace display {

// The literal and length codes: literals 0..255, the end of a block, lengths 257..285.
inline constexpr int LiteralLengthCodes = 286;

// Huffman code lengths for the frequencies of n <= LiteralLengthCodes symbols, none longer than
// `limit` (at least 5; 0 for a symbol not used). With fewer than two symbols in use, the first
// unused ones get a code too, so that the code is always complete, as zlib's decoder wants.
void HuffmanLengths(const std::uint32_t* frequency, int n, int limit, std::uint8_t* lengths);

// Takes the data a run of equal bytes at a time, so that its cost follows the runs, not the bytes:
// each run is one literal and matches of the byte before (zlib's run-length strategy), a run going
// on across calls. The symbols go out in blocks of BlockSymbols, each with the Huffman codes made
// for it; the Adler-32 check value is kept from the runs alone.
class RunDeflater {
 public:
  // Appends the stream's header to `out`, and each block as it is full.
  explicit RunDeflater(std::string& out);
  // `count` bytes of the value.
  void Run(std::uint8_t value, std::size_t count);
  // The bytes, run by run.
  void Bytes(const std::uint8_t* data, std::size_t size);
  // The last block and the check value: the stream is whole.
  void Finish();

  // As in zlib at memory level 4, whose codes follow the chart's parts as closely.
  static constexpr std::size_t BlockSymbols = 1023;

 private:
  void Flush();  // the run taken so far, as symbols
  void Symbol(std::uint16_t symbol);
  void WriteBlock(bool last);
  void Bits(std::uint32_t value, int count);

  std::string& out_;
  std::uint8_t runValue_ = 0;
  std::size_t runLength_ = 0;  // bytes of runValue_ not yet symbols
  // A literal (0..255), or 256 + the length of a match at distance 1 (3..258).
  std::array<std::uint16_t, BlockSymbols> symbols_{};
  std::size_t symbolCount_ = 0;
  std::uint64_t bitBuffer_ = 0;
  int bitCount_ = 0;
  std::uint32_t adlerLow_ = 1;  // Adler-32's two sums
  std::uint32_t adlerHigh_ = 0;
};

}  // namespace display
