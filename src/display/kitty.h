// The kitty graphics protocol's commands, built for any envelope: the kitty backend sends them as
// they are, and a backend that wraps each command (a multiplexer's passthrough) takes the same
// ones. Internal to the display.
#pragma once
#ifndef PRICECHART_DISPLAY_INTERNALS
#error "display/kitty.h is internal to the display module"
#endif

#include <string>
#include <string_view>

#include "term/sequences.h"

namespace display {

// The program's one image, by its id: a new picture replaces it, and leaving deletes it.
inline constexpr std::string_view KittyImageId = "1616";

namespace kitty_parts {
inline constexpr std::string_view DeleteStart = "\x1b_Ga=d,d=I,i=";  // APC G, delete by id
inline constexpr std::string_view DeleteEnd = ",q=2\x1b\\";          // no reply; ST
}  // namespace kitty_parts
// The command that deletes the program's image with its placements. A constant, for the reset a
// signal handler writes.
inline constexpr std::string_view KittyDeleteImage =
    term::seq::Joined<kitty_parts::DeleteStart, KittyImageId, kitty_parts::DeleteEnd>::value;

// How one whole command (APC G ... ST) goes into a frame: appended as it is, or wrapped.
using KittyEnvelope = void (*)(std::string& frame, std::string_view command);
void KittyAsIs(std::string& frame, std::string_view command);

// Appends, each through the envelope, the commands that transmit the PNG and show it at the cursor
// (a=T) at its own pixel size: no cell box, so kitty scales nothing. C=1 keeps the cursor where it
// is, so nothing scrolls; q=2 on every command keeps kitty's replies out of the program's input;
// the base64 data goes in chunks of at most 4096 bytes, m=1 on all but the last.
void AppendKittyImage(std::string& frame, std::string_view png, KittyEnvelope envelope);

}  // namespace display
