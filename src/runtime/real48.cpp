#include "runtime/real48.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <vector>

namespace runtime {

namespace {

// value = significand x 2^(exponent - ExponentBias), so 1.0 has exponent 129.
constexpr int ExponentBias = 129 + 39;
constexpr int SignificandBits = 40;
constexpr std::uint64_t TopBit = std::uint64_t{1} << (SignificandBits - 1);
constexpr std::uint64_t SignificandLimit = std::uint64_t{1} << SignificandBits;
constexpr int LargestExponent = 255;
constexpr int LargestPowerOfTen = 63;

// An unsigned whole number of any size: 32-bit limbs, least significant first, no leading zero
// limbs (so zero is empty). Just enough arithmetic for an exact decimal-to-binary conversion.
using Natural = std::vector<std::uint32_t>;

void Trim(Natural& x) {
  while (!x.empty() && x.back() == 0) x.pop_back();
}

// x := x * factor + addend
void MultiplyAdd(Natural& x, std::uint32_t factor, std::uint32_t addend) {
  std::uint64_t carry = addend;
  for (std::uint32_t& limb : x) {
    const std::uint64_t product = std::uint64_t{limb} * factor + carry;
    limb = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) x.push_back(static_cast<std::uint32_t>(carry));
}

void ShiftLeft(Natural& x, std::size_t bits) {
  if (x.empty() || bits == 0) return;
  const std::size_t limbs = bits / 32;
  const unsigned rest = static_cast<unsigned>(bits % 32);
  if (rest != 0) {
    std::uint32_t carry = 0;
    for (std::uint32_t& limb : x) {
      const std::uint32_t next = limb >> (32 - rest);
      limb = (limb << rest) | carry;
      carry = next;
    }
    if (carry != 0) x.push_back(carry);
  }
  x.insert(x.begin(), limbs, 0);
}

std::size_t BitLength(const Natural& x) {
  if (x.empty()) return 0;
  return (x.size() - 1) * 32 + static_cast<std::size_t>(std::bit_width(x.back()));
}

int Compare(const Natural& a, const Natural& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// a := a - b, where a >= b.
void Subtract(Natural& a, const Natural& b) {
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::uint64_t subtrahend = (i < b.size() ? b[i] : 0) + borrow;
    const std::uint64_t minuend = a[i];
    borrow = minuend < subtrahend ? 1 : 0;
    a[i] = static_cast<std::uint32_t>(minuend + (borrow << 32) - subtrahend);
  }
  Trim(a);
}

Natural PowerOfTen(std::size_t power) {
  Natural x{1};
  for (std::size_t i = 0; i < power; ++i) MultiplyAdd(x, 10, 0);
  return x;
}

// The nearest 48-bit real to sign x 2^binaryExponent x significand, where the significand may
// have reached 2^40 by rounding. nullopt above the largest; zero below the smallest.
std::optional<Real48> Pack(bool negative, std::uint64_t significand, int binaryExponent) {
  if (significand == SignificandLimit) {
    significand = TopBit;
    ++binaryExponent;
  }
  const int exponent = binaryExponent + ExponentBias;
  if (exponent > LargestExponent) return std::nullopt;
  if (exponent < 1) return Real48{};
  return Real48{negative, static_cast<std::uint8_t>(exponent), significand};
}

// numerator / denominator (both non-zero) rounded once to 40 significant bits, ties to even.
std::optional<Real48> RoundQuotient(bool negative, Natural numerator, Natural denominator) {
  // Scale by 2^shift so that the quotient lies in [2^39, 2^40): first into (2^39, 2^41) by the bit
  // lengths, then one more halving of the quotient when it reached 2^40.
  const long shift = static_cast<long>(SignificandBits) - static_cast<long>(BitLength(numerator)) +
                     static_cast<long>(BitLength(denominator));
  if (shift > 0) ShiftLeft(numerator, static_cast<std::size_t>(shift));
  if (shift < 0) ShiftLeft(denominator, static_cast<std::size_t>(-shift));
  int binaryExponent = static_cast<int>(-shift);
  Natural limit = denominator;
  ShiftLeft(limit, SignificandBits);
  if (Compare(numerator, limit) >= 0) {
    ShiftLeft(denominator, 1);
    ++binaryExponent;
  }

  // Long division, one quotient bit at a time; the numerator becomes the remainder.
  std::uint64_t quotient = 0;
  for (int bit = SignificandBits - 1; bit >= 0; --bit) {
    Natural step = denominator;
    ShiftLeft(step, static_cast<std::size_t>(bit));
    if (Compare(numerator, step) >= 0) {
      Subtract(numerator, step);
      quotient |= std::uint64_t{1} << bit;
    }
  }
  ShiftLeft(numerator, 1);  // twice the remainder, against the denominator: below, at or past half
  const int half = Compare(numerator, denominator);
  if (half > 0 || (half == 0 && (quotient & 1) != 0)) ++quotient;
  return Pack(negative, quotient, binaryExponent);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double ToDouble(const Real48& value) {
  if (value.exponent == 0) return 0.0;
  const double magnitude =
      std::ldexp(static_cast<double>(value.significand), int{value.exponent} - ExponentBias);
  return value.negative ? -magnitude : magnitude;
}

std::optional<Real48> Real48FromDouble(double value) {
  if (std::isnan(value) || std::isinf(value)) return std::nullopt;
  if (value == 0.0) return Real48{};
  int binaryExponent = 0;
  const double fraction = std::frexp(std::fabs(value), &binaryExponent);  // in [0.5, 1)
  // All 53 bits of the double as a whole number, then rounded to 40 bits, ties to even.
  const auto bits = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  constexpr int dropped = 53 - SignificandBits;
  std::uint64_t significand = bits >> dropped;
  const std::uint64_t rest = bits & ((std::uint64_t{1} << dropped) - 1);
  constexpr std::uint64_t half = std::uint64_t{1} << (dropped - 1);
  if (rest > half || (rest == half && (significand & 1) != 0)) ++significand;
  return Pack(value < 0, significand, binaryExponent - SignificandBits);
}

std::optional<Real48> Real48FromText(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  // All the digits, integer and fraction, as one whole number; the point moves the power of ten.
  Natural digits;
  std::size_t integerDigits = 0;
  std::size_t fractionDigits = 0;
  bool point = false;
  for (; i < text.size() && IsDigit(text[i]); ++i, ++integerDigits) {
    MultiplyAdd(digits, 10, static_cast<std::uint32_t>(text[i] - '0'));
  }
  if (i < text.size() && text[i] == '.') {
    point = true;
    for (++i; i < text.size() && IsDigit(text[i]); ++i, ++fractionDigits) {
      MultiplyAdd(digits, 10, static_cast<std::uint32_t>(text[i] - '0'));
    }
  }
  if (integerDigits == 0 && fractionDigits == 0 && !point) return std::nullopt;

  long powerOfTen = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool negativePower = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      negativePower = text[i] == '-';
      ++i;
    }
    std::size_t powerDigits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++powerDigits) {
      if (powerOfTen <= LargestPowerOfTen) powerOfTen = powerOfTen * 10 + (text[i] - '0');
    }
    if (powerDigits == 0 || powerOfTen > LargestPowerOfTen) return std::nullopt;
    if (negativePower) powerOfTen = -powerOfTen;
  }
  if (i != text.size()) return std::nullopt;

  if (digits.empty()) return Real48{};
  const long scale = powerOfTen - static_cast<long>(fractionDigits);
  Natural denominator{1};
  if (scale >= 0) {
    for (long k = 0; k < scale; ++k) MultiplyAdd(digits, 10, 0);
  } else {
    denominator = PowerOfTen(static_cast<std::size_t>(-scale));
  }
  return RoundQuotient(negative, std::move(digits), std::move(denominator));
}

std::optional<std::int32_t> RoundToInt32(const Real48& value) {
  if (value.exponent == 0) return 0;
  const int shift = ExponentBias - int{value.exponent};  // value = significand / 2^shift
  if (shift <= 0) return std::nullopt;                   // at least 2^39
  if (shift > SignificandBits) return 0;                 // below one half
  std::uint64_t magnitude = value.significand >> shift;
  if (((value.significand >> (shift - 1)) & 1) != 0) ++magnitude;  // halves away from zero
  constexpr std::uint64_t largest = 2147483647;
  if (magnitude > largest + (value.negative ? 1 : 0)) return std::nullopt;
  const auto bits = static_cast<std::uint32_t>(value.negative ? 0 - magnitude : magnitude);
  return static_cast<std::int32_t>(bits);
}

}  // namespace runtime
