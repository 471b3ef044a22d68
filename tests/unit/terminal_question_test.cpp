// The terminal's one question (term/terminal.h, AskTerminal): while its reply is due a stop waits
// for it, for at most its time, and the way out takes the reply rather than leave it to the shell.
// Each case runs in a child of a process that has not used the terminal module, so that each
// starts from the module's first state.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "term/terminal.h"

namespace {

// A child on a pseudo-terminal that it reads and writes, in a process group of its own in this
// session (so that SIGTSTP stops it; the pseudo-terminal is not its controlling terminal): `body`
// runs in it after InitTerminal and reports through `report`; this side plays the terminal through
// `master`, and keeps the terminal's own end (`slave`) to see what the child left unread.
struct QuestionRun {
  pid_t child = -1;
  int master = -1;
  int slave = -1;
  int report = -1;
  std::string written;  // what the child wrote to the terminal so far

  // Reads what the child writes until it holds the bytes.
  bool WaitForWritten(std::string_view bytes) {
    char buffer[256];
    while (written.find(bytes) == std::string::npos) {
      pollfd out{master, POLLIN, 0};
      if (poll(&out, 1, 10000) <= 0) return false;
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return false;
      written.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  void Send(std::string_view bytes) const {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string Reported(std::size_t count) const {
    std::string text;
    char buffer[64];
    while (text.size() < count) {
      const ssize_t n = read(report, buffer, std::min(sizeof buffer, count - text.size()));
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }
  // The child's status as waitpid gives it; -1 while nothing changed (WNOHANG).
  int Wait(int options) const {
    int status = 0;
    return waitpid(child, &status, options) == child ? status : -1;
  }
  ~QuestionRun() {
    for (const int fd : {master, slave, report}) {
      if (fd >= 0) close(fd);
    }
  }
};

void Report(int fd, std::string_view text) {
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(2);
}

// The bytes the child reads as input events until (and with) the byte `last`.
std::string ReadUntil(char last) {
  std::string bytes;
  for (;;) {
    const term::InputEvent event = term::NextInputEvent(-1);
    if (event.kind == term::InputEventKind::End) return bytes;
    if (event.kind != term::InputEventKind::Byte) continue;
    bytes += static_cast<char>(event.byte);
    if (event.byte == static_cast<unsigned char>(last)) return bytes;
  }
}

void StartQuestionRun(QuestionRun& run, const std::function<void(int report)>& body) {
  ASSERT_EQ(openpty(&run.master, &run.slave, nullptr, nullptr, nullptr), 0);
  termios modes{};
  tcgetattr(run.slave, &modes);
  cfmakeraw(&modes);  // as found by the child, and as it leaves them
  tcsetattr(run.slave, TCSANOW, &modes);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  run.child = fork();
  if (run.child == 0) {
    setpgid(0, 0);
    close(run.master);
    close(report[0]);
    dup2(run.slave, STDIN_FILENO);
    dup2(run.slave, STDOUT_FILENO);
    close(run.slave);
    term::InitTerminal();
    body(report[1]);
    _exit(0);
  }
  close(report[1]);
  run.report = report[0];
  ASSERT_GT(run.child, 0);
}

constexpr std::string_view Question = "\x1B[c";
constexpr std::string_view Reply = "\x1B[?62;4c";

// A stop while the reply is due is carried out once the reply has been read, not before, so that
// the shell never gets the reply; the keys after it are read as they came.
TEST(TerminalQuestion, AStopWaitsUntilTheReplyIsRead) {
  QuestionRun run;
  StartQuestionRun(run, [](int report) {
    term::AskTerminal(Question, 60000);
    raise(SIGTSTP);
    Report(report, "held ");
    Report(report, ReadUntil('k'));
  });
  ASSERT_TRUE(run.WaitForWritten(Question));
  EXPECT_EQ(run.Reported(5), "held ");
  EXPECT_EQ(run.Wait(WNOHANG | WUNTRACED), -1) << "stopped before the reply";
  run.Send(std::string(Reply) + "k");
  const int stopped = run.Wait(WUNTRACED);
  EXPECT_TRUE(WIFSTOPPED(stopped) && WSTOPSIG(stopped) == SIGTSTP) << stopped;
  kill(run.child, SIGCONT);
  EXPECT_EQ(run.Reported(Reply.size() + 1), std::string(Reply) + "k");
  const int ended = run.Wait(0);
  EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;
}

// A terminal that never answers holds a stop only until the reply's time is over.
TEST(TerminalQuestion, WithoutAReplyAStopIsHeldOnlyForItsTime) {
  QuestionRun run;
  StartQuestionRun(run, [](int report) {
    term::AskTerminal(Question, 50);
    raise(SIGTSTP);
    Report(report, "held ");
    Report(report, ReadUntil('k'));
  });
  EXPECT_EQ(run.Reported(5), "held ");
  const int stopped = run.Wait(WUNTRACED);
  EXPECT_TRUE(WIFSTOPPED(stopped) && WSTOPSIG(stopped) == SIGTSTP) << stopped;
  kill(run.child, SIGCONT);
  run.Send("k");
  EXPECT_EQ(run.Reported(1), "k");
  EXPECT_EQ(run.Wait(0), 0);
}

// A program that ends while the reply is due waits for it and drops it, with the keys before it;
// the keys after it stay in the terminal's input for whatever reads next (the shell).
TEST(TerminalQuestion, TheWayOutTakesAReplyStillDue) {
  QuestionRun run;
  StartQuestionRun(run, [](int report) {
    term::AskTerminal(Question, 60000);
    Report(report, "asked");
    std::exit(0);
  });
  ASSERT_TRUE(run.WaitForWritten(Question));
  EXPECT_EQ(run.Reported(5), "asked");
  run.Send("ab" + std::string(Reply) + "cd");
  const int ended = run.Wait(0);
  EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;
  std::string left(16, '\0');
  fcntl(run.slave, F_SETFL, O_NONBLOCK);
  const ssize_t n = read(run.slave, left.data(), left.size());
  left.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_EQ(left, "cd");
}

}  // namespace
