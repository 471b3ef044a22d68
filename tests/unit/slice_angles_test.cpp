/*
 * Checks the whole-degree angles that ComputeSliceAngles gives for a table of prices, in three
 * ways. A parameterised test compares fixed price lists with angles written out by hand. A
 * randomised test compares lists whose rounded sum is between 1 and 32767 with SixteenBitSteps, a
 * separate model of the arithmetic. A death test expects the process to exit with a given code
 * when no angles can be computed. Prices go in as text through TableOfPrices, so rounding is
 * tested along with the division.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "chart/slice_angles.h"
#include "chart_fixtures.h"

using namespace entry;
using namespace chart;

namespace {

struct AngleCase {
  const char* what;
  std::vector<std::string_view> prices;
  // Its length also sets how many leading slots are compared, so it needs one entry per price; a
  // shorter list would leave the later slots unchecked.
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

// Each angle is price * 360 / sum, truncated, and what is left of 360 goes to the last slot whose
// rounded price is not negative. For 10, 20, 35.5 the rounded prices are 10, 20, 36 with sum 66:
// 54, 109 and 196 make 359, so the last becomes 197.
INSTANTIATE_TEST_SUITE_P(
    Cases, SliceAnglesTest,
    testing::Values(
        AngleCase{"worked example", {"10", "20", "35.5"}, {54, 109, 197}},
        AngleCase{"one product", {"100"}, {360}},
        AngleCase{"one product at the top of the range", {"32767"}, {360}},
        AngleCase{"remainder 3 on the last",
                  {"1", "1", "1", "1", "1", "1", "1"},
                  {51, 51, 51, 51, 51, 51, 54}},
        AngleCase{"last slot's angle is the remainder", {"2", "5", "0.3"}, {102, 257, 1}},
        AngleCase{"a small price not last gets 0", {"0.3", "5"}, {0, 360}},
        AngleCase{"halves round up", {"0.5", "0.5", "0.5"}, {120, 120, 120}},
        AngleCase{"no remainder", {"1", "2"}, {120, 240}},
        AngleCase{"equal halves", {"1", "1"}, {180, 180}},
        AngleCase{"ten products",
                  {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
                  {6, 13, 19, 26, 32, 39, 45, 52, 58, 70}},
        // Sums in tenge, beyond 16 bits: still in proportion to the prices.
        AngleCase{"two of 30 000", {"30000", "30000"}, {180, 180}},
        AngleCase{"two of 40 000", {"40000", "40000"}, {180, 180}},
        AngleCase{"one of 65 536", {"65536"}, {360}},
        AngleCase{
            "tens of thousands with a remainder", {"30000", "30000", "30001"}, {119, 119, 122}},
        AngleCase{"billions", {"2000000000", "1500000000", "500000000"}, {180, 135, 45}},
        AngleCase{"ten of the largest 32-bit price",
                  std::vector<std::string_view>(10, "2147483647"),
                  {36, 36, 36, 36, 36, 36, 36, 36, 36, 36}},
        AngleCase{"largest 32-bit price", {"2147483647"}, {360}},
        // A price that rounds below 0 takes no share, and never the remainder.
        AngleCase{"negative beside positive", {"-1", "8"}, {0, 360}},
        AngleCase{"negative in the middle", {"1", "-4", "1"}, {180, 0, 180}},
        AngleCase{"negative first", {"-7", "1", "2"}, {0, 120, 240}},
        AngleCase{
            "negative last: the remainder on the slot before", {"2", "5", "-1"}, {102, 258, 0}},
        AngleCase{
            "negative last after one that rounds to 0", {"2", "5", "0.3", "-1"}, {102, 257, 1, 0}},
        AngleCase{"minus 0.5 rounds to minus 1", {"3", "-0.5"}, {360, 0}},
        AngleCase{
            "minus 0.4 rounds to 0 and takes the remainder", {"2", "5", "-0.4"}, {102, 257, 1}},
        AngleCase{"smallest 32-bit price", {"-2147483648", "1"}, {0, 360}}),
    [](const testing::TestParamInfo<AngleCase>& param) {
      // GoogleTest accepts only letters, digits and underscores in these names and needs them
      // unique, so two descriptions must differ in more than punctuation.
      std::string name = param.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// The steps as the 16-bit sum and the 32-bit products carry them out, each sum and product cut to
// its width: the angles that every list inside the defined range must keep.
std::vector<std::int32_t> SixteenBitSteps(const std::vector<std::int32_t>& rounded) {
  // Keeps the low 16 bits and reads them as signed: 32767 stays as it is, 40000 becomes -25536 and
  // 65536 becomes 0.
  const auto cut16 = [](std::uint32_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
  };
  std::int16_t priceSum = 0;
  for (const std::int32_t price : rounded)
    priceSum = cut16(static_cast<std::uint32_t>(priceSum) + static_cast<std::uint32_t>(price));
  std::vector<std::int32_t> angles;
  std::int16_t angleTotal = 0;
  for (const std::int32_t price : rounded) {
    // Multiplying as unsigned makes an overflow wrap instead of being undefined. Within the range
    // nothing wraps: 32767 * 360 is 11796120.
    const auto scaled = static_cast<std::int32_t>(static_cast<std::uint32_t>(price) * 360u);
    // The cut sum must not be 0 here, which the caller ensures.
    angles.push_back(scaled / std::int32_t{priceSum});
    angleTotal =
        cut16(static_cast<std::uint32_t>(angleTotal) + static_cast<std::uint32_t>(angles.back()));
  }
  const std::int16_t remainder = cut16(360u - static_cast<std::uint32_t>(angleTotal));
  // The last slot takes the remainder even when its price is 0: 2, 5, 0 gives 102, 257, 0, then 1
  // on the last. The list must not be empty.
  angles.back() = static_cast<std::int32_t>(static_cast<std::uint32_t>(angles.back()) +
                                            static_cast<std::uint32_t>(remainder));
  return angles;
}

TEST(SliceAnglesInTheDefinedRange, AreThoseOfTheSixteenBitSteps) {
  // The fixed seed repeats the same lists on every run with the same standard library.
  std::mt19937 random(20);
  for (int list = 0; list < 20000; ++list) {
    const int count = std::uniform_int_distribution(1, 10)(random);
    // Small prices, prices up to the top of the range, and zeros among them.
    const bool large = std::uniform_int_distribution(0, 3)(random) == 0;
    // Dividing by the count keeps the sum in range: ten prices of at most 3276 reach 32760.
    const int largest = large ? 32767 / count : 400;
    std::vector<std::int32_t> rounded;
    std::int32_t sum = 0;
    for (int i = 0; i < count; ++i) {
      const bool zero = std::uniform_int_distribution(0, 5)(random) == 0;
      rounded.push_back(zero ? 0 : std::uniform_int_distribution(0, largest)(random));
      sum += rounded.back();
    }
    // A list of zeros would make the model divide by 0, so its last price becomes 1.
    if (sum == 0) rounded.back() = sum = 1;
    if (large && std::uniform_int_distribution(0, 1)(random) == 0) {  // a sum of exactly 32 767
      rounded.back() += 32767 - sum;
      sum = 32767;
    }
    ASSERT_LE(sum, 32767);
    // Each typed as a whole number, or as one that rounds to it: r.25 or (r - 1).5.
    std::vector<std::string> typed;
    for (const std::int32_t r : rounded) {
      switch (std::uniform_int_distribution(0, 2)(random)) {
        case 0: typed.push_back(std::to_string(r)); break;
        case 1: typed.push_back(std::to_string(r) + ".25"); break;
        // For 7 this types 6.5, which rounds up to 7. Zero needs its own text, since r - 1 would
        // be negative.
        default: typed.push_back(r > 0 ? std::to_string(r - 1) + ".5" : "0.49"); break;
      }
    }
    // The views point into the strings of typed, so typed must stay unchanged until the table has
    // been built.
    const SliceAngle angles = ComputeSliceAngles(
        TableOfPrices(std::vector<std::string_view>(typed.begin(), typed.end())));
    const std::vector<std::int32_t> used(angles.begin(), angles.begin() + count);
    ASSERT_EQ(used, SixteenBitSteps(rounded)) << testing::PrintToString(typed);
  }
}

struct ErrorCase {
  std::vector<std::string_view> prices;
  int code;
};

TEST(SliceAnglesDeathTest, StopsWithARunTimeError) {
  // This style runs the test binary afresh for each death check instead of continuing in a forked
  // copy, which matters if other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ErrorCase cases[] = {
      {{"0", "0.3", "0.49"}, 200},  // every price below 0.5
      {{"0"}, 200},
      {{"-5", "-3"}, 200},  // no price has a share
      {{"-1", "0", "-2.5"}, 200},
      {{"1", "3000000000"}, 207},  // does not round into 32 bits
      {{"3000000000", "0"}, 207},
      {{"-2147483648.5"}, 207},
  };
  for (const ErrorCase& c : cases) {
    const ProductTable table = TableOfPrices(c.prices);
    // The call runs in a child process, so its exit ends neither the loop nor the test. The code
    // is printed on failure to tell which group of cases broke.
    EXPECT_EXIT(ComputeSliceAngles(table), testing::ExitedWithCode(c.code), "") << c.code;
  }
}

}  // namespace
