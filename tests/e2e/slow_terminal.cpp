// A terminal that is slow to take the program's last bytes, for the end-to-end signal tests: loaded
// with LD_PRELOAD, it holds every write of the terminal's reset (attributes off, cursor shown: the
// last bytes of every hand-back) until the test lets it go. SLOW_TERMINAL names a folder with two
// FIFOs: the shim writes a byte into "held" when a write waits, then reads one from "go".
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);

constexpr std::string_view Reset = "\x1b[0m\x1b[?25h";

WriteFunction RealWrite() {
  static const auto real = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
  return real;
}

int OpenRetrying(const std::string& path, int flags) {
  int fd = -1;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Tells the test that a write waits, and waits for its word. Signals that come meanwhile are taken
// as they would be during a write to a terminal that takes nothing.
void Hold(const char* folder) {
  const int savedErrno = errno;
  const std::string held = std::string(folder) + "/held";
  const std::string go = std::string(folder) + "/go";
  const int out = OpenRetrying(held, O_WRONLY);
  if (out >= 0) {
    const char byte = 'h';
    while (RealWrite()(out, &byte, 1) < 0 && errno == EINTR) {
    }
    close(out);
  }
  const int in = OpenRetrying(go, O_RDONLY);
  if (in >= 0) {
    char byte = 0;
    while (read(in, &byte, 1) < 0 && errno == EINTR) {
    }
    close(in);
  }
  errno = savedErrno;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  const char* folder = std::getenv("SLOW_TERMINAL");
  if (folder != nullptr && size == Reset.size() && std::memcmp(bytes, Reset.data(), size) == 0 &&
      isatty(fd) == 1)
    Hold(folder);
  return RealWrite()(fd, bytes, size);
}
