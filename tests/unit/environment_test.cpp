// A variable's value among "NAME=value" entries, and the process's own environment read as such.
#include "term/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Looks names up in one fixed list full of near misses: longer and shorter names, a repeated one,
// an empty value, a second '=' and an entry without '='. The second test then sets a variable in
// this process, reads it back through a snapshot with the same lookup, unsets it and looks again.
TEST(EnvironmentValue, TakesTheLastEntryOfExactlyThatName) {
  const std::vector<std::string> environment = {"TERM_PROGRAM=iTerm.app",
                                                "TERM=xterm",
                                                "XTERM=1",
                                                "TERM=xterm-kitty",
                                                "TMUX=",
                                                "A==b",
                                                "NOEQUALS"};
  const struct {
    const char* name;
    std::optional<std::string> value;
  } cases[] = {
      {"TERM", "xterm-kitty"},  // the last of two; neither TERM_PROGRAM nor XTERM
      {"TERM_PROGRAM", "iTerm.app"},
      {"TMUX", ""},  // set, empty
      {"A", "=b"},   // the first '=' ends the name
      {"STY", std::nullopt},
      {"TER", std::nullopt},
      {"NOEQUALS", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<std::string_view> value = term::EnvironmentValue(environment, c.name);
    // The view is copied into an optional string so both sides have one type; a set but empty TMUX
    // stays apart from an absent STY.
    EXPECT_EQ(value ? std::optional<std::string>(*value) : std::nullopt, c.value) << c.name;
  }
}

TEST(ProcessEnvironment, HoldsWhatSetenvSets) {
  ASSERT_EQ(setenv("PRICECHART_ENVIRONMENT_TEST", "a=b c", 1), 0);
  const std::vector<std::string> environment = term::ProcessEnvironment();
  EXPECT_EQ(term::EnvironmentValue(environment, "PRICECHART_ENVIRONMENT_TEST"), "a=b c");
  unsetenv("PRICECHART_ENVIRONMENT_TEST");
  // A new snapshot is needed, since the vector above still owns the old entry.
  EXPECT_EQ(term::EnvironmentValue(term::ProcessEnvironment(), "PRICECHART_ENVIRONMENT_TEST"),
            std::nullopt);
}

}  // namespace
