// The presenter's state, and the bytes that switch the terminal to graphics, show a frame and
// switch back. The encoders (display_encode.cpp) make the pictures; this wraps them for each
// protocol.
#include "display/presenter.h"

#include <algorithm>
#include <optional>

#include "display/enlarged_sixel.h"
#include "display/fit.h"
#include "display/scale.h"
#include "term/console.h"
#include "term/sequences.h"

namespace display {
namespace {

// The kitty image's id, so that a later frame replaces it and leaving deletes it.
constexpr int KittyImageId = 1616;
constexpr std::size_t KittyChunkBytes = 4096;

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
  return term::seq::KittyGraphics("a=d,d=I,i=" + std::to_string(KittyImageId) + ",q=2");
}

// Transmits and shows at the cursor, without moving the cursor (C=1), with every reply suppressed
// (q=2): scaled by the terminal into the given columns and rows (c=, r=), or at its own pixel size
// when they are zero.
std::string KittyImage(const std::string& png, Size cells) {
  const std::string data = Base64(png);
  std::string out;
  out.reserve(data.size() + data.size() / KittyChunkBytes * 16 + 64);
  std::size_t pos = 0;
  do {
    const std::size_t length = std::min(KittyChunkBytes, data.size() - pos);
    const bool last = pos + length >= data.size();
    std::string keys;
    if (pos == 0) {
      keys = "a=T,f=100,q=2,i=" + std::to_string(KittyImageId) + ",C=1,";
      if (cells.width > 0)
        keys += "c=" + std::to_string(cells.width) + ",r=" + std::to_string(cells.height) + ",";
    }
    keys += last ? "m=0" : "m=1";
    if (pos != 0) keys += ",q=2";
    out += term::seq::KittyGraphics(keys, std::string_view(data).substr(pos, length));
    pos += length;
  } while (pos < data.size());
  return out;
}

std::string Iterm2Image(const std::string& png, int width, int height) {
  return term::seq::Iterm2InlineFile(
      "inline=1;size=" + std::to_string(png.size()) + ";width=" + std::to_string(width) +
          "px;height=" + std::to_string(height) + "px;preserveAspectRatio=0",
      Base64(png));
}

// The sixel picture at the given size: as it is, shrunk with every part kept, or enlarged by a
// whole factor (written directly: libsixel would take the enlarged copy's every pixel).
std::string SixelPicture(const IndexedPixels& screen, const Palette& palette, Size size) {
  if (size.width == screen.width && size.height == screen.height)
    return EncodeSixel(screen, palette);
  if (size.width < screen.width)
    return EncodeSixel(ShrinkKeepingDetail(screen, size.width, size.height), palette);
  return EncodeEnlargedSixel(screen, palette, size.width / screen.width);
}

// After a picture the cursor goes to the first row below it (the last row when the window does not
// tell its pixel size, or the picture is taller), so that console text written while graphics are
// open — a run-time error, ^C — shows beneath the chart instead of over its title.
std::string CursorBelowPicture(int pictureHeight, const term::WindowSize& window) {
  int row = std::max(window.rows, 1);
  if (window.pixelHeight > 0 && window.rows > 0) {
    const int cellHeight = std::max(1, window.pixelHeight / window.rows);
    row = std::min(row, (pictureHeight + cellHeight - 1) / cellHeight + 1);
  }
  return term::seq::CursorTo(row, 1);
}

// What the presenter keeps, in one place: what it shows, and what it showed last.
struct PresenterState {
  bool presenting = false;
  DisplayKind kind = DisplayKind::Cells;
  CellPixels reportedCell;  // for the window's pixel size where the tty does not tell it
  SixelLimit sixelLimit;    // the largest sixel picture the terminal shows
  IndexedPixels screen;
  Palette palette{};
  bool changed = false;  // drawn on since it was last shown
  unsigned resumes = 0;  // the terminal's resume count when it was last shown
  std::optional<term::WindowSize> shownWindow;  // the window it was last shown in
};

PresenterState Presenter;

bool SameWindow(const term::WindowSize& a, const term::WindowSize& b) {
  return a.columns == b.columns && a.rows == b.rows && a.pixelWidth == b.pixelWidth &&
         a.pixelHeight == b.pixelHeight;
}

}  // namespace

void BeginPresenting(const DetectedDisplay& display, IndexedPixels screen, const Palette& palette) {
  EndPresenting();
  PresenterState& p = Presenter;
  p.presenting = true;
  p.kind = display.kind;
  p.reportedCell = display.reportedCell;
  p.sixelLimit = display.sixelLimit;
  p.screen = screen;
  p.palette = palette;
  p.changed = true;  // nothing shown yet
  p.resumes = term::ResumeCount();
  // A picture string cut short is ended by ST after the terminal's CAN.
  static constexpr term::DisplayReset PictureString{term::seq::StringEnd, {}};
  term::SetDisplayReset(display.kind == DisplayKind::Cells ? nullptr : &PictureString);
  term::WriteOutput(EnterGraphicsBytes(display.kind));
  term::SetBeforeTerminalIo(PresentScreen);
}

