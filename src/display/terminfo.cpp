// The terminfo database's colours for a TERM (term_info.h), in a file of its own: ncurses' header
// declares a `struct term`, which the program's namespace term would clash with, and a macro for
// every capability's name.
#include <term.h>

#include "display/term_info.h"

namespace display {

std::optional<int> TerminfoColors(std::string_view term) {
  if (term.empty()) return std::nullopt;
  const std::string name(term);
  // The description is read into a terminal of its own, current only while it is asked, on no
  // file descriptor (-1), so that nothing of the program's own terminal is read or changed.
  TERMINAL* const before = set_curterm(nullptr);
  int found = 0;  // 1: the database has the terminal
  std::optional<int> colors;
  if (setupterm(name.c_str(), -1, &found) == 0 && found == 1) {
    const int number = tigetnum("colors");
    colors = number >= 0 ? number : 0;  // -1: no colours; -2: not a number
    del_curterm(cur_term);
  }
  set_curterm(before);
  return colors;
}

}  // namespace display
