#include "display/replies.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>

#include "term/sequences.h"
#include "term/terminal.h"

namespace display {

std::string QueryFor(const Questions& questions) {
  if (!questions.Any()) return {};
  return term::seq::Join({questions.windowPixels ? term::seq::TextAreaPixelsQuery : "",
                          questions.windowPixels ? term::seq::CellPixelsQuery : "",
                          questions.sixelGeometry ? term::seq::SixelGeometryQuery : "",
                          questions.background ? term::seq::BackgroundColorQuery : "",
                          term::seq::DeviceAttributesQuery});
}

bool AttributesScan::Announces(int feature) const {
  return std::find(features.begin(), features.end(), feature) != features.end();
}

namespace {

// How the numbers of a successful sixel geometry reply begin (item 2, status 0).
constexpr std::string_view SixelGeometryReply = "2;0;";
// The largest number a reply may give; more digits count as not told.
constexpr std::size_t MostDigits = 5;

// Where the run of digits and semicolons from start ends.
std::size_t NumbersEnd(std::string_view bytes, std::size_t start) {
  std::size_t end = start;
  while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';'))
    ++end;
  return end;
}

// The numbers of "a;b;c", each 0 when empty or longer than MostDigits.
std::vector<int> Numbers(std::string_view text) {
  std::vector<int> numbers;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    const std::string_view digits = text.substr(start, end - start);
    int value = 0;
    if (digits.size() <= MostDigits) {
      for (const char digit : digits) value = value * 10 + (digit - '0');
    }
    numbers.push_back(value);
    if (end == text.size()) return numbers;
    start = end + 1;
  }
}

// A colour channel of 1 to 4 hex digits, scaled to 8 bits; -1 when it is no such channel.
int HexChannel(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return -1;
  unsigned value = 0;
  for (const char c : digits) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  const unsigned largest = (1u << (4 * digits.size())) - 1;
  return static_cast<int>((value * 255 + largest / 2) / largest);
}

// "rgb:R/G/B" as a colour, or nullopt.
std::optional<Rgb> RgbColor(std::string_view text) {
  if (!text.starts_with("rgb:")) return std::nullopt;
  text.remove_prefix(4);
  int channels[3] = {};
  for (int& channel : channels) {
    const std::size_t end = std::min(text.find('/'), text.size());
    channel = HexChannel(text.substr(0, end));
    if (channel < 0) return std::nullopt;
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return Rgb{static_cast<std::uint8_t>(channels[0]), static_cast<std::uint8_t>(channels[1]),
             static_cast<std::uint8_t>(channels[2])};
}

// "a;b" as two positive numbers, each at most `most`; zeros when it is not.
std::pair<int, int> TwoNumbers(std::string_view text, int most) {
  const std::vector<int> n = Numbers(text);
  return n.size() == 2 && n[0] > 0 && n[1] > 0
             ? std::pair{std::min(n[0], most), std::min(n[1], most)}
             : std::pair{0, 0};
}

}  // namespace

AttributesScan ScanAttributesReply(std::string_view bytes) {
  AttributesScan scan;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::string_view from = bytes.substr(at);
    if (!scan.complete && from.starts_with(term::seq::BackgroundColorReply)) {
      // An OSC string of printable characters ended by BEL or ST. Any other byte ends it as the key
      // decoder ends a string (an ESC that starts another sequence, a control character), and so
      // does a length beyond any colour's: then it is no reply of ours, and its bytes are the
      // rest's.
      constexpr std::size_t Longest = 64;
      const std::size_t start = term::seq::BackgroundColorReply.size();
      std::size_t end = start;
      while (end < from.size() && end - start < Longest && from[end] >= ' ' && from[end] <= '~')
        ++end;
      const bool bell = end < from.size() && from[end] == '\x07';
      const bool st = from.substr(end).starts_with(term::seq::StringEnd);
      if (end - start < Longest &&
          (end == from.size() || (end + 1 == from.size() && from[end] == '\x1b'))) {
        scan.partial = true;  // the rest may still come
        return scan;
      }
      if (bell || st) {
        scan.background = RgbColor(from.substr(start, end - start));
        at += end + (bell ? 1 : term::seq::StringEnd.size());
        continue;
      }
    }
    const std::string_view prefix =
        from.starts_with(term::seq::DeviceAttributesReply) ? term::seq::DeviceAttributesReply
        : from.starts_with(term::seq::TextAreaPixelsReply) ? term::seq::TextAreaPixelsReply
        : from.starts_with(term::seq::CellPixelsReply)     ? term::seq::CellPixelsReply
                                                           : std::string_view();
    if (!scan.complete && !prefix.empty()) {
      const std::size_t start = at + prefix.size();
      const std::size_t end = NumbersEnd(bytes, start);
      if (end == bytes.size()) {
        scan.partial = true;  // the rest may still come; a reply cut off there is dropped
        return scan;
      }
      const std::string_view numbers = bytes.substr(start, end - start);
      const bool attributes = prefix == term::seq::DeviceAttributesReply;
      if (attributes && bytes[end] == 'c') {
        scan.complete = true;
        const std::vector<int> n = Numbers(numbers);
        scan.features.assign(n.begin() + 1, n.end());  // after the terminal's class
        at = end + 1;
        continue;
      }
      if (attributes && bytes[end] == 'S') {  // a graphics attributes reply, successful or not
        if (numbers.starts_with(SixelGeometryReply)) {
          std::tie(scan.sixelLimitWidth, scan.sixelLimitHeight) =
              TwoNumbers(numbers.substr(SixelGeometryReply.size()), term::MaxWindowExtent);
        }
        at = end + 1;
        continue;
      }
      if (!attributes && bytes[end] == 't') {
        const bool area = prefix == term::seq::TextAreaPixelsReply;
        const auto [height, width] =
            TwoNumbers(numbers, area ? term::MaxWindowExtent : MaxCellPixels);
        (area ? scan.areaWidth : scan.cellWidth) = width;
        (area ? scan.areaHeight : scan.cellHeight) = height;
        at = end + 1;
        continue;
      }
    }
    scan.rest += bytes[at++];
  }
  return scan;
}

}  // namespace display
