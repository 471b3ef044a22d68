// The process's environment, and a variable's value among "NAME=value" entries: what detection and
// chafa's terminal database read to tell which terminal the program runs in.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace term {

// The process's environment as "NAME=value" entries, in order.
std::vector<std::string> ProcessEnvironment();

// The value of the variable `name` among the entries: that of its last entry, as setenv leaves a
// later one in force; nullopt when no entry names it.
std::optional<std::string_view> EnvironmentValue(std::span<const std::string> environment,
                                                 std::string_view name);

}  // namespace term
