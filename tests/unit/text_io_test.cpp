#include "runtime/text_io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

using namespace runtime;

namespace {

// Input typed as whole lines; counts how many lines the reads asked for.
struct TypedLines {
  std::deque<std::string> lines;
  int fetched = 0;
  TextInput input;

  explicit TypedLines(std::vector<std::string> typed) : lines(typed.begin(), typed.end()) {
    input.nextLine = [this]() -> std::optional<std::string> {
      ++fetched;
      if (lines.empty()) return std::nullopt;
      std::string line = std::move(lines.front());
      lines.pop_front();
      return line;
    };
  }
};

// One answer read as the dialogue reads it: the read, then the drop of the rest of its line.
struct IntegerAnswer {
  std::int32_t value;
  int error;
};
IntegerAnswer AnswerInteger(TextInput& input) {
  const std::int32_t value = ReadInteger(input);
  DropRestOfLine(input);
  return {value, TakeError(input)};
}

TEST(ReadInteger, AcceptedAnswers) {
  const struct {
    const char* line;
    std::int32_t value;
  } cases[] = {
      {"+7", 7},
      {"-7", -7},
      {"0007", 7},
      {"$1F", 31},
      {"$1f", 31},
      {"40000", 40000},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"$FFFFFFFF", -1},
      {"$000000001F", 31},  // leading zeros are no significant digits
      {"-$1F", -31},
      {"-$80000000", -2147483647 - 1},
      {"$7fffffff", 2147483647},
      {"   12   ", 12},
      {"7 abc", 7},
      {"00000000000000000000000000000042", 42},  // 32 characters, the most a run holds
  };
  for (const auto& c : cases) {
    TypedLines typed({c.line});
    const IntegerAnswer answer = AnswerInteger(typed.input);
    EXPECT_EQ(answer.error, 0) << '"' << c.line << '"';
    EXPECT_EQ(answer.value, c.value) << '"' << c.line << '"';
  }
}

TEST(ReadInteger, RejectedAnswersLeaveError106AndZero) {
  for (const char* line :
       {"12.5", "7x", "0x10", "3000000000", "2147483648", "-2147483649", "$100000000", "12,5", "+",
        "-", "$", "-$", "1-", "+-1", "$G", "1E5", "abc", "$1F.", "7\t"}) {
    TypedLines typed({line});
    const IntegerAnswer answer = AnswerInteger(typed.input);
    EXPECT_EQ(answer.error, InvalidNumericFormat) << '"' << line << '"';
    EXPECT_EQ(answer.value, 0) << '"' << line << '"';
  }
}

TEST(ReadInteger, ARunIsCutAfterItsThirtySecondCharacter) {
  // 40 zeros, then more: the number is the first 32 zeros; the drop step takes the rest.
  TypedLines typed({std::string(40, '0') + "5x junk", "8"});
  EXPECT_EQ(ReadInteger(typed.input), 0);
  EXPECT_EQ(typed.input.error, 0);
  DropRestOfLine(typed.input);
  EXPECT_EQ(ReadInteger(typed.input), 8);

  // A 33-digit number is read as its first 32 digits, which are too large.
  TypedLines longer({'1' + std::string(32, '0')});
  EXPECT_EQ(AnswerInteger(longer.input).error, InvalidNumericFormat);
}

TEST(ReadInteger, WaitsOverEmptyAndBlankLines) {
  TypedLines typed({"", "   ", "", "  42 "});
  EXPECT_EQ(AnswerInteger(typed.input).value, 42);
  EXPECT_EQ(typed.fetched, 4);
}

TEST(ReadInteger, EndOfInputBeforeANumberFails) {
  TypedLines typed({"", "  "});
  const IntegerAnswer answer = AnswerInteger(typed.input);
  EXPECT_EQ(answer.error, InvalidNumericFormat);
  EXPECT_TRUE(typed.input.atEnd);
  // A closed input is never asked again.
  EXPECT_EQ(AnswerInteger(typed.input).error, InvalidNumericFormat);
  EXPECT_EQ(typed.fetched, 3);
}

TEST(ReadReal, AcceptedAndRejectedAnswers) {
  const struct {
    const char* line;
    std::optional<double> value;  // nullopt: error 106
  } cases[] = {
      {"12.5", 12.5},         {".5", 0.5},           {"5.", 5.0},
      {"-3", -3.0},           {"1.5E2", 150.0},      {".", 0.0},
      {"  7.25  rest", 7.25}, {"1.7E38", 1.7e38},    {"12,5", std::nullopt},
      {"E5", std::nullopt},   {"1E", std::nullopt},  {"2E38", std::nullopt},
      {"1E64", std::nullopt}, {"$10", std::nullopt}, {"1.5x", std::nullopt},
  };
  for (const auto& c : cases) {
    TypedLines typed({c.line});
    const Real48 value = ReadReal(typed.input);
    DropRestOfLine(typed.input);
    const int error = TakeError(typed.input);
    if (c.value) {
      EXPECT_EQ(error, 0) << '"' << c.line << '"';
      EXPECT_NEAR(ToDouble(value), *c.value, 1e-12 * std::abs(*c.value)) << '"' << c.line << '"';
    } else {
      EXPECT_EQ(error, InvalidNumericFormat) << '"' << c.line << '"';
      EXPECT_EQ(value, Real48{}) << '"' << c.line << '"';
    }
  }
}

