// pricechart: products typed in on the console, then a pie chart of their prices.
#include <string>

#include "chart/price_chart.h"
#include "entry/add_product.h"
#include "entry/error_places.h"
#include "term/console.h"
#include "runtime/run_error.h"
#include "runtime/text_io.h"

namespace {

constexpr int LightGray = 7;

ProductTable Table;
std::string Answer;

bool WantsAnother(const std::string& answer) { return answer == "y" || answer == "Y"; }

}  // namespace

int main() {
  InitConsole();
  ClrScr();
  TextColor(LightGray);
  do {
    AddProduct(Table);
    Answer = ReadText(1);
    DropRestOfLine();
    CheckIo({Routine::ProgramFlow, 4});
  } while (WantsAnother(Answer));
  ClrScr();
  DrawPriceChart(Table);
  Halt(0);
}
