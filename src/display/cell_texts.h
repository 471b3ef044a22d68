// The cell texts: the texts drawn on a picture, written over its cells as terminal text, so that
// names in any script read as typed, each whole and apart from the others. Internal to the display.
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

// Writes each text at its anchor's cell, justified as drawn, in its colour on the colour beneath
// each of its cells, or where that is too close to its own (a white label over a white outline) on
// the picture's background, or on black or white, whichever reads better: each judged on `shown`,
// the colours as the terminal shows them (its pens).
//
// The outermost cells stay the picture's, so a text never hides the frame along its edges: a text
// in the first or last row moves one row in, one starting in the first column one column in, and
// characters that would reach the outermost cells or leave the grid are left out whole.
//
// Texts never meet: each keeps a blank cell between itself and any text on its row. They are
// placed in order (the title first, then the labels in slot order), and one that would meet an
// earlier one moves to the nearest place where it does not (nearest in the picture's pixels; at
// the same distance, a row away from the picture's middle first), keeping its justification: a
// right-justified text still ends at its anchor's column, a left-justified one starts there, each
// moving only away from the picture's middle across the columns, so a label stays on its side of
// the pie. Of such places it takes one where it is whole before one where the frame cuts it (the
// fewer characters cut the better), then one off the picture's drawing (cells of its background
// alone) before one over it. A text with no such place, not even cut, is left out.
//
// A cell holds a character and the combining marks after it (term::JoinsCharacterBefore), as
// terminals draw them; a mark with no character before it is written on a no-break space, and other
// zero-width characters (U+2060) are left out. Control characters and the characters that reorder
// or hide text show as U+FFFD.
void WriteTexts(std::span<const TextRun> texts, const Palette& shown, const CellGround& ground,
                CellGrid& grid);

}  // namespace display
