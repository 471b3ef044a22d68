// The presenter's state and timing; the frames themselves come from the backend.
//
// Graphics are shown on the terminal's alternate screen, so that nothing of the chart reaches the
// scrollback, and a stop leaves it (the reset the signal handlers write includes that) so that the
// shell has its own screen; the resume enters it again and sends a whole frame. A program that ends
// with the chart showing (^C, a run-time error) leaves the alternate screen first and shows the
// chart once more on the text screen, with room below it for its last words, so that the chart
// stays visible as the program ends and the terminal is not left on the alternate screen.
#include "display/presenter.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "display/backend.h"
#include "display/detect.h"
#include "display/fit.h"
#include "term/console.h"
#include "term/sequences.h"
#include "term/utf8.h"

namespace display {
namespace {

// What the presenter keeps, in one place: the picture it shows (owned by graphics), the backend
// that makes its frames, and what it showed last.
struct PresenterState {
  const Picture* picture = nullptr;  // presenting while set
  std::unique_ptr<Backend> backend;
  CellPixels reportedCell;                      // for the window's pixels where the tty tells none
  bool changed = false;                         // drawn on since it was last shown
  bool lastWords = false;                       // shown for good on the text screen
  bool entered = false;                         // the switch to graphics sent
  unsigned resumes = 0;                         // the terminal's resume count when last shown
  std::optional<term::WindowSize> shownWindow;  // the window it was last shown in
  // The reset's display part for the signal handlers: the backend's, and the alternate screen
  // left. Two, so that one is prepared while the handlers may read the other.
  std::array<std::string, 2> resetLeave;
  std::array<term::DisplayReset, 2> reset;
  std::size_t registered = 0;
  // The first frame, made ahead (PrepareFirstFrame), with the window and palette it was made for.
  std::string firstFrame;
  term::WindowSize firstWindow;
  Palette firstPalette{};
};

PresenterState Presenter;

// A backend made ahead of the graphics start, with what it was made for: the display (its window
// the text area the buffers were made for) and the picture's size.
struct ReadyFrames {
  std::unique_ptr<Backend> backend;
  DetectedDisplay display;
  int width = 0;
  int height = 0;
  std::string frame;  // the first frame, with CursorHome; empty: not made
  Palette palette{};  // the palette it was made with
};

ReadyFrames Ready;

bool SameWindow(const term::WindowSize& a, const term::WindowSize& b) {
  return a.columns == b.columns && a.rows == b.rows && a.pixelWidth == b.pixelWidth &&
         a.pixelHeight == b.pixelHeight;
}

// The display with its window the text area that frames go to now.
DetectedDisplay NowIn(DetectedDisplay display) {
  display.window = TextArea(term::GetWindowSize(), display.reportedCell);
  return display;
}

// Whether the backend made ahead was made for this display and picture.
bool ReadyFor(const DetectedDisplay& display, const Picture& picture) {
  const DetectedDisplay& ready = Ready.display;
  return Ready.backend != nullptr && Ready.width == picture.width &&
         Ready.height == picture.height && ready.protocol == display.protocol &&
         SameWindow(ready.window, display.window) &&
         ready.reportedCell.width == display.reportedCell.width &&
         ready.reportedCell.height == display.reportedCell.height &&
         ready.sixelLimitWidth == display.sixelLimitWidth &&
         ready.sixelLimitHeight == display.sixelLimitHeight &&
         ready.fromAttributes == display.fromAttributes && ready.background == display.background;
}

// Where the reset finds the terminal: on the text screen before the switch to graphics, on the
// alternate screen, or back on the text screen with the picture shown for good (the last words).
enum class ResetOn { TextScreen, AlternateScreen, LastWords };

// Registers the reset's display part: the backend's, and on the alternate screen leaving it; for
// the last words, the backend's that keeps the picture.
void RegisterReset(PresenterState& p, ResetOn on) {
  const std::size_t next = 1 - p.registered;
  const term::DisplayReset& own =
      on == ResetOn::LastWords ? p.backend->LastWordsReset() : p.backend->Reset();
  p.resetLeave[next] = own.leave;
  if (on == ResetOn::AlternateScreen) p.resetLeave[next] += term::seq::AlternateScreenOff;
  p.reset[next] = {own.cut, p.resetLeave[next]};
  term::SetDisplayReset(&p.reset[next]);
  p.registered = next;
}

// The chart shown for good on the text screen with the last words below it, in the window less
// the rows that their text wraps to (the backend keeps one row more free, for the line end after
// them), so that writing them scrolls nothing. In a window too low for a row of the chart above
// them it gives way: the text screen, blank, takes the words alone. What the shell wrote on the
// text screen meanwhile (a stop) goes into the history first.
std::string LastWordsFrame(const PresenterState& p, std::string_view lastWords) {
  const term::WindowSize size = term::GetWindowSize();
  term::WindowSize window = TextArea(size, p.reportedCell);
  const int length = std::max(1, static_cast<int>(term::CharacterCount(lastWords)));
  const int rows = (length + window.columns - 1) / window.columns;
  if (window.rows - rows < 2)
    return term::seq::Join({p.backend->Leave(), term::seq::AlternateScreenOff,
                            term::seq::ScrollIntoHistory(size.rows), term::seq::CursorHome});
  window.pixelHeight -= rows * (window.pixelHeight / window.rows);
  window.rows -= rows;
  return term::seq::Join({term::seq::AlternateScreenOff, term::seq::ScrollIntoHistory(size.rows),
                          term::seq::HideCursor}) +
         p.backend->LastWordsFrame(*p.picture, p.picture->palette, window);
}

// The frame Present sends: the cursor waits at the top-left corner, since a terminal that keeps
// the cursor's row when its window gets lower (xterm) then cuts the picture's bottom off instead of
// pushing its top into the scrollback. Text goes below the picture only as the last words, from a
// frame of their own.
std::string FrameOf(const PresenterState& p, const term::WindowSize& window) {
  return p.backend->Frame(*p.picture, p.picture->palette, window) +
         std::string(term::seq::CursorHome);
}

void Present(term::TerminalIo io, std::string_view lastWords) {
  PresenterState& p = Presenter;
  if (p.picture == nullptr || p.lastWords) return;
  if (io == term::TerminalIo::LastWords) {
    p.lastWords = true;
    RegisterReset(p, ResetOn::LastWords);
    // Given up at a stop, the frame is sent again whole once the program has the terminal back.
    for (unsigned resumes = term::ResumeCount();; resumes = term::ResumeCount()) {
      const std::string enter = p.entered ? std::string() : EnterGraphicsBytes();
      std::size_t sent = 0;
      const term::WriteResult result =
          term::WriteLastPicture(enter + LastWordsFrame(p, lastWords), &sent);
      if (sent >= enter.size()) p.entered = true;
      if (result != term::WriteResult::Abandoned || term::ResumeCount() == resumes) return;
    }
  }
  const term::WindowSize window = TextArea(term::GetWindowSize(), p.reportedCell);
  // After a stop the shell had the screen: graphics are entered again.
  const unsigned resumes = term::ResumeCount();
  const bool resumed = resumes != p.resumes;
  if (!resumed && !p.changed && p.shownWindow && SameWindow(*p.shownWindow, window)) return;
  // The frame made ahead where it is this very frame.
  std::string frame = std::move(p.firstFrame);
  p.firstFrame.clear();
  if (frame.empty() || resumed || !SameWindow(p.firstWindow, window) ||
      p.firstPalette != p.picture->palette)
    frame = FrameOf(p, window);
  // The switch to graphics goes with the first frame, and with the first after a stop. A frame
  // given up (the break, a stop) or failed counts as not shown: the next show sends a whole one.
  const std::string enter = resumed || !p.entered ? EnterGraphicsBytes() : std::string();
  // The reset leaves the alternate screen only once the switch to it may have gone out: a stop or
  // an ending signal before it finds the terminal still on the text screen.
  if (!enter.empty()) RegisterReset(p, ResetOn::AlternateScreen);
  std::size_t sent = 0;
  const term::WriteResult result = term::WritePicture(enter + frame, &sent);
  if (sent >= enter.size()) p.entered = true;
  if (sent == 0 && !enter.empty()) RegisterReset(p, ResetOn::TextScreen);
  if (result == term::WriteResult::Written) {
    p.changed = false;
    p.shownWindow = window;
    p.resumes = resumes;
  }
}

}  // namespace

void PrepareFrames(const DetectedDisplay& display, const Picture& picture) {
  const DetectedDisplay now = NowIn(display);
  if (ReadyFor(now, picture)) return;
  Ready = {};  // its buffers go before the new ones are made
  Ready.backend = now.protocol->make(TraitsOf(now));
  Ready.backend->Prepare(picture, now.window);
  Ready.display = now;
  Ready.width = picture.width;
  Ready.height = picture.height;
}

void PrepareFirstFrame(const Picture& picture) {
  if (Ready.backend == nullptr || !Ready.frame.empty()) return;
  Ready.frame = Ready.backend->Frame(picture, picture.palette, Ready.display.window) +
                std::string(term::seq::CursorHome);
  Ready.palette = picture.palette;
}

void DropFirstFrame() {
  Ready.frame.clear();
  Ready.frame.shrink_to_fit();
}

void BeginPresenting(const DetectedDisplay& display, const Picture& picture) {
  EndPresenting();
  PresenterState& p = Presenter;
  const DetectedDisplay now = NowIn(display);
  if (ReadyFor(now, picture)) {
    p.backend = std::move(Ready.backend);
    p.firstFrame = std::move(Ready.frame);
    p.firstWindow = now.window;
    p.firstPalette = Ready.palette;
  } else {
    Ready = {};
    p.backend = now.protocol->make(TraitsOf(now));
    p.backend->Prepare(picture, now.window);
  }
  Ready = {};
  p.picture = &picture;
  p.reportedCell = display.reportedCell;
  p.changed = true;  // nothing shown yet
  p.resumes = term::ResumeCount();
  // The switch to graphics is sent with the first frame (Present), and the reset leaves the
  // alternate screen from then on.
  RegisterReset(p, ResetOn::TextScreen);
  p.entered = false;
  term::SetBeforeTerminalIo(Present);
}

void ScreenChanged() {
  if (Presenter.picture == nullptr) return;
  Presenter.changed = true;
  Presenter.firstFrame.clear();
}

void PresentScreen() { Present(term::TerminalIo::Ordinary, {}); }

void EndPresenting() {
  PresenterState& p = Presenter;
  if (p.picture == nullptr) return;
  term::SetBeforeTerminalIo(nullptr);
  term::WriteOutput((p.entered ? std::string() : EnterGraphicsBytes()) +
                    LeaveGraphicsBytes(p.backend->Leave(), term::GetWindowSize().rows));
  term::SetDisplayReset(nullptr);
  p = PresenterState{};
}

// The alternate screen, blanked from the top-left corner down (terminals clear it as they switch;
// erasing below rather than the whole screen also keeps VTE from filling its scrollback where one
// does not).
std::string EnterGraphicsBytes() {
  return term::seq::Join({term::seq::ResetAttributes, term::seq::AlternateScreenOn,
                          term::seq::CursorHome, term::seq::EraseBelow, term::seq::HideCursor});
}

// Back on the text screen, which the console had cleared before graphics started: what the shell
// wrote there meanwhile (a stop), or a terminal pulled back from its history as the window grew,
// goes into the history, and the screen is cleared from the top-left corner down. Erasing the whole
// screen would make VTE push it into its scrollback, a screenful of blank rows below the dialogue.
std::string LeaveGraphicsBytes(std::string_view backendLeave, int rows) {
  return term::seq::Join({backendLeave, term::seq::AlternateScreenOff, term::seq::ResetAttributes,
                          term::seq::ScrollIntoHistory(rows), term::seq::CursorHome,
                          term::seq::EraseBelow, term::seq::ShowCursor});
}

}  // namespace display
