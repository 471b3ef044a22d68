/*
 * Checks the text of run-time error messages directly, and the stop itself in a child process,
 * since a failed check ends the process it runs in. Those tests write the input file with Type,
 * and the child then calls Redirect first so that its reads and writes go through files. The
 * parent judges the child by its exit code and, where the output matters, by what Written reads
 * back afterwards.
 */
#include "runtime/run_error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "runtime/text_io.h"
#include "temp_folder.h"
#include "term/console.h"
#include "term/terminal.h"

using namespace term;
using namespace runtime;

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

// The stop in a child process whose standard input and output are files.
class RunErrorStop : public testing::Test {
 protected:
  // ctest runs each test in a process of its own, side by side: the files are the test's own.
  TempFolder folder{"run_error_test"};
  // Members are initialised in the order declared, so folder must stay above both paths.
  std::string inputPath = folder.File("input");
  std::string outputPath = folder.File("output");

  // The temporary stream closes at the end of the statement, so the text is in the file before a
  // child opens it.
  void Type(const std::string& text) const { std::ofstream(inputPath) << text; }

  // Called in the child before the statement under test.
  void Redirect() const {
    const int in = open(inputPath.c_str(), O_RDONLY);
    const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Code 99 is none of the expected exit codes, so a failed redirection fails the test.
    if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(99);
  }

  std::string Written() const {
    std::stringstream text;
    text << std::ifstream(outputPath).rdbuf();
    return text.str();
  }
};

TEST_F(RunErrorStop, ShowsTheScreenThenWritesTheMessageAndExitsWithTheNumber) {
  // Even an empty input has to be written: Redirect opens the file without O_CREAT and would exit
  // with 99.
  Type("");
  EXPECT_EXIT(
      {
        Redirect();
        SetBeforeTerminalIo(
            [](term::TerminalIo, std::string_view) { term::WriteOutput("[graphics shown]"); });
        RunError(2, {1, 4});
      },
      testing::ExitedWithCode(2), "");
  EXPECT_EQ(Written(), "[graphics shown]Runtime error 002 at 0001:0004.\n");
}

TEST_F(RunErrorStop, AMalformedQuantityStopsAtTheCheck) {
  Type("7x\n");
  EXPECT_EXIT(
      {
        Redirect();
        WriteLine("Sanin engiz: ");
        CheckIo({2, 5});
        ReadInteger();
        DropRestOfLine();
        CheckIo({2, 6});
        WriteLine("not reached");
        _exit(0);
      },
      testing::ExitedWithCode(106), "");
  // Whether piped input is echoed is the console's business; the message comes last.
  const std::string written = Written();
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix.
  EXPECT_EQ(written.rfind("Sanin engiz: \n", 0), 0u) << written;
  EXPECT_TRUE(written.ends_with("\nRuntime error 106 at 0002:0006.\n")) << written;
  EXPECT_EQ(written.find("not reached"), std::string::npos) << written;
}

TEST_F(RunErrorStop, AGoodAnswerPassesTheCheck) {
  // The blanks around Alma must survive ReadText, while ReadInteger has to pass over the empty
  // line and the leading blank to reach 40000.
  Type("  Alma  \n\n 40000 rest\n");
  EXPECT_EXIT(
      {
        Redirect();
        const bool name = ReadText(50) == "  Alma  ";
        DropRestOfLine();
        CheckIo({2, 4});
        const bool quantity = ReadInteger() == 40000;
        DropRestOfLine();
        CheckIo({2, 6});
        _exit(name && quantity ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
