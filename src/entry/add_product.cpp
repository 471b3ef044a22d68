/*
 * Runs one round of the dialogue: claims the lowest free slot, then fills it in place with name,
 * quantity and price. Each prompt and each answer is followed by its own CheckIo, so a failure is
 * reported under the step it happened in. The reply to the closing question is left for the caller
 * to read.
 */
#include "entry/add_product.h"

#include "runtime/errors.h"
#include "runtime/text_io.h"

namespace entry {

void AddProduct(ProductTable& table) {
  const std::int16_t slot = FindFreeSlot(table);
  if (slot == -1) {
    // The table never grows past ten products; the reply that follows decides as always.
    runtime::WriteLine(TableFullMessage);
    runtime::CheckIo(runtime::ErrorAt::TableFullLine);
    return;
  }
  Product& product = table[static_cast<std::size_t>(slot - 1)];
  // Claimed before any answer is read, and nothing below releases it.
  product.Used = true;

  runtime::WriteLine(NamePrompt);
  runtime::CheckIo(runtime::ErrorAt::NamePrompt);
  product.Name = runtime::ReadText(MaxNameLength);
  runtime::DropRestOfLine();
  runtime::CheckIo(runtime::ErrorAt::Name);

  runtime::WriteLine(QuantityPrompt);
  runtime::CheckIo(runtime::ErrorAt::QuantityPrompt);
  // 70000 would be stored as 4464.
  product.Quantity = static_cast<std::int16_t>(runtime::ReadInteger());  // the low 16 bits
  runtime::DropRestOfLine();
  runtime::CheckIo(runtime::ErrorAt::Quantity);

  runtime::WriteLine(PricePrompt);
  runtime::CheckIo(runtime::ErrorAt::PricePrompt);
  product.Price = runtime::ReadReal();
  runtime::DropRestOfLine();
  runtime::CheckIo(runtime::ErrorAt::Price);

  runtime::WriteLine(AddAnotherQuestion);
  runtime::CheckIo(runtime::ErrorAt::AddAnotherQuestion);
}

}  // namespace entry
