#include "runtime/real48.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace runtime;

namespace {

constexpr double Largest = 170141183460314489226776631181521715200.0;  // (2 - 2^-39) x 2^126

double Read(const std::string& text) {
  const auto value = Real48FromText(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? ToDouble(*value) : std::nan("");
}

TEST(Real48FromText, AcceptsThePriceSyntax) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"12.5", 12.5}, {".5", 0.5},         {"5.", 5.0},       {"-3", -3.0},     {"1.5E2", 150.0},
      {".", 0.0},     {"+.", 0.0},         {"-.", 0.0},       {"+7", 7.0},      {"0007", 7.0},
      {"1e-1", 0.1},  {"2.5e+0001", 25.0}, {"-0.25E1", -2.5}, {"000.000", 0.0}, {"1E0", 1.0},
  };
  for (const auto& c : cases) {
    const auto value = Real48FromText(c.text);
    ASSERT_TRUE(value.has_value()) << c.text;
    // 0.1 is not exact in either type; 40 bits give about 12 digits.
    EXPECT_NEAR(ToDouble(*value), c.value, 1e-12 * std::fabs(c.value)) << c.text;
  }
}

TEST(Real48FromText, RejectsEverythingElse) {
  for (const char* text :
       {"12,5", "E5",  "1E",   "2E38", "",      "+",    "-",     "1.2.3", "1E+",
        "12a",  "1 2", " 1",   "1 ",   "0x10",  "$10",  "++1",   "1-",    "1E5.0",
        "e",    "-E1", "1EE1", "1E64", "1E-64", "0E64", "1e100", "inf",   "nan"}) {
    EXPECT_FALSE(Real48FromText(text).has_value()) << '"' << text << '"';
  }
}

TEST(Real48FromText, PowersOfTenUpToSixtyThree) {
  // The same decimal value written two ways reads as the same real.
  EXPECT_EQ(Real48FromText("0.000000000000000000000000001E63"), Real48FromText("1E36"));
  EXPECT_EQ(Real48FromText("1000000000000000000000000000000e-0063"), Real48FromText("1E-33"));
  EXPECT_NEAR(Read("1E36"), 1e36, 1e24);
  EXPECT_EQ(Real48FromText("1E-63"), Real48{});      // a valid power, but below the smallest
  EXPECT_FALSE(Real48FromText("1E63").has_value());  // a valid power, but above the largest
  // The written power counts, not the value: 0.01E64 would be 1E62 but is refused; so is 0E64.
  EXPECT_FALSE(Real48FromText("0.000000000000000000000000001E64").has_value());
  EXPECT_FALSE(Real48FromText("1000000000000000000000000000000e-64").has_value());
  EXPECT_FALSE(Real48FromText("0E64").has_value());
  EXPECT_FALSE(Real48FromText("0E-64").has_value());
}

TEST(Real48FromText, ZeroHasNoExponentAndNoSign) {
  for (const char* text : {"0", "-0", "-0.0E-63", ".", "-."}) {
    EXPECT_EQ(Real48FromText(text), Real48{}) << text;
  }
}

TEST(Real48FromText, RangeEnds) {
  // The largest, exactly, and a hair below the midpoint to the next power of two.
  const auto largest = Real48FromText("170141183460314489226776631181521715200");
  ASSERT_TRUE(largest.has_value());
  EXPECT_EQ(*largest, (Real48{false, 255, (std::uint64_t{1} << 40) - 1}));
  EXPECT_EQ(Real48FromText("170141183460391860479231967448702910463"), largest);
  EXPECT_EQ(Read("1.7E38"), 0x1.ff933c78ce000p+126);  // the nearest multiple of 2^87
  // The midpoint itself rounds to even, which carries past the largest.
  EXPECT_FALSE(Real48FromText("170141183460391860479231967448702910464").has_value());
  EXPECT_FALSE(Real48FromText("-170141183460391860479231967448702910464").has_value());
  EXPECT_FALSE(Real48FromText("1.8E38").has_value());

  // The smallest is 2^-128 = 2.9387358770557187699...E-39.
  const Real48 smallest{false, 1, std::uint64_t{1} << 39};
  EXPECT_EQ(Real48FromText("2.93873587705572E-39"), smallest);
  EXPECT_EQ(Real48FromText("-2.93873587705572E-39"), (Real48{true, 1, std::uint64_t{1} << 39}));
  EXPECT_EQ(Real48FromText("2.9387358770557E-39"), smallest);  // just below, rounds up to it
  EXPECT_EQ(Real48FromText("2.93873587705E-39"), Real48{});    // further below: zero
  EXPECT_EQ(Real48FromText("2.9E-39"), Real48{});
}