TEST(ReadReal, ARunIsCutAfterItsSixtyFourthCharacter) {
  // 64 characters make the number; the "9" after them is left for the drop step.
  TypedLines typed({"0." + std::string(62, '0') + "9", "2.5"});
  EXPECT_EQ(ReadReal(typed.input), Real48{});
  EXPECT_EQ(typed.input.error, 0);
  DropRestOfLine(typed.input);
  EXPECT_EQ(ToDouble(ReadReal(typed.input)), 2.5);

  // 63 zeros and "E" are all that is taken: an exponent without digits.
  TypedLines cut({std::string(63, '0') + "E1"});
  EXPECT_EQ(ReadReal(cut.input), Real48{});
  EXPECT_EQ(TakeError(cut.input), InvalidNumericFormat);
}

TEST(ReadReal, EndOfInputBeforeANumberFails) {
  TypedLines typed({});
  EXPECT_EQ(ReadReal(typed.input), Real48{});
  EXPECT_EQ(TakeError(typed.input), InvalidNumericFormat);
}

TEST(ReadText, TakesTheLineUpToItsEndAtMostTheGivenBytes) {
  const struct {
    std::string line;
    std::size_t maxLength;
    std::string text;
  } cases[] = {
      {"", 50, ""},
      {"  a name  ", 50, "  a name  "},
      {std::string(60, 'x'), 50, std::string(50, 'x')},
      {std::string(50, 'y'), 50, std::string(50, 'y')},
      // A two-byte character across the cut is left out whole; one that fits is kept.
      {std::string(49, 'a') + "\xC3\xA9" + "b", 50, std::string(49, 'a')},
      {std::string(48, 'a') + "\xC3\xA9" + "b", 50, std::string(48, 'a') + "\xC3\xA9"},
      {"a\xE2\x82\xAC", 3, "a"},  // a three-byte character cut after one or two of its bytes
      {"a\xE2\x82\xAC", 2, "a"},
      {"a\xE2\x82\xAC", 4, "a\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80z", 3, ""},
      // Bytes that are no character are cut where they fall.
      {"ab\x80\x80\x80\x80", 4, "ab\x80\x80"},
  };
  for (const auto& c : cases) {
    TypedLines typed({c.line, "next"});
    EXPECT_EQ(ReadText(typed.input, c.maxLength), c.text) << c.line;
    DropRestOfLine(typed.input);
    EXPECT_EQ(TakeError(typed.input), 0);
    // Whatever was left on the line is dropped: the next read starts on the next line.
    EXPECT_EQ(ReadText(typed.input, 50), "next") << c.line;
  }
}

TEST(ReadText, AtEndOfInputGivesWhatThereIs) {
  TypedLines typed({});
  EXPECT_EQ(ReadText(typed.input, 50), "");
  DropRestOfLine(typed.input);
  EXPECT_EQ(TakeError(typed.input), 0);
  EXPECT_TRUE(typed.input.atEnd);
}

TEST(Dialogue, EachAnswerIsReadFromALineOfItsOwn) {
  TypedLines typed({"  Apples  ", "", "7 abc", "12.5 more", "y"});
  EXPECT_EQ(ReadText(typed.input, 50), "  Apples  ");
  DropRestOfLine(typed.input);
  EXPECT_EQ(TakeError(typed.input), 0);
  EXPECT_EQ(AnswerInteger(typed.input).value, 7);  // after waiting over the empty line
  EXPECT_EQ(ToDouble(ReadReal(typed.input)), 12.5);
  DropRestOfLine(typed.input);
  EXPECT_EQ(TakeError(typed.input), 0);
  EXPECT_EQ(ReadText(typed.input, 126), "y");
  EXPECT_EQ(typed.fetched, 5);
}

TEST(DropRestOfLine, DoesNothingWhileAnErrorIsPending) {
  TypedLines typed({"7x rest", "5"});
  EXPECT_EQ(ReadInteger(typed.input), 0);
  DropRestOfLine(typed.input);
  EXPECT_EQ(typed.input.position, 2u);  // still just after the run
  EXPECT_EQ(TakeError(typed.input), InvalidNumericFormat);
  EXPECT_EQ(TakeError(typed.input), 0);  // taking it resets it
}

TEST(TakeError, AnEarlierErrorIsNotOverwritten) {
  TypedLines typed({"x"});
  SetPendingError(typed.input, WriteFault);
  EXPECT_EQ(ReadInteger(typed.input), 0);
  EXPECT_EQ(TakeError(typed.input), WriteFault);
}

}  // namespace
