// The graphics driver file EGAVGA.BGI: its layout, the data it carries, and the bounded reader.
//
// Layout, all numbers little-endian, fixed size DriverFileSize (112 bytes):
//   0   8 bytes   signature DriverSignature
//   8   uint16    format version DriverVersion
//   10  uint16    number of modes in use, 1..MaxDriverModes
//   12  4 x 12    mode records; unused records are all zero:
//                   int16 driver, int16 mode, uint16 width, uint16 height, uint16 colours,
//                   uint16 aspect A: a sector of radius r reaches r x A / 10000 rows up and down
//   60  16 x 3    palette, colour 0..15 as R, G, B
//   108 uint32    CRC-32 (IEEE, as in zlib) of bytes 0..107
//
// The generator (tools/make_driver.cpp) builds the file from BuiltInDriverData() with
// EncodeDriverFile; the graphics start reads it back with ReadDriverFile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "display/picture.h"
#include "graphics/graph.h"
#include "term/colors.h"

namespace graphics {

inline constexpr char DriverFileName[] = "EGAVGA.BGI";
inline constexpr std::array<std::uint8_t, 8> DriverSignature = {'P', 'C',  'B',  'G',
                                                                'I', '\r', '\n', 0x1A};
inline constexpr std::uint16_t DriverVersion = 1;
inline constexpr std::size_t MaxDriverModes = 4;
// Where each part of the file begins, and each field of a mode record within the record.
inline constexpr std::size_t DriverVersionOffset = DriverSignature.size();
inline constexpr std::size_t DriverModeCountOffset = DriverVersionOffset + 2;
inline constexpr std::size_t DriverModesOffset = DriverModeCountOffset + 2;
namespace ModeField {
inline constexpr std::size_t Driver = 0;
inline constexpr std::size_t Mode = 2;
inline constexpr std::size_t Width = 4;
inline constexpr std::size_t Height = 6;
inline constexpr std::size_t Colors = 8;
inline constexpr std::size_t Aspect = 10;
}  // namespace ModeField
inline constexpr std::size_t DriverModeRecordSize = ModeField::Aspect + 2;
inline constexpr std::size_t DriverPaletteOffset =
    DriverModesOffset + MaxDriverModes * DriverModeRecordSize;
inline constexpr std::size_t DriverChecksumOffset = DriverPaletteOffset + term::PaletteSize * 3;
inline constexpr std::size_t DriverFileSize = DriverChecksumOffset + 4;
static_assert(DriverModesOffset == 12 && DriverFileSize == 112);

// Aspect value of square pixels.
inline constexpr std::uint16_t SquareAspect = 10000;
// Largest width and height a mode may have, so that a forged file cannot ask for a huge screen.
inline constexpr std::uint16_t MaxModeSide = 4096;

struct DriverMode {
  std::int16_t driver = 0;
  std::int16_t mode = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t colors = 0;
  std::uint16_t aspect = 0;
  friend bool operator==(const DriverMode&, const DriverMode&) = default;
};

struct DriverData {
  std::uint16_t modeCount = 0;
  std::array<DriverMode, MaxDriverModes> modes{};
  display::Palette palette{};
  friend bool operator==(const DriverData&, const DriverData&) = default;
};

using DriverFileBytes = std::array<std::uint8_t, DriverFileSize>;

// What this program's driver file holds: VGA 640x480 (driver 9 mode 2) and EGA 640x350 (driver 3
// mode 1), 16 colours each with square pixels, and the 16-colour palette.
inline const DriverData& BuiltInDriverData() {
  static const DriverData data = [] {
    DriverData d;
    d.modeCount = 2;
    d.modes[0] = {VGA, VGAHi, 640, 480, term::PaletteSize, SquareAspect};
    d.modes[1] = {EGA, EGAHi, 640, 350, term::PaletteSize, SquareAspect};
    d.palette = {{{0x00, 0x00, 0x00},
                  {0x00, 0x00, 0xAA},
                  {0x00, 0xAA, 0x00},
                  {0x00, 0xAA, 0xAA},
                  {0xAA, 0x00, 0x00},
                  {0xAA, 0x00, 0xAA},
                  {0xAA, 0x55, 0x00},
                  {0xAA, 0xAA, 0xAA},
                  {0x55, 0x55, 0x55},
                  {0x55, 0x55, 0xFF},
                  {0x55, 0xFF, 0x55},
                  {0x55, 0xFF, 0xFF},
                  {0xFF, 0x55, 0x55},
                  {0xFF, 0x55, 0xFF},
                  {0xFF, 0xFF, 0x55},
                  {0xFF, 0xFF, 0xFF}}};
    return d;
  }();
  return data;
}

// The palette of the built-in driver data.
inline const display::Palette& DriverPalette() { return BuiltInDriverData().palette; }

// The mode record for driver and mode, or nullptr when the data does not offer it.
inline const DriverMode* FindDriverMode(const DriverData& data, std::int16_t driver,
                                        std::int16_t mode) {
  for (std::size_t i = 0; i < data.modeCount && i < MaxDriverModes; ++i)
    if (data.modes[i].driver == driver && data.modes[i].mode == mode) return &data.modes[i];
  return nullptr;
}

// CRC-32 with the reflected polynomial 0xEDB88320, initial value and final xor 0xFFFFFFFF.
inline std::uint32_t DriverChecksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

inline void PutDriverU16(DriverFileBytes& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value & 0xFFu);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Writes the checksum of bytes 0..DriverChecksumOffset-1 into its place.
inline void SealDriverFile(DriverFileBytes& bytes) {
  const std::uint32_t crc = DriverChecksum(std::span(bytes).first(DriverChecksumOffset));
  for (std::size_t i = 0; i < 4; ++i)
    bytes[DriverChecksumOffset + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

inline DriverFileBytes EncodeDriverFile(const DriverData& data) {
  DriverFileBytes bytes{};
  for (std::size_t i = 0; i < DriverSignature.size(); ++i) bytes[i] = DriverSignature[i];
  PutDriverU16(bytes, DriverVersionOffset, DriverVersion);
  PutDriverU16(bytes, DriverModeCountOffset, data.modeCount);
  for (std::size_t i = 0; i < data.modeCount && i < MaxDriverModes; ++i) {
    const DriverMode& m = data.modes[i];
    const std::size_t at = DriverModesOffset + i * DriverModeRecordSize;
    PutDriverU16(bytes, at + ModeField::Driver, static_cast<std::uint16_t>(m.driver));
    PutDriverU16(bytes, at + ModeField::Mode, static_cast<std::uint16_t>(m.mode));
    PutDriverU16(bytes, at + ModeField::Width, m.width);
    PutDriverU16(bytes, at + ModeField::Height, m.height);
    PutDriverU16(bytes, at + ModeField::Colors, m.colors);
    PutDriverU16(bytes, at + ModeField::Aspect, m.aspect);
  }
  for (std::size_t i = 0; i < data.palette.size(); ++i) {
    bytes[DriverPaletteOffset + 3 * i] = data.palette[i].r;
    bytes[DriverPaletteOffset + 3 * i + 1] = data.palette[i].g;
    bytes[DriverPaletteOffset + 3 * i + 2] = data.palette[i].b;
  }
  SealDriverFile(bytes);
  return bytes;
}

// The data of a driver file's bytes, or nullopt when they are no valid driver file: wrong size,
// signature or version, bad checksum, a mode count outside 1..MaxDriverModes, a used mode record
// with other than PaletteSize colours, a side outside 1..MaxModeSide or an aspect of 0, an unused
// record that is not all zero.
std::optional<DriverData> DecodeDriverFile(std::span<const std::uint8_t> bytes);

// Reads the driver file at path without ever blocking or reading more than DriverFileSize bytes.
// result: grOk on success; grFileNotFound when there is no file by that name; grInvalidDriver when
// it is no regular file of exactly DriverFileSize bytes, cannot be opened or read, or is no valid
// driver file; grNoLoadMem when the system is out of memory.
struct DriverLoad {
  std::int16_t result = grOk;
  DriverData data;
};
DriverLoad ReadDriverFile(const std::string& path);

}  // namespace graphics
