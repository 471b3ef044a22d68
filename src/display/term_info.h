// libchafa's description of a terminal: the one that an environment names (for detection and the
// character cells' colour sequences), and the one cached description of the process's own
// terminal; and the number of colours the terminfo database gives a TERM. Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/term_info.h is internal to the display module"
#endif

#include <chafa.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace display {

struct TermInfoFree {
  void operator()(ChafaTermInfo* info) const { chafa_term_info_unref(info); }
};
using TermInfoPtr = std::unique_ptr<ChafaTermInfo, TermInfoFree>;

// chafa's terminal database on the environment ("NAME=value" entries).
inline TermInfoPtr DetectTermInfo(std::span<const std::string> environment) {
  std::vector<gchar*> envp;
  envp.reserve(environment.size() + 1);
  for (const std::string& entry : environment) envp.push_back(const_cast<gchar*>(entry.c_str()));
  envp.push_back(nullptr);
  return TermInfoPtr(chafa_term_db_detect(chafa_term_db_get_default(), envp.data()));
}

// The process's own terminal, from the process's environment: detected on first use and kept, since
// the environment does not change while the process runs.
ChafaTermInfo* ProcessTermInfo();

// The colours the terminfo database (ncurses) describes the terminal named `term` with: its
// `colors` (8 for screen, 256 for screen-256color), 0 where it describes it without colours;
// nullopt where it has no description of it.
std::optional<int> TerminfoColors(std::string_view term);

}  // namespace display
