// Product tables for the chart's tests, built from prices as a user would type them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "entry/product_table.h"
#include "runtime/real48.h"

inline entry::ProductTable TableOfPrices(const std::vector<std::string_view>& prices) {
  entry::ProductTable table{};
  std::size_t slot = 0;
  for (std::string_view price : prices) {
    entry::Product& product = table[slot++];
    product.Used = true;
    product.Name = 'P' + std::to_string(slot);
    product.Price = *runtime::Real48FromText(price);
  }
  return table;
}
