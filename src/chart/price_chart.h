// The chart screen: graphics start, frame, background, title, the pie, a key, back to text.
#pragma once

#include "entry/product_table.h"

void DrawPriceChart(ProductTable table);
