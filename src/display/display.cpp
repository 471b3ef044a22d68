// What the terminal can show, and the bytes that put the screen on it.
//
// Recognition goes by libchafa's terminal database (chafa 1.12) on the environment. What it
// announces, as tried with that version:
//   kitty image protocol:  TERM=xterm-kitty (also inside tmux). KITTY_WINDOW_ID alone is not used.
//   iTerm2 inline images:  TERM_PROGRAM=iTerm.app or LC_TERMINAL=iTerm2 (with any TERM).
//   sixel:                 TERM=mlterm, TERM=foot (foot-extra, foot-direct), TERM=yaft-256color,
//                          TERM_PROGRAM=WezTerm.
//   character cells only:  anything else, e.g. xterm, xterm-256color, screen, tmux-256color, linux,
//                          vt100, st-256color, alacritty; VTE_VERSION, KONSOLE_VERSION or
//                          WT_SESSION change nothing. An unknown TERM gets chafa's fallback (256
//                          colours).
// Colour depth of the cells, from the same database: truecolor for xterm-256color, xterm-direct,
// st-256color and the iTerm2/WezTerm/kitty entries; 256 for xterm, screen, tmux and unknown names;
// 16 for linux.
// Where the environment names no pixel protocol and both standard input and output are terminals,
// the terminal is asked for its device attributes; a 4 among them means sixel (xterm with sixel
// support, for one).
//
// What goes to the terminal is named in term/sequences.h; libsixel writes the sixel images
// (DCS ... ST) and libchafa the character cells (SGR colours and block symbols).
#include "display/display.h"
#include "display/term_info.h"
#include "term/sequences.h"

#include <chafa.h>
#include <unistd.h>  // environ

#include <algorithm>
#include <chrono>
#include <memory>

namespace platform {
namespace {

// The kitty image's id, so that a later frame replaces it and leaving deletes it.
constexpr int KittyImageId = 1616;
constexpr std::size_t KittyChunkBytes = 4096;
// How long the device-attributes reply may take. Terminals answer at once, so only a silent one
// waits it out; it is long enough for a terminal across a slow remote link, since a reply that
// comes later is read as a key press and ends the chart's key wait as soon as it is shown.
constexpr int AttributesReplyMs = 1000;

std::string Base64(std::string_view bytes) {
  static constexpr char Digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += Digits[v >> 18];
    out += Digits[(v >> 12) & 63u];
    out += Digits[(v >> 6) & 63u];
    out += Digits[v & 63u];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const unsigned v =
        static_cast<unsigned char>(bytes[i]) << 16 |
        (two ? static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8 : 0u);
    out += Digits[v >> 18];
    out += Digits[(v >> 12) & 63u];
    out += two ? Digits[(v >> 6) & 63u] : '=';
    out += '=';
  }
  return out;
}

std::string KittyDelete() {
  return seq::KittyGraphics("a=d,d=I,i=" + std::to_string(KittyImageId) + ",q=2");
}

// Transmits and shows at the cursor at its own pixel size (no c=/r=), without moving the cursor
// (C=1), with every reply suppressed (q=2).
std::string KittyImage(const std::string& png) {
  const std::string data = Base64(png);
  std::string out;
  out.reserve(data.size() + data.size() / KittyChunkBytes * 16 + 64);
  std::size_t pos = 0;
  do {
    const std::size_t length = std::min(KittyChunkBytes, data.size() - pos);
    const bool last = pos + length >= data.size();
    std::string keys = pos == 0 ? "a=T,f=100,q=2,i=" + std::to_string(KittyImageId) + ",C=1," : "";
    keys += last ? "m=0" : "m=1";
    if (pos != 0) keys += ",q=2";
    out += seq::KittyGraphics(keys, std::string_view(data).substr(pos, length));
    pos += length;
  } while (pos < data.size());
  return out;
}

std::string Iterm2Image(const std::string& png, int width, int height) {
  return seq::Iterm2InlineFile(
      "inline=1;size=" + std::to_string(png.size()) + ";width=" + std::to_string(width) +
          "px;height=" + std::to_string(height) + "px;preserveAspectRatio=0",
      Base64(png));
}

bool AttributesShowSixel(std::string_view parameters) {
  // The first number is the terminal's class; the features follow it.
  std::size_t index = 0;
  std::size_t start = 0;
  while (start <= parameters.size()) {
    std::size_t end = parameters.find(';', start);
    if (end == std::string_view::npos) end = parameters.size();
    if (index > 0 && parameters.substr(start, end - start) == "4") return true;
    ++index;
    start = end + 1;
  }
  return false;
}

}  // namespace

AttributesScan ScanAttributesReply(std::string_view bytes) {
  AttributesScan scan;
  for (std::size_t at = bytes.find(seq::DeviceAttributesReply); at != std::string_view::npos;
       at = bytes.find(seq::DeviceAttributesReply, at + 1)) {
    std::size_t end = at + 3;
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';'))
      ++end;
    if (end == bytes.size()) {
      scan.partial = true;  // the rest may still come
      scan.rest = std::string(bytes.substr(0, at));
      return scan;
    }
    if (bytes[end] != 'c') continue;
    scan.complete = true;
    scan.sixel = AttributesShowSixel(bytes.substr(at + 3, end - at - 3));
    scan.rest = std::string(bytes.substr(0, at)) + std::string(bytes.substr(end + 1));
    return scan;
  }
  scan.rest = std::string(bytes);
  return scan;
}

