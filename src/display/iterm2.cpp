// iTerm2's inline images: a PNG in base64 inside OSC 1337 ; File= arguments : data BEL, shown at
// the cursor in the width and height given in pixels: those of the picture as the program made it
// (display/shown.h), so that iTerm2 scales nothing.
#include <string_view>

#include <chafa.h>

#include "display/backend.h"
#include "display/base64.h"
#include "display/fit.h"
#include "display/png.h"
#include "term/sequences.h"

namespace display {
namespace {

constexpr std::string_view InlineFile = "\x1b]1337;File=";  // OSC 1337
constexpr char Bell = '\x07';                               // ends the OSC string

// inline=1 shows the file instead of downloading it; the size lets iTerm2 check the data.
std::string Image(const std::string& png, Size size) {
  std::string out(InlineFile);
  out += "inline=1;size=" + std::to_string(png.size()) + ";width=" + std::to_string(size.width) +
         "px;height=" + std::to_string(size.height) + "px;preserveAspectRatio=0:";
  out += Base64(png);
  out += Bell;
  return out;
}

class Iterm2Backend final : public Backend {
 public:
  std::string Frame(const IndexedPixels& picture, const Palette& palette,
                    const term::WindowSize& window) override {
    Size size;
    const std::string png = png_.Make(picture, palette, window, size);
    std::string out(term::seq::CursorHome);
    if (!png.empty()) out += Image(png, size);
    return out + term::seq::CursorTo(RowBelow(size.height, window), 1);
  }

  void Prepare(const IndexedPixels& picture, const term::WindowSize& window) override {
    png_.Prepare(picture, window);
  }
  const term::DisplayReset& Reset() const override { return ResetPart; }

 private:
  static constexpr term::DisplayReset ResetPart{term::seq::StringEnd, {}};
  ShownPng png_;
};

std::unique_ptr<Backend> MakeIterm2(const TerminalTraits&) {
  return std::make_unique<Iterm2Backend>();
}

// Taken where chafa's database announces iTerm2's inline images for the terminal.
Ruling Rule(const Evidence& evidence) {
  const bool announced =
      chafa_term_info_have_seq(evidence.termInfo, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE) != 0;
  return {announced ? Verdict::Yes : Verdict::No, {}};
}

constexpr std::string_view Example[] = {"TERM=xterm-256color", "TERM_PROGRAM=iTerm.app"};

}  // namespace

extern const Protocol Iterm2Protocol{.name = "iterm2",
                                     .rank = 2,
                                     .rule = Rule,
                                     .picture = true,
                                     .passesMultiplexers = false,
                                     .example = Example,
                                     .make = MakeIterm2};

}  // namespace display
