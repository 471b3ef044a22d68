// Word-at-a-time loops over rows of bytes or 16-bit values, eight bytes at a time, so that an
// optimised build without vector code is as quick as one with it. Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/runs.h is internal to the display module"
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace display {

// One in the lowest bit of each of the word's values of T.
template <typename T>
inline constexpr std::uint64_t EachValue = ~std::uint64_t{0} / std::numeric_limits<T>::max();

// The end of the run of values equal to values[from] that starts at from (from < n). The chart's
// rows are long runs, which every encoder takes whole.
template <typename T>
std::size_t RunEnd(const T* values, std::size_t from, std::size_t n) {
  static_assert(std::is_unsigned_v<T> && sizeof(T) <= 2);
  constexpr std::size_t PerWord = 8 / sizeof(T);
  const std::uint64_t same = values[from] * EachValue<T>;
  std::size_t end = from + 1;
  for (; end + PerWord <= n; end += PerWord) {
    std::uint64_t word = 0;
    std::memcpy(&word, values + end, 8);
    if (const std::uint64_t differ = word ^ same; differ != 0) {
      const int bits = std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                                  : std::countl_zero(differ);
      return end + static_cast<std::size_t>(bits) / (8 * sizeof(T));
    }
  }
  while (end < n && values[end] == values[from]) ++end;
  return end;
}

// Ors the bits into each of n values.
template <typename T>
void OrInto(T* values, std::size_t n, std::type_identity_t<T> bits) {
  static_assert(std::is_unsigned_v<T> && sizeof(T) <= 2);
  constexpr std::size_t PerWord = 8 / sizeof(T);
  const std::uint64_t each = bits * EachValue<T>;
  std::size_t i = 0;
  for (; i + PerWord <= n; i += PerWord) {
    std::uint64_t word = 0;
    std::memcpy(&word, values + i, 8);
    word |= each;
    std::memcpy(values + i, &word, 8);
  }
  for (; i < n; ++i) values[i] |= bits;
}

}  // namespace display