std::optional<DisplayKind> DisplayKindFromEnvironment(const std::vector<std::string>& environment) {
  bool usable = false;
  for (const std::string& entry : environment) {
    if (entry.rfind("TERM=", 0) == 0) usable = entry.size() > 5 && entry != "TERM=dumb";
  }
  if (!usable) return std::nullopt;

  const TermInfoPtr info = DetectTermInfo(environment);
  if (chafa_term_info_have_seq(info.get(), CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1))
    return DisplayKind::Kitty;
  if (chafa_term_info_have_seq(info.get(), CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE))
    return DisplayKind::Iterm2;
  if (chafa_term_info_have_seq(info.get(), CHAFA_TERM_SEQ_BEGIN_SIXELS)) return DisplayKind::Sixel;
  return DisplayKind::Cells;
}

namespace {

bool TerminalAnswersSixel() {
  if (!InputIsTerminal() || !OutputIsTerminal()) return false;
  if (!WriteOutput(seq::DeviceAttributesQuery)) return false;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(AttributesReplyMs);
  std::string received;
  AttributesScan scan;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    const std::string bytes = ReadInputWithin(static_cast<int>(left));
    if (bytes.empty()) break;
    received += bytes;
    scan = ScanAttributesReply(received);
    if (scan.complete) break;
  }
  scan = ScanAttributesReply(received);
  // Keys typed ahead stay for the reads that come; a reply cut off by the timeout is dropped.
  if (!scan.rest.empty()) PushBackInput(scan.rest);
  return scan.complete && scan.sixel;
}

}  // namespace

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    entries.emplace_back(*entry);
  return entries;
}

std::optional<DetectedDisplay> DetectDisplay() {
  if (!OutputIsTerminal()) return std::nullopt;
  const std::optional<DisplayKind> kind = DisplayKindFromEnvironment(ProcessEnvironment());
  if (!kind) return std::nullopt;
  DetectedDisplay display;
  display.kind = *kind;
  if (display.kind == DisplayKind::Cells && TerminalAnswersSixel())
    display.kind = DisplayKind::Sixel;
  display.window = GetWindowSize();
  return display;
}

std::string EnterGraphicsBytes(DisplayKind) {
  return seq::Join({seq::ResetAttributes, seq::EraseScreen, seq::CursorHome, seq::HideCursor});
}

namespace {

// After a picture the cursor goes to the first row below it (the last row when the window does not
// tell its pixel size, or the picture is taller), so that console text written while graphics are
// open — a run-time error, ^C — shows beneath the chart instead of over its title.
std::string CursorBelowPicture(int pictureHeight, const WindowSize& window) {
  int row = std::max(window.rows, 1);
  if (window.pixelHeight > 0 && window.rows > 0) {
    const int cellHeight = std::max(1, window.pixelHeight / window.rows);
    row = std::min(row, (pictureHeight + cellHeight - 1) / cellHeight + 1);
  }
  return seq::CursorTo(row, 1);
}

}  // namespace

std::string FrameBytes(DisplayKind kind, const IndexedPixels& screen, const Palette& palette,
                       const WindowSize& window) {
  std::string out(seq::CursorHome);
  switch (kind) {
    case DisplayKind::Sixel:
      // The screen is cleared first: after a resize the terminal may still hold parts of the
      // earlier picture, moved or cut, around the new one. Sixel display mode (no sixel scrolling)
      // only for the picture: it goes to the top-left corner and never scrolls the screen, however
      // tall it is; set only around it, so that a stop while the chart is shown leaves the mode off
      // for the programs after. The cursor is hidden again: mlterm shows it after a picture sent in
      // that mode.
      out = seq::Join({seq::EraseScreen, seq::CursorHome, seq::SixelDisplayModeOn,
                       EncodeSixel(screen, palette), seq::SixelDisplayModeOff, seq::HideCursor});
      break;
    case DisplayKind::Kitty: {
      const std::string png = EncodePng(screen, palette);
      out += KittyDelete();
      if (!png.empty()) out += KittyImage(png);
      break;
    }
    case DisplayKind::Iterm2: {
      const std::string png = EncodePng(screen, palette);
      if (!png.empty()) out += Iterm2Image(png, screen.width, screen.height);
      break;
    }
    case DisplayKind::Cells: {
      // The box leaves the last row free, so that writing the bottom-right cell scrolls nothing;
      // the rows below the box are cleared, and the cursor waits on the last row.
      const CellBox box = ChartCellBox(screen.width, screen.height, window);
      out += EncodeCells(screen, palette, box.columns, box.rows);
      if (window.rows > box.rows) {
        out += seq::CursorTo(box.rows + 1, 1) + std::string(seq::EraseBelow) +
               seq::CursorTo(window.rows, 1);
      }
      return out;
    }
  }
  return out + CursorBelowPicture(screen.height, window);
}

std::string LeaveGraphicsBytes(DisplayKind kind) {
  const std::string out = kind == DisplayKind::Kitty ? KittyDelete() : std::string();
  return out +
         seq::Join({seq::ResetAttributes, seq::EraseScreen, seq::CursorHome, seq::ShowCursor});
}

}  // namespace platform