void ScreenChanged(IndexedPixels screen) {
  if (!Presenter.presenting) return;
  Presenter.screen = screen;
  Presenter.changed = true;
}

void PresentScreen() {
  PresenterState& p = Presenter;
  if (!p.presenting) return;
  const term::WindowSize window = WithPixelSize(term::GetWindowSize(), p.reportedCell);
  // After a stop the shell had the screen: graphics are entered again.
  const unsigned resumes = term::ResumeCount();
  const bool resumed = resumes != p.resumes;
  if (!resumed && !p.changed && p.shownWindow && SameWindow(*p.shownWindow, window)) return;
  // A frame given up (the break, a stop) or failed counts as not shown: the next show sends a
  // whole one.
  if (term::WritePicture((resumed ? EnterGraphicsBytes(p.kind) : std::string()) +
                         FrameBytes(p.kind, p.screen, p.palette, window, p.sixelLimit)) ==
      term::WriteResult::Written) {
    p.changed = false;
    p.shownWindow = window;
    p.resumes = resumes;
  }
}

void EndPresenting() {
  if (!Presenter.presenting) return;
  term::SetBeforeTerminalIo(nullptr);
  term::WriteOutput(LeaveGraphicsBytes(Presenter.kind));
  term::SetDisplayReset(nullptr);
  Presenter = PresenterState{};
}

// The screen blanked from the top-left corner down (erasing below, unlike erasing the screen, adds
// no empty screenful to VTE's scrollback; the console has just cleared it anyway).
std::string EnterGraphicsBytes(DisplayKind) {
  return term::seq::Join({term::seq::ResetAttributes, term::seq::CursorHome, term::seq::EraseBelow,
                          term::seq::HideCursor});
}

std::string FrameBytes(DisplayKind kind, const IndexedPixels& screen, const Palette& palette,
                       const term::WindowSize& window, const SixelLimit& sixelLimit) {
  const Size picture{screen.width, screen.height};
  const std::optional<Size> box = PictureBox(picture, window);
  std::string out(term::seq::CursorHome);
  int shownHeight = screen.height;  // in pixels
  switch (kind) {
    case DisplayKind::Sixel: {
      // The screen is blanked first: after a resize the terminal may still hold parts of the
      // earlier picture, moved or cut, around the new one. Sixel display mode (no sixel
      // scrolling) only for the picture: it goes to the top-left corner and never scrolls the
      // screen, however tall it is; set only around it, so that a stop while the chart is shown
      // leaves the mode off for the programs after. The cursor is hidden again: mlterm shows it
      // after a picture sent in that mode.
      const Size size =
          box ? SixelSize(picture, *box, {sixelLimit.width, sixelLimit.height}) : picture;
      shownHeight = size.height;
      out = term::seq::Join({term::seq::CursorHome, term::seq::EraseBelow,
                             term::seq::SixelDisplayModeOn, SixelPicture(screen, palette, size),
                             term::seq::SixelDisplayModeOff, term::seq::HideCursor});
      break;
    }
    case DisplayKind::Kitty: {
      const std::string png = EncodePng(screen, palette);
      const Size cells = box ? BoxCells(*box, window) : Size{};
      if (box) shownHeight = cells.height * (window.pixelHeight / window.rows);
      out += KittyDelete();
      if (!png.empty()) out += KittyImage(png, cells);
      break;
    }
    case DisplayKind::Iterm2: {
      const std::string png = EncodePng(screen, palette);
      const Size size = box.value_or(picture);
      shownHeight = size.height;
      if (!png.empty()) out += Iterm2Image(png, size.width, size.height);
      break;
    }
    case DisplayKind::Cells: {
      // The box leaves the last row free, so that writing the bottom-right cell scrolls nothing;
      // the rows below the box are cleared, and the cursor waits on the last row.
      const CellBox cellBox = ChartCellBox(screen.width, screen.height, window);
      out += EncodeCells(screen, palette, cellBox.columns, cellBox.rows);
      if (window.rows > cellBox.rows) {
        out += term::seq::CursorTo(cellBox.rows + 1, 1) + std::string(term::seq::EraseBelow) +
               term::seq::CursorTo(window.rows, 1);
      }
      return out;
    }
  }
  return out + CursorBelowPicture(shownHeight, window);
}

std::string LeaveGraphicsBytes(DisplayKind kind) {
  const std::string out = kind == DisplayKind::Kitty ? KittyDelete() : std::string();
  return out + term::seq::Join({term::seq::ResetAttributes, term::seq::EraseScreen,
                                term::seq::CursorHome, term::seq::ShowCursor});
}

}  // namespace display
