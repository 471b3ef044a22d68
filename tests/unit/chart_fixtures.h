// Product tables for the chart's tests, built from prices as a user would type them.
#pragma once

#include <span>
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

// Ten products with names of 2 to 14 letters whose labels meet in character cells: at 80 x 24,
// drawn one over the other, "Tuz", "Kant" and "Mai" read "Tuzntai", "Sut" and "Nan" "SutNan".
struct NamedPrice {
  std::string_view name, price;
};
inline constexpr NamedPrice TenMeetingLabels[] = {
    {"Qant", "60"}, {"Mai", "5"},  {"Kant", "8"}, {"Tuz", "8"},        {"Juzim", "40"},
    {"Et", "60"},   {"Sut", "20"}, {"Nan", "1"},  {"Kartoptar", "40"}, {"Shokoladkonfet", "5"}};

inline entry::ProductTable TableOf(std::span<const NamedPrice> products) {
  entry::ProductTable table{};
  std::size_t slot = 0;
  for (const NamedPrice& product : products) {
    table[slot].Used = true;
    table[slot].Name = std::string(product.name);
    table[slot++].Price = *runtime::Real48FromText(product.price);
  }
  return table;
}
