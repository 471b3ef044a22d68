// Feeds arbitrary bytes, as read from a terminal after its attributes query, to the reply scan and
// checks what must hold whatever a terminal (or a user typing ahead) sends: the numbers stay within
// their documented bounds, the bytes left over are the input's own in order, and once the
// attributes reply is complete, whatever comes after it changes nothing of what was found.
//
// Input: the first byte says where the input is split (its value times the input's size / 256);
// the scan of the first part is compared with the scan of the whole.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "display/replies.h"
#include "term/terminal.h"

namespace {

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

bool Within(int value, int most) { return value >= 0 && value <= most; }

void CheckBounds(const display::AttributesScan& scan) {
  Require(Within(scan.areaWidth, term::MaxWindowExtent) &&
              Within(scan.areaHeight, term::MaxWindowExtent),
          "the text area is within its bounds");
  Require(Within(scan.cellWidth, display::MaxCellPixels) &&
              Within(scan.cellHeight, display::MaxCellPixels),
          "the cell is within its bounds");
  Require(Within(scan.sixelLimitWidth, term::MaxWindowExtent) &&
              Within(scan.sixelLimitHeight, term::MaxWindowExtent),
          "the sixel limit is within its bounds");
  Require((scan.areaWidth == 0) == (scan.areaHeight == 0), "a text area has both sides or none");
  Require((scan.cellWidth == 0) == (scan.cellHeight == 0), "a cell has both sides or none");
  Require(!(scan.complete && scan.partial), "a complete reply is not partial");
  Require(scan.complete || scan.features.empty(), "features only from a complete reply");
}

// Whether a's bytes are b's, in order, with others between them.
bool InOrderWithin(std::string_view a, std::string_view b) {
  std::size_t at = 0;
  for (const char c : a) {
    at = b.find(c, at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const display::AttributesScan whole = display::ScanAttributesReply(bytes);
  CheckBounds(whole);
  Require(InOrderWithin(whole.rest, bytes), "the rest is the input's bytes in order");

  const std::string_view first = bytes.substr(0, bytes.size() * data[0] / 256);
  const display::AttributesScan part = display::ScanAttributesReply(first);
  CheckBounds(part);
  if (part.complete) {
    Require(whole.complete && whole.features == part.features,
            "what comes later changes no attributes");
    Require(whole.areaWidth == part.areaWidth && whole.areaHeight == part.areaHeight &&
                whole.cellWidth == part.cellWidth && whole.cellHeight == part.cellHeight &&
                whole.sixelLimitWidth == part.sixelLimitWidth &&
                whole.sixelLimitHeight == part.sixelLimitHeight,
            "what comes later changes no size");
    Require(std::string_view(whole.rest).starts_with(part.rest),
            "what comes later only adds to the rest");
  }
  return 0;
}
