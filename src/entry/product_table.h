// The product table: everything the user types in, up to ten products in slots 1 to 10.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/real48.h"

namespace entry {

inline constexpr int MaxProducts = 10;
inline constexpr std::size_t MaxNameLength = 50;

struct Product {
  std::string Name;           // as typed, blanks included; at most MaxNameLength bytes
  std::int16_t Quantity = 0;  // stored, never read
  runtime::Real48 Price;
  bool Used = false;
};

// Slot n (1-based) is element n - 1. The used slots are always exactly slots 1..n.
using ProductTable = std::array<Product, MaxProducts>;

// The lowest free slot (1..10), or -1 when all ten are used.
std::int16_t FindFreeSlot(const ProductTable& table);

}  // namespace entry
