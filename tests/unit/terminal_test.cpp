// The console's colour mapping, and reading standard input through the terminal module (standard
// input is a pipe here).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "term/console.h"
#include "term/terminal.h"

using namespace term;

namespace {

struct ColorCase {
  int foreground;
  int background;
  const char* sgr;
};

// The 16-colour palette's order differs from ANSI's: blue and red, cyan and brown swap; 8-15 are
// bright.
TEST(TextColors, MapThePcPaletteOntoAnsi) {
  const ColorCase cases[] = {
      {-1, -1, "\x1B[0m"},      {0, -1, "\x1B[0;30m"},  {1, -1, "\x1B[0;34m"},
      {2, -1, "\x1B[0;32m"},    {3, -1, "\x1B[0;36m"},  {4, -1, "\x1B[0;31m"},
      {5, -1, "\x1B[0;35m"},    {6, -1, "\x1B[0;33m"},  {7, -1, "\x1B[0;37m"},
      {8, -1, "\x1B[0;90m"},    {9, -1, "\x1B[0;94m"},  {10, -1, "\x1B[0;92m"},
      {11, -1, "\x1B[0;96m"},   {12, -1, "\x1B[0;91m"}, {13, -1, "\x1B[0;95m"},
      {14, -1, "\x1B[0;93m"},   {15, -1, "\x1B[0;97m"}, {7, 1, "\x1B[0;37;44m"},
      {15, 4, "\x1B[0;97;41m"}, {-1, 6, "\x1B[0;43m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextColorSgr(c.foreground, c.background), c.sgr)
        << "foreground " << c.foreground << " background " << c.background;
  }
}

class PipedInput : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    savedStdin_ = dup(STDIN_FILENO);
    dup2(fds_[0], STDIN_FILENO);
    close(fds_[0]);
  }
  void TearDown() override {
    if (fds_[1] >= 0) close(fds_[1]);
    dup2(savedStdin_, STDIN_FILENO);
    close(savedStdin_);
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void EndInput() {
    close(fds_[1]);
    fds_[1] = -1;
  }
  std::string Bytes(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
      const term::InputEvent event = term::NextInputEvent(0);
      if (event.kind != term::InputEventKind::Byte) break;
      bytes += static_cast<char>(event.byte);
    }
    return bytes;
  }
  int fds_[2] = {-1, -1};
  int savedStdin_ = -1;
};

// A terminal query's reader gets the typed-ahead keys with the reply and puts the keys back: the
// line input then sees them first, in their order.
TEST_F(PipedInput, PushedBackBytesComeFirst) {
  Send("ab\x1B[?62c");
  const std::string read = term::ReadInputWithin(1000);
  EXPECT_EQ(read, "ab\x1B[?62c");
  term::PushBackInput("ab");
  Send("cd");
  EXPECT_EQ(Bytes(4), "abcd");
  EXPECT_EQ(term::NextInputEvent(0).kind, term::InputEventKind::Timeout);
}

TEST_F(PipedInput, NothingArrivingIsATimeoutAndTheEndIsEnd) {
  EXPECT_EQ(term::ReadInputWithin(0), "");
  EXPECT_EQ(term::NextInputEvent(0).kind, term::InputEventKind::Timeout);
  Send("x");
  EndInput();
  EXPECT_EQ(Bytes(5), "x");
  EXPECT_EQ(term::NextInputEvent(-1).kind, term::InputEventKind::End);
}

// A stop while stops are held is carried out when they are released, not before: the child
// (in a process group of its own, so that the kernel stops it) reports "held" before it stops.
TEST(HeldStops, AStopWaitsForTheRelease) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(report[1], STDOUT_FILENO);
    term::InitTerminal();
    {
      const term::StopsHeld held;
      raise(SIGTSTP);
      if (write(report[1], "held ", 5) != 5) _exit(2);
    }
    if (write(report[1], "after", 5) != 5) _exit(2);
    _exit(0);
  }
  close(report[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  EXPECT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTSTP) << status;
  pollfd reported{report[0], POLLIN, 0};
  EXPECT_EQ(poll(&reported, 1, 0), 1) << "stopped before the release";
  kill(child, SIGCONT);
  std::string text;
  char buffer[16];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(text, "held after");
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(report[0]);
}

// The window's size on the controlling terminal is asked once per change: a resize whose SIGWINCH
// has not come yet is not seen, and is seen as soon as it has.
TEST(WindowSize, IsAskedAgainAfterEachWindowChange) {
  winsize size{};
  size.ws_row = 30;
  size.ws_col = 100;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    term::InitTerminal();
    std::string seen = std::to_string(term::GetWindowSize().columns);
    sigset_t windowChange;
    sigemptyset(&windowChange);
    sigaddset(&windowChange, SIGWINCH);
    sigprocmask(SIG_BLOCK, &windowChange, nullptr);
    const winsize wider{30, 120, 960, 600};
    ioctl(STDOUT_FILENO, TIOCSWINSZ, &wider);
    seen += " " + std::to_string(term::GetWindowSize().columns);
    sigprocmask(SIG_UNBLOCK, &windowChange, nullptr);  // the handler runs here
    const term::WindowSize now = term::GetWindowSize();
    seen += " " + std::to_string(now.columns) + " " + std::to_string(now.pixelWidth) + "\n";
    term::WriteOutput(seen);
    _exit(0);
  }
  ASSERT_GT(child, 0);
  std::string written;
  char buffer[256];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
    written.append(buffer, static_cast<std::size_t>(n));
  close(master);
  waitpid(child, nullptr, 0);
  EXPECT_NE(written.find("100 100 120 960\r\n"), std::string::npos) << written;
}

}  // namespace
