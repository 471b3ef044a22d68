// pricechart: products typed in on the console, then a pie chart of their prices.
#include <string>

#include "chart/price_chart.h"
#include "entry/add_product.h"
#include "runtime/errors.h"
#include "runtime/run_error.h"
#include "runtime/text_io.h"
#include "term/colours.h"
#include "term/console.h"

namespace {

ProductTable Table;
std::string Answer;

bool WantsAnother(const std::string& answer) { return answer == "y" || answer == "Y"; }

}  // namespace

int main() {
  InitConsole();
  ClrScr();
  TextColor(Colour::LightGray);
  do {
    AddProduct(Table);
    Answer = ReadText(1);
    DropRestOfLine();
    CheckIo(ErrorAt::Reply);
  } while (WantsAnother(Answer));
  ClrScr();
  DrawPriceChart(Table);
  Halt(0);
}
