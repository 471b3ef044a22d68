// The 48-bit real: a sign bit, an 8-bit exponent and a 40-bit significand (39 stored bits and an
// implicit leading 1). About 12 significant decimal digits; non-zero magnitudes from 2^-128 to
// (2 - 2^-39) x 2^126.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace runtime {

struct Real48 {
  bool negative = false;
  // Biased exponent: value = significand x 2^(exponent - 129 - 39). 0 means the value is zero.
  std::uint8_t exponent = 0;
  // 40 bits with the top bit (bit 39) set whenever exponent is not 0.
  std::uint64_t significand = 0;

  friend bool operator==(const Real48&, const Real48&) = default;
};

// The exact value as a double (every 48-bit real is exactly representable in a double).
double ToDouble(const Real48& value);

// The nearest 48-bit real to a double (ties to even); nullopt when its magnitude is too large.
// Magnitudes below the smallest become zero.
std::optional<Real48> Real48FromDouble(double value);

// Parses a price as typed: optional sign; digits with an optional point and further digits, or a
// point and digits (a lone point is 0); an optional exponent E/e, sign, digits within -63..63. The
// decimal value is rounded once to the nearest 48-bit real. nullopt on any other text, an exponent
// out of range, or a magnitude above the largest 48-bit real.
std::optional<Real48> Real48FromText(std::string_view text);

// Rounds to the nearest whole number, halves away from zero; nullopt outside the 32-bit range.
std::optional<std::int32_t> RoundToInt32(const Real48& value);

}  // namespace runtime
