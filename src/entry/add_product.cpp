#include "entry/add_product.h"

#include "entry/error_places.h"
#include "runtime/text_io.h"

namespace {
ErrorPlace Step(std::uint16_t step) { return {Routine::AddProduct, step}; }
}  // namespace

void AddProduct(ProductTable& table) {
  const std::int16_t slot = FindFreeSlot(table);
  if (slot == -1) {
    // The table never grows past ten products; the reply that follows decides as always.
    WriteLine(TableFullMessage);
    CheckIo(Step(1));
    return;
  }
  Product& product = table[static_cast<std::size_t>(slot - 1)];
  product.Used = true;

  WriteLine(NamePrompt);
  CheckIo(Step(3));
  product.Name = ReadText(MaxNameLength);
  DropRestOfLine();
  CheckIo(Step(4));

  WriteLine(QuantityPrompt);
  CheckIo(Step(5));
  product.Quantity = static_cast<std::int16_t>(ReadInteger());  // the low 16 bits
  DropRestOfLine();
  CheckIo(Step(6));

  WriteLine(PricePrompt);
  CheckIo(Step(7));
  product.Price = ReadReal();
  DropRestOfLine();
  CheckIo(Step(8));

  WriteLine(AddAnotherQuestion);
  CheckIo(Step(9));
}
