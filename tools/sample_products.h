// Product tables for the benchmark and the README picture: names and prices as a user types them.
#pragma once

#include <initializer_list>
#include <string_view>

#include "entry/product_table.h"
#include "runtime/real48.h"

struct SampleProduct {
  std::string_view name;
  std::string_view price;
};

inline entry::ProductTable SampleTable(std::initializer_list<SampleProduct> products) {
  entry::ProductTable table{};
  std::size_t slot = 0;
  for (const SampleProduct& product : products) {
    table[slot].Used = true;
    table[slot].Name = product.name;
    table[slot].Price = *runtime::Real48FromText(product.price);
    ++slot;
  }
  return table;
}

// The three products of the benchmark: slices of 54, 109 and 197 degrees.
inline entry::ProductTable ThreeProducts() {
  return SampleTable({{"Nan", "10"}, {"Sut", "20"}, {"Et", "35.5"}});
}
