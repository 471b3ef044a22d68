// Drives the checked reads over arbitrary typed lines, and the price conversion over arbitrary
// text, and checks what must hold whatever was typed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "runtime/real48.h"
#include "runtime/text_io.h"

using namespace runtime;

namespace {

constexpr double Largest = 170141183460314489226776631181521715200.0;  // (2 - 2^-39) x 2^126
const double Smallest = std::ldexp(1.0, -128);

// Aborting makes the fuzzer report the input as a crash, and unlike assert the check stays active
// when NDEBUG is defined.
void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

void CheckReal(const Real48& value) {
  // Zero must equal Real48{} in every compared field, so a negative zero or leftover significand
  // bits fail here. The checks below assume a non-zero value.
  if (value.exponent == 0) {
    Require(value == Real48{}, "zero is stored as plain zero");
    return;
  }
  Require((value.significand >> 39) == 1, "a non-zero significand has bit 39 set and no more");
  const double number = ToDouble(value);
  Require(std::fabs(number) >= Smallest && std::fabs(number) <= Largest, "within the range");
  Require((number < 0) == value.negative, "the sign");
  const auto back = Real48FromDouble(number);
  Require(back && *back == value, "the double round-trips");
  const auto rounded = RoundToInt32(value);
  if (rounded) {
    Require(std::fabs(number - *rounded) <= 0.5, "rounds to the nearest whole number");
  } else {
    // 2147483647.5 is the first tie whose upper neighbour, 2147483648, no longer fits in 32 bits.
    Require(std::fabs(number) >= 2147483647.5, "only values beyond 32 bits fail to round");
  }
}

// Against the C library's correctly rounded double: at most half a 40-bit step apart (plus the
// double's own rounding), and failures and zeros only where the range says so.
void CheckConversion(std::string_view text, const std::optional<Real48>& value) {
  if (text.size() > 200) return;
  // strtod needs a terminating null, which a view of the fuzzer's bytes does not have.
  const std::string copy(text);
  char* end = nullptr;
  const double reference = std::strtod(copy.c_str(), &end);
  if (!value) return;  // syntax is checked by the unit tests; strtod accepts more
  // The exponent is cut off so that its digits do not count: in ".E5" the mantissa is a lone
  // point, although the text contains a 5.
  const std::string mantissa = copy.substr(0, copy.find_first_of("Ee"));
  if (mantissa.find_first_of("0123456789") == std::string::npos) return;  // a lone point is 0
  Require(end == copy.c_str() + copy.size(), "an accepted price is a number to strtod as well");
  const double magnitude = std::fabs(reference);
  const double number = ToDouble(*value);
  if (number == 0.0) {
    Require(magnitude < Smallest, "only values below the smallest read as zero");
  } else {
    // A normalised significand is at least 2^39, so half a unit in its last place is at most 2^-40
    // of the value. The 1e-15 leaves room for strtod's own rounding.
    Require(std::fabs(number - reference) <= magnitude * (std::ldexp(1.0, -40) + 1e-15),
            "rounded to the nearest 40-bit significand");
  }
}

}  // namespace

// The same bytes are used twice: whole as one price text, then divided into up to 32 operation
// bytes and the lines those operations read.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const auto converted = Real48FromText(raw);
  if (converted) {
    CheckReal(*converted);
    Require(raw.size() > 0, "empty text is no number");
  }
  CheckConversion(raw, converted);

  FuzzedDataProvider provider(data, size);
  std::vector<std::uint8_t> operations =
      provider.ConsumeBytes<std::uint8_t>(provider.ConsumeIntegralInRange<std::size_t>(0, 32));
  std::vector<std::string> lines;
  const std::string rest = provider.ConsumeRemainingBytesAsString();
  // The test is <= so that a final newline yields one more, empty line: "a\n" gives "a" and "",
  // and an empty rest gives a single empty line. At most 64 lines are kept.
  for (std::size_t start = 0; start <= rest.size() && lines.size() < 64;) {
    std::size_t end = rest.find('\n', start);
    if (end == std::string::npos) end = rest.size();
    lines.push_back(rest.substr(start, end - start));
    start = end + 1;
  }

  std::size_t next = 0;
  TextInput input;
  // Once the lines run out this returns nullopt, and the reads must then set atEnd, since another
  // request would abort.
  input.nextLine = [&]() -> std::optional<std::string> {
    Require(!input.atEnd, "a closed input is not asked again");
    if (next == lines.size()) return std::nullopt;
    return lines[next++];
  };
  for (const std::uint8_t operation : operations) {
    const int before = input.error;
    // The remainder picks the call and, for ReadText, the quotient is the length limit, from 0 to
    // 51: 255 reads up to 51 characters, while 13 drops the rest of the line.
    switch (operation % 5) {
      case 0: {
        const std::size_t maxLength = operation / 5;
        const std::string text = ReadText(input, maxLength);
        Require(text.size() <= maxLength, "text within its length");
        Require(text.find('\r') == std::string::npos, "text stops at the line end");
        break;
      }
      case 1: {
        const std::int32_t value = ReadInteger(input);
        // The result is checked only when this very call raised the error, not when one was
        // already pending.
        if (before == 0 && input.error != 0) Require(value == 0, "a failed whole number is 0");
        break;
      }
      case 2: {
        const Real48 value = ReadReal(input);
        CheckReal(value);
        if (before == 0 && input.error != 0) Require(value == Real48{}, "a failed real is 0");
        break;
      }
      case 3: {
        const std::size_t position = input.position;
        DropRestOfLine(input);
        if (before != 0) Require(input.position == position, "no drop while an error is pending");
        break;
      }
      default:
        TakeError(input);
        Require(input.error == 0, "taking the error resets it");
        break;
    }
    Require(input.error == 0 || input.error == InvalidNumericFormat, "only error 106 arises");
    // Operation 4 is TakeError, the one call allowed to clear a pending error.
    if (operation % 5 != 4) Require(before == 0 || input.error == before, "a pending error stays");
    // Equality is allowed: the position then stands just past the last character.
    Require(input.position <= input.line.size(), "the position stays in the line");
  }
  return 0;
}
