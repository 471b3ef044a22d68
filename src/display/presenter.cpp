// The presenter's state and timing; the frames themselves come from the backend.
#include "display/presenter.h"

#include <memory>
#include <optional>

#include "display/backend.h"
#include "display/detect.h"
#include "term/console.h"
#include "term/sequences.h"

namespace display {
namespace {

// What the presenter keeps, in one place: the picture it shows (owned by graphics), the backend
// that makes its frames, and what it showed last.
struct PresenterState {
  const Picture* picture = nullptr;  // presenting while set
  std::unique_ptr<Backend> backend;
  CellPixels reportedCell;                      // for the window's pixels where the tty tells none
  bool changed = false;                         // drawn on since it was last shown
  unsigned resumes = 0;                         // the terminal's resume count when last shown
  std::optional<term::WindowSize> shownWindow;  // the window it was last shown in
};

PresenterState Presenter;

bool SameWindow(const term::WindowSize& a, const term::WindowSize& b) {
  return a.columns == b.columns && a.rows == b.rows && a.pixelWidth == b.pixelWidth &&
         a.pixelHeight == b.pixelHeight;
}

}  // namespace

void BeginPresenting(const DetectedDisplay& display, const Picture& picture) {
  EndPresenting();
  PresenterState& p = Presenter;
  p.backend = display.protocol->make(TraitsOf(display));
  p.picture = &picture;
  p.reportedCell = display.reportedCell;
  p.changed = true;  // nothing shown yet
  p.resumes = term::ResumeCount();
  term::SetDisplayReset(&p.backend->Reset());
  term::WriteOutput(EnterGraphicsBytes());
  term::SetBeforeTerminalIo(PresentScreen);
}

void ScreenChanged() {
  if (Presenter.picture != nullptr) Presenter.changed = true;
}

void PresentScreen() {
  PresenterState& p = Presenter;
  if (p.picture == nullptr) return;
  const term::WindowSize window = WithPixelSize(term::GetWindowSize(), p.reportedCell);
  // After a stop the shell had the screen: graphics are entered again.
  const unsigned resumes = term::ResumeCount();
  const bool resumed = resumes != p.resumes;
  if (!resumed && !p.changed && p.shownWindow && SameWindow(*p.shownWindow, window)) return;
  const std::string frame = p.backend->Frame(*p.picture, p.picture->palette, window);
  if (term::WriteOutput((resumed ? EnterGraphicsBytes() : std::string()) + frame)) {
    p.changed = false;
    p.shownWindow = window;
    p.resumes = resumes;
  }
}

void EndPresenting() {
  PresenterState& p = Presenter;
  if (p.picture == nullptr) return;
  term::SetBeforeTerminalIo(nullptr);
  term::WriteOutput(LeaveGraphicsBytes(p.backend->Leave()));
  term::SetDisplayReset(nullptr);
  p = PresenterState{};
}

// The screen blanked from the top-left corner down (erasing below, unlike erasing the screen, adds
// no empty screenful to VTE's scrollback; the console has just cleared it anyway).
std::string EnterGraphicsBytes() {
  return term::seq::Join({term::seq::ResetAttributes, term::seq::CursorHome, term::seq::EraseBelow,
                          term::seq::HideCursor});
}

std::string LeaveGraphicsBytes(std::string_view backendLeave) {
  return term::seq::Join({backendLeave, term::seq::ResetAttributes, term::seq::EraseScreen,
                          term::seq::CursorHome, term::seq::ShowCursor});
}

}  // namespace display
