// The kitty graphics protocol: a PNG transmitted in base64 chunks inside APC G ... ST commands.
//
// The program makes the picture at the size it is shown (display/shown.h), so kitty never scales
// it. What the frames rely on: one image id for the program's picture, so that a new frame replaces
// the old one (deleted first) and leaving deletes it; C=1, so the cursor stays and nothing scrolls;
// q=2 on every command, so kitty sends no replies into the program's input; chunks of at most 4096
// base64 bytes, m=1 on all but the last.
#include <algorithm>
#include <string_view>

#include <chafa.h>

#include "display/backend.h"
#include "display/base64.h"
#include "display/fit.h"
#include "display/png.h"
#include "term/sequences.h"

namespace display {
namespace {

constexpr std::string_view Command = "\x1b_G";  // APC G
constexpr std::size_t ChunkBytes = 4096;
// The program's image, by its id (1616), deleted with its placements.
constexpr std::string_view DeleteImage = "\x1b_Ga=d,d=I,i=1616,q=2\x1b\\";
constexpr std::string_view ImageId = "1616";

// A command: its keys ("a=T,f=100,..."), then ";" and the payload if any.
void AppendCommand(std::string& out, std::string_view keys, std::string_view payload) {
  out += Command;
  out += keys;
  if (!payload.empty()) {
    out += ';';
    out += payload;
  }
  out += term::seq::StringEnd;
}

// Transmits and shows the PNG at the cursor (a=T) at its own pixel size: no cell box, so kitty
// scales nothing.
std::string Image(const std::string& png) {
  const std::string data = Base64(png);
  std::string out;
  out.reserve(data.size() + data.size() / ChunkBytes * 16 + 64);
  std::size_t pos = 0;
  do {
    const std::size_t length = std::min(ChunkBytes, data.size() - pos);
    const bool last = pos + length >= data.size();
    std::string keys;
    if (pos == 0) {
      keys = "a=T,f=100,q=2,i=" + std::string(ImageId) + ",C=1,";
    }
    keys += last ? "m=0" : "m=1";
    if (pos != 0) keys += ",q=2";
    AppendCommand(out, keys, std::string_view(data).substr(pos, length));
    pos += length;
  } while (pos < data.size());
  return out;
}

class KittyBackend final : public Backend {
 public:
  std::string Frame(const IndexedPixels& picture, const Palette& palette,
                    const term::WindowSize& window) override {
    Size size;
    const std::string png = png_.Make(picture, palette, window, size);
    std::string out = term::seq::Join({term::seq::CursorHome, DeleteImage});
    if (!png.empty()) out += Image(png);
    return out + term::seq::CursorTo(RowBelow(size.height, window), 1);
  }

  std::string_view Leave() const override { return DeleteImage; }
  void Prepare(const IndexedPixels& picture, const term::WindowSize& window) override {
    png_.Prepare(picture, window);
  }
  const term::DisplayReset& Reset() const override { return ResetPart; }

 private:
  static constexpr term::DisplayReset ResetPart{term::seq::StringEnd, DeleteImage};
  ShownPng png_;
};

std::unique_ptr<Backend> MakeKitty(const TerminalTraits&) {
  return std::make_unique<KittyBackend>();
}

bool Announced(const ChafaTermInfo* info) {
  return chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1) != 0;
}

}  // namespace

extern const Protocol KittyProtocol{"kitty", Announced, 0, nullptr, MakeKitty};

}  // namespace display
