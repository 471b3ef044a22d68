/*
 * Scans upward and stops at the first unused slot, so products fill the table in the order added.
 */
#include "entry/product_table.h"

namespace entry {

std::int16_t FindFreeSlot(const ProductTable& table) {
  std::int16_t result = -1;
  for (int slot = 1; slot <= MaxProducts; ++slot) {
    if (!table[static_cast<std::size_t>(slot - 1)].Used) {
      result = static_cast<std::int16_t>(slot);
      break;
    }
  }
  return result;
}

}  // namespace entry
