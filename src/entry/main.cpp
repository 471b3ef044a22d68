// pricechart: products typed in on the console, then a pie chart of their prices.
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "chart/price_chart.h"
#include "entry/add_product.h"
#include "runtime/errors.h"
#include "runtime/run_error.h"
#include "runtime/text_io.h"
#include "term/colors.h"
#include "term/console.h"

#ifndef PRICECHART_VERSION
#error "PRICECHART_VERSION is the version in CMakeLists.txt's project(), defined by the build"
#endif

namespace {

entry::ProductTable Table;
std::string Answer;

bool WantsAnother(const std::string& answer) { return answer == "y" || answer == "Y"; }

// The exit code of a command line the program does not take.
constexpr int UsageError = 2;

constexpr std::string_view Usage = R"(Usage: pricechart
       pricechart -h | --help | -V | --version

Asks, in Kazakh, for up to ten products (a name, a quantity and a price each),
then shows a pie chart of their prices in the terminal. It takes no arguments
but these options. The answers are typed in, or read one a line from standard
input. The graphics driver file EGAVGA.BGI must be in the current folder;
without it the program writes "EGAVGA.BGI file zhok" and ends.

Options:
  -h, --help     show this help and exit
  -V, --version  show the version and exit

Keys while typing an answer:
  Enter                      end the answer
  Backspace, Ctrl-H, Ctrl-S  delete the last character
  Esc, Ctrl-A                delete the whole line
  Ctrl-D                     copy the character at this place in the line before
  Ctrl-F                     copy the rest of the line typed before
  Ctrl-C                     end the program (exit code 255)
Other keys, Ctrl-Z among them, do nothing. At the chart any key but Ctrl-C
closes the chart and ends the program.

Exit codes:
  0      normal end, also when graphics cannot start
  2      wrong usage: an unknown option or an argument
  101    writing to the console failed
  106    a quantity or price that is no valid number or out of range
  200    every price below 0.5
  207    a price too large to round into 32 bits
  255    Ctrl-C, SIGTERM or SIGHUP
  128+n  ended by signal n
)";

enum class Request { Dialogue, Help, Version };

struct CommandLine {
  Request request = Request::Dialogue;
  std::string error;  // what is wrong with it, for the message; empty when nothing is
};

// An argument as a message shows it: control bytes as \xNN, so that it sends the terminal nothing
// but text.
std::string Shown(std::string_view argument) {
  std::string shown;
  for (const char c : argument) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
      continue;
    }
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", unsigned{byte});
    shown += escaped;
  }
  return shown;
}

// Every argument is looked at before the program does anything: a wrong one is never ignored.
// "--" ends the options; after it every argument is wrong. With more than one option the first
// decides.
CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine commandLine;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    Request request = Request::Dialogue;
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && (argument == "-h" || argument == "--help")) {
      request = Request::Help;
    } else if (!optionsEnded && (argument == "-V" || argument == "--version")) {
      request = Request::Version;
    } else {
      const bool option = !optionsEnded && argument.size() > 1 && argument[0] == '-';
      commandLine.error = std::string(option ? "unknown option '" : "unexpected argument '") +
                          Shown(argument) + "'";
      return commandLine;
    }
    if (commandLine.request == Request::Dialogue) commandLine.request = request;
  }
  return commandLine;
}

// The usage or the version on standard output; exit code 101 when writing it failed, also into a
// closed pipe, as in the dialogue.
int WriteStandardOutput(std::string_view text) {
  std::signal(SIGPIPE, SIG_IGN);
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return written && std::fflush(stdout) == 0 ? 0 : runtime::WriteFault;
}

}  // namespace

int main(int argc, char** argv) {
  // Before the terminal is touched: the options print and end, wrong usage ends with one line.
  const CommandLine commandLine = ParseCommandLine(argc, argv);
  if (!commandLine.error.empty()) {
    std::fprintf(stderr, "pricechart: %s (see 'pricechart --help')\n", commandLine.error.c_str());
    return UsageError;
  }
  if (commandLine.request == Request::Help) return WriteStandardOutput(Usage);
  if (commandLine.request == Request::Version)
    return WriteStandardOutput("pricechart " PRICECHART_VERSION "\n");

  term::InitConsole();
  // Nothing is shown: the terminal is asked now what the chart's graphics start wants told, and its
  // screen is made while the dialogue waits for keys.
  chart::PrepareChartScreen();
  term::ClrScr();
  term::TextColor(term::Color::LightGray);
  do {
    entry::AddProduct(Table);
    chart::ExpectChart(Table);  // drawn ahead while the answer is awaited
    Answer = runtime::ReadText(1);
    runtime::DropRestOfLine();
    runtime::CheckIo(runtime::ErrorAt::Reply);
  } while (WantsAnother(Answer));
  term::ClrScr();
  chart::DrawPriceChart(Table);
  runtime::Halt(0);
}
