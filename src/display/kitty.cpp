// The kitty graphics protocol: a PNG transmitted in base64 chunks inside APC G ... ST commands
// (kitty.h), sent to the terminal as they are.
//
// The program makes the picture at the size it is shown (display/shown.h), so kitty never scales
// it. What the frames rely on: one image id for the program's picture, so that a new frame replaces
// the old one (deleted first) and leaving deletes it.
#include "display/kitty.h"

#include <algorithm>
#include <string_view>

#include <chafa.h>

#include "display/backend.h"
#include "display/base64.h"
#include "display/fit.h"
#include "display/png.h"

namespace display {

void KittyAsIs(std::string& frame, std::string_view command) { frame += command; }

void AppendKittyImage(std::string& frame, std::string_view png, KittyEnvelope envelope) {
  constexpr std::string_view Command = "\x1b_G";  // APC G
  constexpr std::size_t ChunkBytes = 4096;
  const std::string data = Base64(png);
  frame.reserve(frame.size() + data.size() + data.size() / ChunkBytes * 16 + 64);
  std::string command;
  std::size_t pos = 0;
  do {
    const std::size_t length = std::min(ChunkBytes, data.size() - pos);
    const bool last = pos + length >= data.size();
    command.assign(Command);
    if (pos == 0) {
      command += "a=T,f=100,q=2,i=";
      command += KittyImageId;
      command += ",C=1,";
    }
    command += last ? "m=0" : "m=1";
    if (pos != 0) command += ",q=2";
    if (length > 0) {
      command += ';';
      command.append(data, pos, length);
    }
    command += term::seq::StringEnd;
    envelope(frame, command);
    pos += length;
  } while (pos < data.size());
}

namespace {

class KittyBackend final : public Backend {
 public:
  std::string Frame(const IndexedPixels& picture, const Palette& palette,
                    const term::WindowSize& window) override {
    Size size;
    const std::string png = png_.Make(picture, palette, window, size);
    std::string out = term::seq::Join({term::seq::CursorHome, KittyDeleteImage});
    if (!png.empty()) AppendKittyImage(out, png, KittyAsIs);
    return out + term::seq::CursorTo(RowBelow(size.height, window), 1);
  }

  std::string_view Leave() const override { return KittyDeleteImage; }
  void Prepare(const IndexedPixels& picture, const term::WindowSize& window) override {
    png_.Prepare(picture, window);
  }
  const term::DisplayReset& Reset() const override { return ResetPart; }
  const term::DisplayReset& LastWordsReset() const override { return LastWordsResetPart; }

 private:
  static constexpr term::DisplayReset ResetPart{term::seq::StringEnd, KittyDeleteImage};
  static constexpr term::DisplayReset LastWordsResetPart{term::seq::StringEnd, {}};
  ShownPng png_;
};

std::unique_ptr<Backend> MakeKitty(const TerminalTraits&) {
  return std::make_unique<KittyBackend>();
}

// Taken where chafa's database announces kitty's image protocol for the terminal.
Ruling Rule(const Evidence& evidence) {
  const bool announced = chafa_term_info_have_seq(
                             evidence.termInfo, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1) != 0;
  return {announced ? Verdict::Yes : Verdict::No, {}};
}

constexpr std::string_view Example[] = {"TERM=xterm-kitty"};

}  // namespace

extern const Protocol KittyProtocol{.name = "kitty",
                                    .rank = 3,
                                    .rule = Rule,
                                    .picture = true,
                                    .passesMultiplexers = false,
                                    .example = Example,
                                    .make = MakeKitty};

}  // namespace display
