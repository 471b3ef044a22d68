// The reads over a TextInput. Nothing here touches the console: the console's own TextInput and
// the line output live in console_text_io.cpp.
#include "runtime/text_io.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "term/utf8.h"

namespace runtime {

namespace {

constexpr std::size_t IntegerRunLength = 32;
constexpr std::size_t RealRunLength = 64;
constexpr std::size_t MostHexDigits = 8;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Makes a character available at the position, fetching the next line when the current one is
// used up. False at end of input.
bool Fill(TextInput& input) {
  if (input.position < input.line.size()) return true;
  input.line.clear();
  input.position = 0;
  if (input.atEnd) return false;
  std::optional<std::string> next;
  if (input.nextLine) next = input.nextLine();
  if (!next) {
    input.atEnd = true;
    return false;
  }
  input.line = std::move(*next);
  input.line += "\r\n";
  return true;
}

bool EndsRun(char c) { return c == ' ' || c == '\r' || c == '\n'; }

// Skips blanks and line ends (fetching lines as needed) and takes the run of characters up to the
// next blank or line end, at most maxLength of them. nullopt at end of input.
std::optional<std::string> ReadRun(TextInput& input, std::size_t maxLength) {
  for (;;) {
    if (!Fill(input)) return std::nullopt;
    if (!EndsRun(input.line[input.position])) break;
    ++input.position;
  }
  const std::size_t start = input.position;
  while (input.position < input.line.size() && input.position - start < maxLength &&
         !EndsRun(input.line[input.position])) {
    ++input.position;
  }
  return input.line.substr(start, input.position - start);
}

std::optional<std::int32_t> ParseInteger(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::uint32_t magnitude = 0;
  if (i < text.size() && text[i] == '$') {
    // A 32-bit pattern: $FFFFFFFF is -1, and the sign applies to the pattern.
    ++i;
    if (i == text.size()) return std::nullopt;
    std::size_t significant = 0;
    for (; i < text.size(); ++i) {
      const int digit = HexDigitValue(text[i]);
      if (digit < 0) return std::nullopt;
      if (significant > 0 || digit != 0) ++significant;
      if (significant > MostHexDigits) return std::nullopt;
      magnitude = (magnitude << 4) | static_cast<std::uint32_t>(digit);
    }
  } else {
    if (i == text.size()) return std::nullopt;
    const std::uint64_t limit =
        std::uint64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0);
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
      if (!IsDigit(text[i])) return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
      if (value > limit) return std::nullopt;
    }
    magnitude = static_cast<std::uint32_t>(value);
  }
  if (negative) magnitude = 0u - magnitude;
  return static_cast<std::int32_t>(magnitude);
}

}  // namespace

void SetPendingError(TextInput& input, int code) {
  if (input.error == 0) input.error = code;
}

std::string ReadText(TextInput& input, std::size_t maxLength) {
  if (!Fill(input)) return {};
  const std::string& line = input.line;
  const std::size_t start = input.position;
  std::size_t end = line.find('\r', start);
  if (end == std::string::npos) end = line.size();
  std::size_t cut = end - start > maxLength ? start + maxLength : end;
  if (cut < end && IsContinuationByte(line[cut])) {
    // The cut falls inside a character: leave that whole character out.
    std::size_t lead = cut;
    while (lead > start && cut - lead < 3 && IsContinuationByte(line[lead])) --lead;
    if (!IsContinuationByte(line[lead]) &&
        lead + std::max<std::size_t>(
                   1, term::Utf8SequenceLength(static_cast<std::uint8_t>(line[lead]))) >
            cut)
      cut = lead;
  }
  input.position = cut;
  return line.substr(start, cut - start);
}

std::int32_t ReadInteger(TextInput& input) {
  const auto run = ReadRun(input, IntegerRunLength);
  const auto value = run ? ParseInteger(*run) : std::nullopt;
  if (!value) {
    SetPendingError(input, InvalidNumericFormat);
    return 0;
  }
  return *value;
}

Real48 ReadReal(TextInput& input) {
  const auto run = ReadRun(input, RealRunLength);
  const auto value = run ? Real48FromText(*run) : std::nullopt;
  if (!value) {
    SetPendingError(input, InvalidNumericFormat);
    return Real48{};
  }
  return *value;
}

void DropRestOfLine(TextInput& input) {
  if (input.error != 0) return;
  const std::size_t lineEnd = input.line.find('\r', input.position);
  if (lineEnd == std::string::npos) {
    input.position = input.line.size();
    return;
  }
  input.position = lineEnd + 1;
  if (input.position < input.line.size() && input.line[input.position] == '\n') ++input.position;
}

int TakeError(TextInput& input) { return std::exchange(input.error, 0); }

}  // namespace runtime
