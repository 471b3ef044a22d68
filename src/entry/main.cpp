// pricechart: products typed in on the console, then a pie chart of their prices.
#include <string>

#include "chart/price_chart.h"
#include "entry/add_product.h"
#include "runtime/errors.h"
#include "runtime/run_error.h"
#include "runtime/text_io.h"
#include "term/colors.h"
#include "term/console.h"

namespace {

entry::ProductTable Table;
std::string Answer;

bool WantsAnother(const std::string& answer) { return answer == "y" || answer == "Y"; }

}  // namespace

int main() {
  term::InitConsole();
  term::ClrScr();
  term::TextColor(term::Color::LightGray);
  do {
    entry::AddProduct(Table);
    Answer = runtime::ReadText(1);
    runtime::DropRestOfLine();
    runtime::CheckIo(runtime::ErrorAt::Reply);
  } while (WantsAnother(Answer));
  term::ClrScr();
  chart::DrawPriceChart(Table);
  runtime::Halt(0);
}
