#include "entry/add_product.h"

#include "runtime/errors.h"
#include "runtime/text_io.h"

void AddProduct(ProductTable& table) {
  const std::int16_t slot = FindFreeSlot(table);
  if (slot == -1) {
    // The table never grows past ten products; the reply that follows decides as always.
    WriteLine(TableFullMessage);
    CheckIo(ErrorAt::TableFullLine);
    return;
  }
  Product& product = table[static_cast<std::size_t>(slot - 1)];
  product.Used = true;

  WriteLine(NamePrompt);
  CheckIo(ErrorAt::NamePrompt);
  product.Name = ReadText(MaxNameLength);
  DropRestOfLine();
  CheckIo(ErrorAt::Name);

  WriteLine(QuantityPrompt);
  CheckIo(ErrorAt::QuantityPrompt);
  product.Quantity = static_cast<std::int16_t>(ReadInteger());  // the low 16 bits
  DropRestOfLine();
  CheckIo(ErrorAt::Quantity);

  WriteLine(PricePrompt);
  CheckIo(ErrorAt::PricePrompt);
  product.Price = ReadReal();
  DropRestOfLine();
  CheckIo(ErrorAt::Price);

  WriteLine(AddAnotherQuestion);
  CheckIo(ErrorAt::AddAnotherQuestion);
}