TEST(Real48FromText, RoundsOnceToTheNearestTiesToEven) {
  // 2^40 + 1 and 2^40 + 3 lie halfway between two 40-bit significands.
  EXPECT_EQ(Read("1099511627777"), 1099511627776.0);
  EXPECT_EQ(Read("1099511627779"), 1099511627780.0);
  EXPECT_EQ(Read("1099511627777.000000000000000000000001"), 1099511627778.0);
  // 0.5 + 2^-41 exactly is a tie and goes to 0.5; a little more goes up to 0.5 + 2^-40. A double
  // would round the second to the tie first and then to 0.5.
  EXPECT_EQ(Read("0.50000000000045474735088646411895751953125"), 0.5);
  EXPECT_EQ(Read("0.500000000000454747350886464118957519531250001"), 0.5 + std::ldexp(1.0, -40));
  EXPECT_EQ(Read("0.50000000000045474735088646411895751953124999"), 0.5);
}

TEST(Real48FromText, TwelveDigitsSurvive) {
  EXPECT_EQ(std::llround(Read("123456789012")), 123456789012LL);
  EXPECT_NEAR(Read("1.23456789012"), 1.23456789012, 1e-12);
  EXPECT_NE(Read("1.00000000001"), 1.0);
  // Digits beyond the precision can lift a price to a half: this reads as exactly 0.5.
  EXPECT_EQ(Read("0.49999999999999"), 0.5);
  EXPECT_LT(Read("0.4999999999"), 0.5);
}

TEST(Real48FromDouble, RoundsToFortyBitsAndRoundTrips) {
  EXPECT_EQ(Real48FromDouble(0.0), Real48{});
  EXPECT_EQ(Real48FromDouble(1.0), (Real48{false, 129, std::uint64_t{1} << 39}));
  EXPECT_EQ(Real48FromDouble(-2.0), (Real48{true, 130, std::uint64_t{1} << 39}));
  EXPECT_EQ(ToDouble(*Real48FromDouble(1099511627777.0)), 1099511627776.0);
  EXPECT_EQ(ToDouble(*Real48FromDouble(1099511627779.0)), 1099511627780.0);
  EXPECT_EQ(ToDouble(*Real48FromDouble(Largest)), Largest);
  EXPECT_FALSE(Real48FromDouble(1.8e38).has_value());
  EXPECT_FALSE(Real48FromDouble(INFINITY).has_value());
  EXPECT_FALSE(Real48FromDouble(NAN).has_value());
  EXPECT_EQ(Real48FromDouble(1e-40), Real48{});
  for (const char* text : {"12.5", "-3", "0.1", "1.7E38", "2.93873587705572E-39", "-7.25E-20"}) {
    const Real48 value = *Real48FromText(text);
    EXPECT_EQ(Real48FromDouble(ToDouble(value)), value) << text;
  }
}

TEST(RoundToInt32, HalvesAwayFromZeroWithinThirtyTwoBits) {
  const struct {
    const char* price;
    std::optional<std::int32_t> rounded;
  } cases[] = {
      {"0", 0},
      {"0.49", 0},
      {"0.5", 1},
      {"2.5", 3},
      {"35.5", 36},
      {"-2.5", -3},
      {"-0.49", 0},
      {"-0.5", -1},
      {"1E-30", 0},
      {"0.49999999999999", 1},
      {"2147483647", 2147483647},
      {"2147483647.4", 2147483647},
      {"2147483647.5", std::nullopt},
      {"-2147483648.4", -2147483647 - 1},
      {"-2147483648.5", std::nullopt},
      {"3E9", std::nullopt},
      {"1E20", std::nullopt},
      {"-1.7E38", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundToInt32(*Real48FromText(c.price)), c.rounded) << c.price;
  }
}

}  // namespace
