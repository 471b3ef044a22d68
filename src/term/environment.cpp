/*
 * Copies the process's environment into strings, and looks variables up in whatever list of
 * entries the caller passes.
 */
#include "term/environment.h"

#include <unistd.h>  // environ

namespace term {

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> entries;
  // environ itself may be null, as after clearenv; otherwise a null pointer ends it.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    entries.emplace_back(*entry);
  return entries;
}

// The result points into the entries' own strings, so they must outlive it.
std::optional<std::string_view> EnvironmentValue(std::span<const std::string> environment,
                                                 std::string_view name) {
  std::optional<std::string_view> value;
  for (const std::string& entry : environment) {
    const std::string_view text = entry;
    // The size test keeps the index in range; the '=' stops TERM from matching "TERMINFO=x".
    // "TERM=" gives an empty value, not nullopt.
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=')
      value = text.substr(name.size() + 1);
  }
  return value;
}

}  // namespace term
