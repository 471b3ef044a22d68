// The driver file: the generated file, damaged contents, and files that are no regular files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "graphics/driver_file.h"
#include "graphics/graph.h"

using namespace graphics;

namespace {

using graphics::DriverFileBytes;
using graphics::ReadDriverFile;

// A fresh folder per test; a stuck read ends the test run instead of hanging it.
class DriverFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/driver_file_test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
    alarm(30);
  }
  void TearDown() override {
    alarm(0);
    std::system(("chmod -R u+rwx '" + folder_ + "' && rm -rf '" + folder_ + "'").c_str());
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }
  static std::string AsText(const DriverFileBytes& bytes) { return {bytes.begin(), bytes.end()}; }

  std::string folder_;
};

TEST_F(DriverFileTest, GeneratedFileHoldsBothModesAndThePalette) {
  // The build writes EGAVGA.BGI into the folder that the tests run in.
  const graphics::DriverLoad load = ReadDriverFile(graphics::DriverFileName);
  ASSERT_EQ(load.result, grOk);
  const graphics::DriverMode* vga = graphics::FindDriverMode(load.data, VGA, VGAHi);
  const graphics::DriverMode* ega = graphics::FindDriverMode(load.data, EGA, EGAHi);
  ASSERT_NE(vga, nullptr);
  ASSERT_NE(ega, nullptr);
  EXPECT_EQ(*vga, (graphics::DriverMode{9, 2, 640, 480, 16, 10000}));
  EXPECT_EQ(*ega, (graphics::DriverMode{3, 1, 640, 350, 16, 10000}));
  EXPECT_EQ(graphics::FindDriverMode(load.data, VGA, EGAHi), nullptr);

  const std::uint32_t standard[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                      0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                      0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  for (int i = 0; i < 16; ++i) {
    const display::Rgb& c = load.data.palette[static_cast<std::size_t>(i)];
    EXPECT_EQ((std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b, standard[i])
        << "colour " << i;
  }
  EXPECT_EQ(load.data, graphics::BuiltInDriverData());
}

// Each case damages a valid file; a case that resealed the checksum shows that the check it aims
// at works on its own.
struct Damage {
  const char* name;
  std::function<std::string(DriverFileBytes)> apply;
};

DriverFileBytes Sealed(DriverFileBytes bytes) {
  graphics::SealDriverFile(bytes);
  return bytes;
}

TEST_F(DriverFileTest, DamagedContentsAreNoDriver) {
  const DriverFileBytes valid = graphics::EncodeDriverFile(graphics::BuiltInDriverData());
  const Damage cases[] = {
      {"wrong signature",
       [](DriverFileBytes b) {
         b[0] = 'X';
         return AsText(Sealed(b));
       }},
      {"wrong version",
       [](DriverFileBytes b) {
         b[8] = 2;
         return AsText(Sealed(b));
       }},
      {"bad checksum",
       [](DriverFileBytes b) {
         b[graphics::DriverPaletteOffset + 5] ^= 1;
         return AsText(b);
       }},
      {"truncated",
       [](DriverFileBytes b) { return AsText(b).substr(0, graphics::DriverFileSize - 1); }},
      {"a byte too many", [](DriverFileBytes b) { return AsText(b) + '\0'; }},
      {"empty", [](DriverFileBytes) { return std::string(); }},
      {"no modes",
       [](DriverFileBytes b) {
         b[10] = 0;
         return AsText(Sealed(b));
       }},
      {"too many modes",
       [](DriverFileBytes b) {
         b[10] = 5;
         return AsText(Sealed(b));
       }},
      {"256 colours",
       [](DriverFileBytes b) {
         b[graphics::DriverModesOffset + 9] = 1;
         return AsText(Sealed(b));
       }},
      {"zero width",
       [](DriverFileBytes b) {
         b[graphics::DriverModesOffset + 4] = 0;
         b[graphics::DriverModesOffset + 5] = 0;
         return AsText(Sealed(b));
       }},
      {"huge height",
       [](DriverFileBytes b) {
         b[graphics::DriverModesOffset + 7] = 0x80;
         return AsText(Sealed(b));
       }},
      {"unused mode record not blank",
       [](DriverFileBytes b) {
         b[graphics::DriverModesOffset + 3 * 12] = 1;
         return AsText(Sealed(b));
       }},
  };
  EXPECT_EQ(ReadDriverFile(Write("valid", AsText(valid))).result, grOk);
  for (const Damage& damage : cases)
    EXPECT_EQ(ReadDriverFile(Write(damage.name, damage.apply(valid))).result, grInvalidDriver)
        << damage.name;
}

// Names that lead to no file, or to something that is no regular file: none may block or read
// without bound.
TEST_F(DriverFileTest, WhatThePathNamesDecidesTheResult) {
  const std::string valid = AsText(graphics::EncodeDriverFile(graphics::BuiltInDriverData()));
  const std::string file = Write("file", valid);

  const std::string sparse = Path("sparse");
  {
    const int fd = open(sparse.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{1} << 36), 0);  // 64 GiB of holes
    close(fd);
  }
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", Path("zero").c_str()), 0);
  ASSERT_EQ(symlink(Path("nowhere").c_str(), Path("dangling").c_str()), 0);
  ASSERT_EQ(symlink(file.c_str(), Path("link").c_str()), 0);

  const struct {
    std::string path;
    std::int16_t result;
  } cases[] = {
      {file, grOk},
      {Path("link"), grOk},
      {Path("missing"), grFileNotFound},
      {Path("dangling"), grFileNotFound},
      {file + "/EGAVGA.BGI", grFileNotFound},  // a file where a folder should be
      {std::string(file).append(1, '\0'), grFileNotFound},
      {sparse, grInvalidDriver},
      {Path("folder"), grInvalidDriver},
      {Path("fifo"), grInvalidDriver},
      {Path("zero"), grInvalidDriver},
      {"/dev/null", grInvalidDriver},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadDriverFile(c.path).result, c.result) << c.path;
}

// ReadDriverFile's result for path, read by a child process with an ordinary user's rights: as
// root, which reads any file, the child first becomes the unprivileged user and group 65534.
constexpr int CouldNotDropRoot = 100;  // an exit status that no result maps to
int ReadAsOrdinaryUser(const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    constexpr uid_t Nobody = 65534;
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0))
      _exit(CouldNotDropRoot);
    _exit(static_cast<std::uint8_t>(ReadDriverFile(path).result));
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return INT16_MIN;
  if (WEXITSTATUS(status) == CouldNotDropRoot) return CouldNotDropRoot;
  return static_cast<std::int8_t>(WEXITSTATUS(status));
}

TEST_F(DriverFileTest, UnreadableFileIsNoDriver) {
  const std::string valid = AsText(graphics::EncodeDriverFile(graphics::BuiltInDriverData()));
  const std::string readable = Write("readable", valid);
  const std::string locked = Write("locked", valid);
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  ASSERT_EQ(chmod(folder_.c_str(), 0711), 0);  // the ordinary user may enter the folder
  // The readable twin shows that only the file's own permissions stop the read.
  ASSERT_EQ(ReadAsOrdinaryUser(readable), grOk)
      << "(" << CouldNotDropRoot << ": the child could not become user 65534)";
  EXPECT_EQ(ReadAsOrdinaryUser(locked), grInvalidDriver);
}

}  // namespace
