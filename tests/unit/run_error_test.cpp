#include "platform/run_error.h"

#include <gtest/gtest.h>

namespace {

TEST(RunErrorMessage, ThreeDecimalDigitsAndTheFailurePlaceInHex) {
  const struct {
    int code;
    ErrorPlace place;
    const char* message;
  } cases[] = {
      {106, {2, 6}, "Runtime error 106 at 0002:0006."},
      {2, {1, 4}, "Runtime error 002 at 0001:0004."},
      {207, {4, 2}, "Runtime error 207 at 0004:0002."},
      {200, {0xABCD, 0xEF01}, "Runtime error 200 at ABCD:EF01."},
      {101, {0, 0}, "Runtime error 101 at 0000:0000."},
  };
  for (const auto& c : cases) EXPECT_EQ(RunErrorMessage(c.code, c.place), c.message);
}

}  // namespace
