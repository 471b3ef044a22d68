/*
 * Checks that FindFreeSlot goes by the Used flags alone, answering with a slot number counted from
 * 1, or -1 once the table is full.
 */
#include <gtest/gtest.h>

#include "entry/product_table.h"

using namespace entry;
using namespace runtime;

namespace {

ProductTable WithUsed(int count) {
  ProductTable table{};
  for (int i = 0; i < count; ++i) table[static_cast<std::size_t>(i)].Used = true;
  return table;
}

TEST(FindFreeSlot, YieldsTheSlotAfterTheProductsEntered) {
  for (int entered = 0; entered < MaxProducts; ++entered) {
    EXPECT_EQ(FindFreeSlot(WithUsed(entered)), entered + 1) << entered << " products";
  }
  EXPECT_EQ(FindFreeSlot(WithUsed(MaxProducts)), -1);
}

TEST(FindFreeSlot, AnEmptyOrZeroPricedProductStillTakesItsSlot) {
  ProductTable table{};
  table[0].Used = true;  // empty name, price 0
  table[1].Used = true;
  table[1].Price = *Real48FromText("-3");
  // Indexes 0 and 1 are used, so index 2 is free, which is slot 3.
  EXPECT_EQ(FindFreeSlot(table), 3);
}

}  // namespace
