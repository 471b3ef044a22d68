// The cell texts: the texts drawn on a picture, written over its cells as terminal text, so that
// names in any script read as typed. Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/cell_texts.h is internal to the display module"
#endif

#include <span>

#include "display/cell_grid.h"
#include "display/picture.h"

namespace display {

// Text needs at least this contrast with its background (WCAG's ratio of relative luminances).
inline constexpr double MinimumTextContrast = 2.0;

// Writes each text, in order, at its anchor's cell, justified as drawn, in its colour on the colour
// beneath each of its cells, or where that is too close to its own (a white label over a white
// outline) on the picture's background, or on black or white, whichever reads better. Characters
// that would leave the grid are left out whole. The outermost cells stay the picture's, so a text
// never hides the frame along its edges: a text in the first or last row moves one row in, one
// starting in the first column one column in, and characters reaching the last column are left
// out. A cell holds one character, so a combining mark (no column of its own) is dropped; control
// characters show as U+FFFD; a wide character that a later one cuts in half becomes a space.
void WriteTexts(std::span<const TextRun> texts, const Palette& palette, const CellGround& ground,
                CellGrid& grid);

}  // namespace display
