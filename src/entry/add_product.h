// The console dialogue for one product.
#pragma once

#include <string_view>

#include "entry/product_table.h"

namespace entry {

inline constexpr std::string_view NamePrompt = "Tauardin atyn engiz: ";
inline constexpr std::string_view QuantityPrompt = "Sanin engiz: ";
inline constexpr std::string_view PricePrompt = "Tauadin bagasi: ";
inline constexpr std::string_view AddAnotherQuestion = "Tauar kosildi. Tagi kosasiz ba? [Y/N]?";
inline constexpr std::string_view TableFullMessage =
    "Tizim toly: 10 tauardan artyk kosuga bolmaidy. Diagramma ushin Enter basynyz.";

// Fills the lowest free slot from the dialogue and ends with the question whether to add another.
// With all ten slots used it changes nothing and only says that the table is full.
void AddProduct(ProductTable& table);

}  // namespace entry
