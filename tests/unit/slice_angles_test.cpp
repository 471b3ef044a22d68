#include <gtest/gtest.h>

#include <vector>

#include "chart/slice_angles.h"
#include "chart_fixtures.h"

using namespace entry;
using namespace chart;

namespace {

struct AngleCase {
  const char* what;
  std::vector<std::string_view> prices;
  std::vector<std::int32_t> angles;
};

class SliceAnglesTest : public testing::TestWithParam<AngleCase> {};

TEST_P(SliceAnglesTest, GivesTheAnglesOfTheUsedSlots) {
  const AngleCase& c = GetParam();
  const SliceAngle angles = ComputeSliceAngles(TableOfPrices(c.prices));
  const std::vector<std::int32_t> used(angles.begin(),
                                       angles.begin() + static_cast<long>(c.angles.size()));
  EXPECT_EQ(used, c.angles);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SliceAnglesTest,
    testing::Values(AngleCase{"worked example", {"10", "20", "35.5"}, {54, 109, 197}},
                    AngleCase{"one product", {"100"}, {360}},
                    AngleCase{"one product at the top of the range", {"32767"}, {360}},
                    AngleCase{"remainder 3 on the last",
                              {"1", "1", "1", "1", "1", "1", "1"},
                              {51, 51, 51, 51, 51, 51, 54}},
                    AngleCase{
                        "last slot's angle is the remainder", {"2", "5", "0.3"}, {102, 257, 1}},
                    AngleCase{"a small price not last gets 0", {"0.3", "5"}, {0, 360}},
                    AngleCase{"halves round up", {"0.5", "0.5", "0.5"}, {120, 120, 120}},
                    AngleCase{"no remainder", {"1", "2"}, {120, 240}},
                    AngleCase{"equal halves", {"1", "1"}, {180, 180}},
                    AngleCase{"ten products",
                              {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
                              {6, 13, 19, 26, 32, 39, 45, 52, 58, 70}},
                    // Beyond the defined range the steps wrap as 16- and 32-bit arithmetic does.
                    AngleCase{"sum beyond 16 bits", {"30000", "30000"}, {-1950, 2310}},
                    AngleCase{"negative price", {"-1", "2"}, {-360, 720}},
                    AngleCase{"all negative", {"-5", "-3"}, {225, 135}},
                    AngleCase{"largest 32-bit price", {"2147483647"}, {360}},
                    AngleCase{"smallest 32-bit price", {"-2147483648", "1"}, {0, 360}}),
    [](const testing::TestParamInfo<AngleCase>& param) {
      std::string name = param.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

struct ErrorCase {
  std::vector<std::string_view> prices;
  int code;
};

TEST(SliceAnglesDeathTest, StopsWithARunTimeError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ErrorCase cases[] = {
      {{"0", "0.3", "0.49"}, 200},  // the rounded prices add up to 0
      {{"0"}, 200},
      {{"65536"}, 200},            // a 16-bit sum of 0
      {{"1", "3000000000"}, 207},  // does not round into 32 bits
      {{"3000000000", "0"}, 207},
      {{"-2147483648.5"}, 207},
  };
  for (const ErrorCase& c : cases) {
    const ProductTable table = TableOfPrices(c.prices);
    EXPECT_EXIT(ComputeSliceAngles(table), testing::ExitedWithCode(c.code), "") << c.code;
  }
}

}  // namespace
