/*
 * Loads the graphics driver file in two stages. ReadDriverFile opens the path, insists on a
 * regular file of the exact size, reads it whole and turns each failure into a graphics error
 * code. DecodeDriverFile then works on the bytes alone, checking signature, version and checksum
 * before it takes the modes and palette, and gives either complete data or nothing.
 */
#include "graphics/driver_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "graphics/graph.h"

namespace graphics {
namespace {

// Little-endian: bytes 0x34, 0x12 give 0x1234. The caller must make sure that both bytes exist.
std::uint16_t U16At(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t U32At(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Widened before the shift, since a high byte shifted by 24 would not fit a signed int.
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
  return value;
}

bool ValidMode(const DriverMode& m) {
  return m.colors == term::PaletteSize && m.width >= 1 && m.width <= MaxModeSide && m.height >= 1 &&
         m.height <= MaxModeSide && m.aspect != 0;
}

// Closes the descriptor on every way out.
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

std::optional<DriverData> DecodeDriverFile(std::span<const std::uint8_t> bytes) {
  // Must come first: the fixed offsets below are read without further bounds checks.
  if (bytes.size() != DriverFileSize) return std::nullopt;
  if (!std::equal(DriverSignature.begin(), DriverSignature.end(), bytes.begin()))
    return std::nullopt;
  if (U16At(bytes, DriverVersionOffset) != DriverVersion) return std::nullopt;
  // The sum covers only the bytes ahead of its own field.
  if (U32At(bytes, DriverChecksumOffset) != DriverChecksum(bytes.first(DriverChecksumOffset)))
    return std::nullopt;

  DriverData data;
  data.modeCount = U16At(bytes, DriverModeCountOffset);
  if (data.modeCount < 1 || data.modeCount > MaxDriverModes) return std::nullopt;
  for (std::size_t i = 0; i < MaxDriverModes; ++i) {
    const std::size_t at = DriverModesOffset + i * DriverModeRecordSize;
    DriverMode m;
    m.driver = static_cast<std::int16_t>(U16At(bytes, at + ModeField::Driver));
    m.mode = static_cast<std::int16_t>(U16At(bytes, at + ModeField::Mode));
    m.width = U16At(bytes, at + ModeField::Width);
    m.height = U16At(bytes, at + ModeField::Height);
    m.colors = U16At(bytes, at + ModeField::Colors);
    m.aspect = U16At(bytes, at + ModeField::Aspect);
    // With a count of 2, records 0 and 1 must be valid and each later one must equal a default
    // DriverMode, so leftover data in unused records rejects the file.
    if (i < data.modeCount ? !ValidMode(m) : m != DriverMode{}) return std::nullopt;
    data.modes[i] = m;
  }
  for (std::size_t i = 0; i < data.palette.size(); ++i) {
    const std::size_t at = DriverPaletteOffset + 3 * i;
    data.palette[i] = {bytes[at], bytes[at + 1], bytes[at + 2]};
  }
  return data;
}

DriverLoad ReadDriverFile(const std::string& path) {
  // c_str() would end at the NUL, and open would then look for a different, shorter name.
  if (path.find('\0') != std::string::npos) return {grFileNotFound, {}};  // names no file
  // Non-blocking so that a FIFO or a device cannot stall the start; no controlling terminal.
  FileDescriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) {
    switch (errno) {
      case ENOENT:
      case ENOTDIR:
      case ENAMETOOLONG: return {grFileNotFound, {}};
      case ENOMEM: return {grNoLoadMem, {}};
      default: return {grInvalidDriver, {}};
    }
  }
  struct stat info {};
  if (fstat(file.fd, &info) != 0) return {errno == ENOMEM ? grNoLoadMem : grInvalidDriver, {}};
  // Asked of the open descriptor, so the answer concerns the very file read below. A directory can
  // be opened read-only but is refused here.
  if (!S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(DriverFileSize))
    return {grInvalidDriver, {}};

  DriverFileBytes bytes{};
  std::size_t got = 0;
  // read may deliver less than asked for, so it is repeated from where it stopped; an interrupted
  // call is simply tried again.
  while (got < bytes.size()) {
    const ssize_t n = read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {errno == ENOMEM ? grNoLoadMem : grInvalidDriver, {}};
    if (n == 0) return {grInvalidDriver, {}};  // the file shrank under us
    got += static_cast<std::size_t>(n);
  }
  const std::optional<DriverData> data = DecodeDriverFile(bytes);
  if (!data) return {grInvalidDriver, {}};
  return {grOk, *data};
}

}  // namespace graphics
